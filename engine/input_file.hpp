// Opening a file the program only reads (an instrument export, an analysis or calibration
// file). A FIFO, a device or a folder given as such a file would block the open or a read for
// ever, or feed endless bytes: only regular files are read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <sys/types.h>

#include "engine/values.hpp"

namespace tavrell {

// Where a file lives: two paths name the same file when their identities are equal, however
// they are spelt (links, "..", hard links).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a path leads to (links followed); none when nothing is there.
std::optional<FileIdentity> identity_of(const std::string& path);

// A regular file open for reading. The open never blocks (O_NONBLOCK), the descriptor is not
// inherited by child processes (O_CLOEXEC), and the kind is told from the open descriptor.
class InputFile {
  public:
    // Throws a Failure "Cannot open PATH: reason" when the file cannot be opened, and
    // "PATH is not a regular file" for a folder, FIFO, device or socket.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::size_t size() const { return size_; }
    // Up to count bytes from the start of the file.
    std::string head(std::size_t count) const;
    // The whole file; a Failure naming the file when it cannot be read.
    std::string contents() const;
    // Up to count bytes from the offset on.
    std::string read(std::size_t offset, std::size_t count) const;
    // The open descriptor, which stays the object's (dup it to keep it longer).
    int descriptor() const { return fd_; }

  private:
    std::string path_;
    int fd_ = -1;
    std::size_t size_ = 0;
};

}  // namespace tavrell
