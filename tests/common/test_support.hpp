// Small helpers shared by the test suites.
#pragma once

#include <string>
#include <vector>

namespace tavrell::test {

// Path of a committed fixture file.
std::string fixture(const std::string& name);

// The inputs a fuzz target found, kept as fixtures regressions/TARGET-<hash>, in name order.
std::vector<std::string> regression_inputs(const std::string& target);

// The whole content of a file, empty when it cannot be read.
std::string read_file(const std::string& path);

// Writes bytes to a file, replacing what it held.
void write_file(const std::string& path, const std::string& bytes);

// A fresh empty folder, removed when the object goes out of scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace tavrell::test
