/*
 * Each file is opened once, and the reads go through that one descriptor at explicit offsets, so
 * they share no file position and can come in any order. The size noted at opening bounds
 * contents() alone; head() and read() go by the count they are given.
 */
#include "engine/input_file.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrell {

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

InputFile::InputFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw Failure("Cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    // A constructor that throws gets no destructor call, so the descriptor is closed by hand
    // before the throw.
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw Failure(path + " is not a regular file");
    }
    size_ = static_cast<std::size_t>(st.st_size);
}

InputFile::~InputFile() {
    ::close(fd_);
}

std::string InputFile::head(std::size_t count) const {
    return read(0, count);
}

std::string InputFile::read(std::size_t offset, std::size_t count) const {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    // pread may return fewer bytes than asked. Asking for 10 bytes at offset 95 of a 100-byte file
    // gives 5, then 0, and the string is cut to 5.
    while (got < count) {
        ssize_t n =
            pread(fd_, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure("Cannot read " + path_ + ": " + std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::string InputFile::contents() const {
    // A file that grows while it is read is read up to its size when it was opened.
    return head(size_);
}

}  // namespace tavrell
