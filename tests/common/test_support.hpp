// Small helpers shared by the test suites.
#pragma once

#include <functional>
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

// A shipped real instrument export from the shared folder beside the source tree; empty
// when that folder is absent (a test then skips, saying so).
std::string real_export(const std::string& name);

// What an action run in a child process gave back, and how much memory the child took.
struct ChildOutcome {
    bool finished = false;  // the child ran the action to its end and exited
    std::string result;     // what the action returned
    long peak_mib = 0;      // the child's peak resident memory
};

// Runs `action` in a forked child, so that its peak memory is measured apart from the tests
// around it, and so that a crash or std::bad_alloc there shows as an unfinished child. The
// child may take at most 4 GiB of address space (not under AddressSanitizer).
ChildOutcome run_in_child(const std::function<std::string()>& action);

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
