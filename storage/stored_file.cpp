#include "storage/stored_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace tavrell {

std::string read_stored_file(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw Failure(fmt::format("Cannot open {}: it is a folder, not a file.", path));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure(fmt::format("Cannot open {}: {}", path, std::strerror(errno)));
    auto size = std::filesystem::file_size(path, error);
    if (!error && size > kMaxStoredFileBytes)
        throw Failure(fmt::format("Cannot open {}: the file is larger than {} MB.", path,
                                  kMaxStoredFileBytes / (1024 * 1024)));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        throw Failure(fmt::format("Cannot read {}: {}", path, std::strerror(errno)));
    return content.str();
}

}  // namespace tavrell
