#include "storage/stored_file.hpp"

#include <fmt/format.h>

#include "engine/input_file.hpp"

namespace tavrell {

std::string read_stored_file(const std::string& path) {
    InputFile file(path);
    if (file.size() > kMaxStoredFileBytes)
        throw Failure(fmt::format("Cannot open {}: the file is larger than {} MB.", path,
                                  kMaxStoredFileBytes / (1024 * 1024)));
    return file.contents();
}

}  // namespace tavrell
