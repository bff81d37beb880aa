#include "tests/common/test_support.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace tavrell::test {

std::string fixture(const std::string& name) {
    return std::string(TAVRELL_FIXTURES) + "/" + name;
}

std::vector<std::string> regression_inputs(const std::string& target) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(fixture("regressions")))
        if (entry.path().filename().string().starts_with(target + "-"))
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrell-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tavrell::test
