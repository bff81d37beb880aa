#include "engine/safe_save.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrell {

namespace fs = std::filesystem;

namespace {

SaveFailure failure_from_errno(int err, const std::string& what) {
    auto kind = SaveFailure::Kind::Other;
    if (err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY)
        kind = SaveFailure::Kind::PermissionDenied;
    if (err == ENOENT || err == ENOTDIR)
        kind = SaveFailure::Kind::NotFound;
    return SaveFailure(kind, what + ": " + std::strerror(err));
}

fs::path folder_of(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// The temporaries of a target are named ".NAME.tmp-" and six random characters. The name
// keeps at most 200 bytes of the target's, so that a target of the longest allowed name can
// be saved.
std::string temporary_prefix(const fs::path& target) {
    std::string prefix = ".";
    prefix.append(target.filename().string().substr(0, 200)).append(".tmp-");
    return prefix;
}
constexpr std::size_t kRandomCharacters = 6;

// A save holds a lock on its temporary until it ends, and a killed process holds none: an
// unlocked temporary of the target is what a killed save left behind.
void remove_stale_temporaries(const fs::path& target) {
    const std::string prefix = temporary_prefix(target);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_of(target), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + kRandomCharacters || name.rfind(prefix, 0) != 0)
            continue;
        int fd = open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(entry.path().c_str());
        close(fd);
    }
}

// The process's file-creation mask, read without changing it (other threads may be creating
// files meanwhile).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// Puts a file's data or a folder's entries on the disk; returns 0 or the error number.
int sync_path(const fs::path& path, int flags) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return errno;
    int err = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return err;
}

// An empty temporary file beside the target, locked while the save runs and removed unless
// it was renamed onto the target.
class Temporary {
  public:
    explicit Temporary(const fs::path& target) {
        const std::string pattern =
            (folder_of(target) / (temporary_prefix(target) + "XXXXXX")).string();
        // A temporary that a cleaning save locked first is about to be removed: take another.
        for (;;) {
            path_ = pattern;
            fd_ = mkostemp(path_.data(), O_CLOEXEC);
            if (fd_ < 0)
                throw failure_from_errno(errno, "Cannot write in the folder of " + target.string());
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return;
            close(fd_);
        }
    }
    ~Temporary() {
        if (!renamed_)
            std::remove(path_.c_str());
        close(fd_);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    const std::string& path() const { return path_; }

    // The data reach the disk before the rename, and the folder's new entry after it, so that
    // after a crash the target holds the old file or the whole new one. The folder's sync is
    // the file system's to refuse: the target is in place either way.
    void rename_onto(const fs::path& target, const std::string& shown) {
        if (int err = sync_path(path_, 0))
            throw failure_from_errno(err, "Cannot write " + shown);
        if (std::rename(path_.c_str(), target.c_str()) != 0)
            throw failure_from_errno(errno, "Cannot replace " + shown);
        renamed_ = true;
        sync_path(folder_of(target), O_DIRECTORY);
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

// An existing target that may not be written stays as it is. A file marked read-only is
// refused even for an administrator, who could otherwise replace it; a folder, device, FIFO
// or socket is never replaced by a file.
void check_existing_target(const fs::path& path, const std::string& shown) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (!fs::exists(status))
        return;
    if (!fs::is_regular_file(status))
        throw SaveFailure(SaveFailure::Kind::Other,
                          "Cannot write " + shown + ": it is not a regular file");
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
        throw failure_from_errno(EACCES, "Cannot write " + shown);
    if (access(path.c_str(), W_OK) != 0)
        throw failure_from_errno(errno, "Cannot write " + shown);
}

}  // namespace

void save_via_temporary(const std::string& target,
                        const std::function<void(const std::string& temp_path)>& write) {
    if (target.empty())
        throw SaveFailure(SaveFailure::Kind::NotFound, "No file name was given");
    fs::path path(target);
    // Saving over a link replaces the file it points to, not the link.
    std::error_code link_error;
    if (fs::is_symlink(path, link_error))
        path = fs::weakly_canonical(path, link_error);
    check_existing_target(path, target);

    remove_stale_temporaries(path);
    Temporary temp(path);
    write(temp.path());
    std::error_code ignored;
    if (fs::exists(path, ignored))
        fs::permissions(temp.path(), fs::status(path).permissions(), ignored);
    else  // a new file gets the usual permissions rather than mkstemp's private ones
        chmod(temp.path().c_str(), 0666 & ~current_umask());
    temp.rename_onto(path, target);
}

void save_text(const std::string& target, const std::string& bytes) {
    save_via_temporary(target, [&](const std::string& temp) {
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f)
            throw failure_from_errno(errno, "Cannot write " + target);
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok = (std::fflush(f) == 0) && ok;
        int err = errno;
        ok = (std::fclose(f) == 0) && ok;
        if (!ok)
            throw failure_from_errno(err, "Cannot write " + target);
    });
}

}  // namespace tavrell
