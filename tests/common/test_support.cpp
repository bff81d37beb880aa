/*
 * Gives the suites their files, temporary folders and a way to run an action in a process of its
 * own. Fixture paths start from TAVRELL_FIXTURES, set at build time. run_in_child forks, lets the
 * child send its result through a pipe, and has the parent read to the end before it collects the
 * exit status.
 */
#include "tests/common/test_support.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrell::test {

std::string fixture(const std::string& name) {
    return std::string(TAVRELL_FIXTURES) + "/" + name;
}

std::vector<std::string> regression_inputs(const std::string& target) {
    std::vector<std::string> files;
    // The dash keeps a target from matching another whose name merely begins the same way.
    // Directory order is unspecified, hence the sort below.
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
    // The temporary stream closes at the end of this statement, so the bytes can be read back at
    // once.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string real_export(const std::string& name) {
    auto path = std::filesystem::path(TAVRELL_FIXTURES) / "../../../shared/realdata" / name;
    // The path climbs three folders: from /w/src/tests/fixtures it becomes /w/shared/realdata.
    return std::filesystem::exists(path) ? path.lexically_normal().string() : std::string();
}

namespace {

void write_all(int fd, const std::string& bytes) {
    // A pipe may accept only part of the bytes, so writing goes on from where the last call
    // stopped.
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

// The child sends its peak memory in KiB on one line, then the action's result.
ChildOutcome run_in_child(const std::function<std::string()>& action) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("no pipe to a child process");
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("cannot start a child process");
    if (child == 0) {
        close(fds[0]);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer reserves far more address space
        // A fault that makes memory grow without bound ends the child, not the machine.
        rlimit space{std::size_t{4} << 30, std::size_t{4} << 30};
        // Set after the fork, so the limit binds the child and not the test program.
        setrlimit(RLIMIT_AS, &space);
#endif
        std::string result = action();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        write_all(fds[1], std::to_string(usage.ru_maxrss) + "\n" + result);
        // Leaves without running exit handlers or flushing output buffers copied from the parent,
        // which would otherwise print twice.
        _exit(0);
    }
    // While the parent holds this end open, its read below would not see the end of the data.
    close(fds[1]);
    std::string sent;
    char buffer[4096];
    // Reading comes before waitpid: a result larger than the pipe's buffer would block the child,
    // and both would wait forever.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            sent.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ChildOutcome outcome;
    auto line_end = sent.find('\n');
    // A crash, a nonzero exit or a missing first line counts as unfinished, and the other fields
    // keep their defaults.
    outcome.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && line_end != sent.npos;
    if (outcome.finished) {
        // KiB to whole MiB, rounded down: 2047 gives 1.
        outcome.peak_mib = std::stol(sent.substr(0, line_end)) / 1024;
        outcome.result = sent.substr(line_end + 1);
    }
    return outcome;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrell-test-XXXXXX").string();
    // Replaces the six X in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failures without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tavrell::test
