#include "engine/safe_save.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace tavrell {

namespace fs = std::filesystem;

namespace {

thread_local bool links_refused = false;

SaveFailure failure_from_errno(int err, const std::string& what) {
    auto kind = SaveFailure::Kind::Other;
    if (err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY)
        kind = SaveFailure::Kind::PermissionDenied;
    if (err == ENOENT || err == ENOTDIR)
        kind = SaveFailure::Kind::NotFound;
    if (err == ENAMETOOLONG)
        return SaveFailure(kind, what + ": the path is too long");
    return SaveFailure(kind, what + ": " + std::strerror(err));
}

// A descriptor closed when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The temporaries of a target are named ".NAME.tmp-" and six random characters. The name
// keeps at most 200 bytes of the target's, so that a target of the longest allowed name can
// be saved.
std::string temporary_prefix(const std::string& name) {
    std::string prefix = ".";
    prefix.append(name, 0, 200).append(".tmp-");
    return prefix;
}
constexpr std::size_t kRandomCharacters = 6;

std::string random_name(const std::string& prefix) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string name = prefix;
    for (std::size_t i = 0; i < kRandomCharacters; ++i)
        name += letters[pick(engine)];
    return name;
}

// Removes a private folder's files and the folder itself.
void remove_folder(int folder, const std::string& name) {
    int fd = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* listing = fdopendir(fd)) {
            while (dirent* entry = readdir(listing))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    unlinkat(dirfd(listing), entry->d_name, 0);
            closedir(listing);
        } else {
            close(fd);
        }
    }
    unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

// A save holds a lock on its temporary (a file, or a private folder) until it ends, and a
// killed process holds none: an unlocked temporary of the target is what a killed save left.
void remove_stale_temporaries(int folder, const std::string& target_name) {
    const std::string prefix = temporary_prefix(target_name);
    int listing_fd = dup(folder);
    if (listing_fd < 0)
        return;
    DIR* listing = fdopendir(listing_fd);
    if (!listing) {
        close(listing_fd);
        return;
    }
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kRandomCharacters || name.rfind(prefix, 0) != 0)
            continue;
        Descriptor fd(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            unlinkat(folder, name.c_str(), 0);
        else if (S_ISDIR(st.st_mode))
            remove_folder(folder, name);
    }
    closedir(listing);
}

// The path with its folder's links resolved and its file name kept.
std::string with_folder_resolved(const std::string& path) {
    fs::path given(path);
    if (path.empty() || given.filename().empty())
        return path;
    std::error_code error;
    fs::path folder = fs::weakly_canonical(given.parent_path().empty() ? "." : given.parent_path(),
                                           error);
    return error ? path : (folder / given.filename()).string();
}

// The path to open: a link at the target is followed once unless links are refused.
std::string resolved_once(const std::string& path) {
    std::error_code error;
    if (path.empty() || links_refused || !fs::is_symlink(path, error))
        return with_folder_resolved(path);
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path : resolved.string();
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

// The target's folder, opened once: every later step names its files relative to this
// descriptor, so a name in the folder replaced meanwhile (by a link, say) is never followed.
// The folder itself must not be a link; a link the user chose is resolved when chosen.
struct Target {
    explicit Target(const std::string& target) : shown(target) {
        if (target.empty())
            throw SaveFailure(SaveFailure::Kind::NotFound, "No file name was given");
        fs::path path(resolved_once(target));
        name = path.filename().string();
        if (name.empty() || name == "." || name == "..")
            throw SaveFailure(SaveFailure::Kind::Other,
                              "Cannot write " + target + ": it names a folder, not a file");
        const fs::path folder_path = path.parent_path().empty() ? "." : path.parent_path();
        int fd = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw failure_from_errno(errno, "Cannot write in the folder of " + target);
        folder_fd = fd;
        folder_path_text = folder_path.string();
    }
    ~Target() { close(folder_fd); }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    std::string shown;
    std::string name;
    std::string folder_path_text;
    int folder_fd = -1;
};

// An existing target that may not be written stays as it is. A file marked read-only is
// refused even for an administrator, who could otherwise replace it; a folder, device, FIFO,
// socket or link is never replaced by a file. Returns the permissions the new file takes.
mode_t check_existing_target(const Target& target) {
    struct stat st {};
    if (fstatat(target.folder_fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return 0666 & ~current_umask();
        throw failure_from_errno(errno, "Cannot write " + target.shown);
    }
    if (S_ISLNK(st.st_mode) && links_refused)
        throw SaveFailure(SaveFailure::Kind::Other,
                          "Cannot write " + target.shown +
                              ": it is a symbolic link, and no output is written through a link");
    if (S_ISLNK(st.st_mode))  // a link whose target could not be resolved
        throw SaveFailure(SaveFailure::Kind::Other,
                          "Cannot write " + target.shown + ": it is not a regular file");
    if (!S_ISREG(st.st_mode))
        throw SaveFailure(SaveFailure::Kind::Other,
                          "Cannot write " + target.shown + ": it is not a regular file");
    if ((st.st_mode & S_IWUSR) == 0)
        throw failure_from_errno(EACCES, "Cannot write " + target.shown);
    if (faccessat(target.folder_fd, target.name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno != EINVAL)
        throw failure_from_errno(errno, "Cannot write " + target.shown);
    return st.st_mode & 07777;
}

// A temporary beside the target, created by name relative to the folder's descriptor with
// O_EXCL|O_NOFOLLOW, locked while the save runs and removed unless it was renamed onto the
// target. It is a file, or a private folder (mode 0700) when the writer needs a path.
class Temporary {
  public:
    Temporary(const Target& target, bool folder) : target_(target), folder_(folder) {
        const std::string prefix = temporary_prefix(target.name);
        // A temporary that a cleaning save locked first is about to be removed: take another.
        for (;;) {
            name_ = random_name(prefix);
            int fd = -1;
            if (folder) {
                if (mkdirat(target.folder_fd, name_.c_str(), 0700) == 0)
                    fd = openat(target.folder_fd, name_.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                else if (errno == EEXIST)
                    continue;
            } else {
                fd = openat(target.folder_fd, name_.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (fd < 0 && errno == EEXIST)
                    continue;
            }
            if (fd < 0)
                throw failure_from_errno(errno, "Cannot write in the folder of " + target.shown);
            fd_ = fd;
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return;
            close(fd_);
            fd_ = -1;
        }
    }
    ~Temporary() {
        if (folder_)
            remove_folder(target_.folder_fd, name_);
        else if (!renamed_)
            unlinkat(target_.folder_fd, name_.c_str(), 0);
        close(fd_);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int fd() const { return fd_; }

    // A path to a file inside the private folder, through the folder's open descriptor where
    // the system offers one, so that no name in the target's folder is resolved again.
    std::string file_path() const {
        const std::string through_descriptor = "/proc/self/fd/" + std::to_string(fd_);
        struct stat st {};
        if (stat(through_descriptor.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return through_descriptor + "/" + target_.name;
        return target_.folder_path_text + "/" + name_ + "/" + target_.name;
    }

    // The data reach the disk before the rename, and the folder's new entry after it, so that
    // after a crash the target holds the old file or the whole new one. A rename replaces
    // whatever name is at the target, a link included, and never follows it. The folder's
    // sync is the file system's to refuse: the target is in place either way.
    void rename_onto_target(mode_t mode) {
        if (!folder_) {
            finish(fd_, target_.folder_fd, name_, mode);
            return;
        }
        Descriptor written(
            openat(fd_, target_.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (written.get() < 0 || fstat(written.get(), &st) != 0 || !S_ISREG(st.st_mode))
            throw SaveFailure(SaveFailure::Kind::Other,
                              "Cannot write " + target_.shown + ": the writer made no file");
        finish(written.get(), fd_, target_.name, mode);
    }

  private:
    void finish(int data, int from_folder, const std::string& from, mode_t mode) {
        fchmod(data, mode);
        if (fsync(data) != 0)
            throw failure_from_errno(errno, "Cannot write " + target_.shown);
        if (renameat(from_folder, from.c_str(), target_.folder_fd, target_.name.c_str()) != 0)
            throw failure_from_errno(errno, "Cannot replace " + target_.shown);
        renamed_ = true;
        fsync(target_.folder_fd);
    }

    const Target& target_;
    bool folder_;
    std::string name_;
    int fd_ = -1;
    bool renamed_ = false;
};

void write_all(int fd, std::string_view bytes, const std::string& shown) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw failure_from_errno(errno, "Cannot write " + shown);
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace



LinksRefused::LinksRefused() : before_(links_refused) {
    links_refused = true;
}

LinksRefused::~LinksRefused() {
    links_refused = before_;
}

void save_via_temporary(const std::string& target,
                        const std::function<void(const std::string& temp_path)>& write) {
    Target place(target);
    const mode_t mode = check_existing_target(place);
    remove_stale_temporaries(place.folder_fd, place.name);
    Temporary temp(place, true);
    write(temp.file_path());
    temp.rename_onto_target(mode);
}

void save_pieces(const std::string& target, const std::function<void(const PutPiece& put)>& write) {
    Target place(target);
    const mode_t mode = check_existing_target(place);
    remove_stale_temporaries(place.folder_fd, place.name);
    Temporary temp(place, false);
    write([&](std::string_view piece) { write_all(temp.fd(), piece, target); });
    temp.rename_onto_target(mode);
}

void save_text(const std::string& target, const std::string& bytes) {
    save_pieces(target, [&bytes](const PutPiece& put) { put(bytes); });
}

}  // namespace tavrell
