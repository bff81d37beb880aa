#include "engine/safe_save.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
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

// Creates an empty temporary file beside the target and returns its path. Its name keeps at
// most 200 bytes of the target's, so that a target of the longest allowed name can be saved.
std::string make_temporary_beside(const fs::path& target) {
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string name = ".";
    name.append(target.filename().string().substr(0, 200)).append(".tmp-XXXXXX");
    std::string pattern = (folder / name).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw failure_from_errno(errno, "Cannot write in the folder of " + target.string());
    close(fd);
    return pattern;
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
    // An existing target that may not be written stays as it is. A file marked read-only
    // is refused even for an administrator, who could otherwise replace it.
    if (fs::exists(path)) {
        bool marked_read_only =
            (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
        if (marked_read_only)
            throw failure_from_errno(EACCES, "Cannot write " + target);
        if (access(path.c_str(), W_OK) != 0)
            throw failure_from_errno(errno, "Cannot write " + target);
    }

    std::string temp = make_temporary_beside(path);
    try {
        write(temp);
        if (fs::exists(path)) {
            std::error_code ignored;
            fs::permissions(temp, fs::status(path).permissions(), ignored);
        } else {
            // A new file gets the usual permissions rather than mkstemp's private ones.
            chmod(temp.c_str(), 0666 & ~current_umask());
        }
        if (std::rename(temp.c_str(), path.c_str()) != 0)
            throw failure_from_errno(errno, "Cannot replace " + target);
    } catch (...) {
        std::remove(temp.c_str());
        throw;
    }
}

void save_text(const std::string& target, const std::string& bytes) {
    save_via_temporary(target, [&](const std::string& temp) {
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f)
            throw failure_from_errno(errno, "Cannot write " + target);
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok = (std::fflush(f) == 0) && ok;
        ok = (fsync(fileno(f)) == 0) && ok;
        int err = errno;
        ok = (std::fclose(f) == 0) && ok;
        if (!ok)
            throw failure_from_errno(err, "Cannot write " + target);
    });
}

}  // namespace tavrell
