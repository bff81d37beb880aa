// Saving without ever destroying the previous file, and without ever writing outside the
// target's folder: the new content is written to a temporary beside the target and renamed
// over it only when complete, every step by descriptor relative to the folder opened once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/values.hpp"

namespace tavrell {

// A save that failed; the target, if it existed, is unchanged.
struct SaveFailure : Failure {
    enum class Kind { PermissionDenied, NotFound, Other };
    SaveFailure(Kind k, const std::string& message) : Failure(message), kind(k) {}
    Kind kind;
};

// While an object of this class lives, the saves of its thread never follow a link at the
// target: they refuse it. The batch writes so, since a link in its output folder may have been
// planted by anyone who can write there; the desktop follows a link the user chose.
class LinksRefused {
  public:
    LinksRefused();
    ~LinksRefused();
    LinksRefused(const LinksRefused&) = delete;
    LinksRefused& operator=(const LinksRefused&) = delete;

  private:
    bool before_;
};

// Resolves the target once, when the save starts: the folder's links, and a link at the
// target itself (unless LinksRefused), whose file is then replaced. Opens that folder
// (O_DIRECTORY|O_NOFOLLOW), calls write(path) to fill a file at `path` inside a private folder
// made in it, then puts that file on the disk, renames it over the target and syncs the
// folder. Nothing after the folder's opening resolves a name of it again, so a name replaced
// meanwhile (by a link, say) is never followed. Throws SaveFailure (and removes the temporary)
// when the folder is missing or not writable, the target is not writable or not a regular
// file (a folder, device, FIFO or socket is never replaced), write throws, or the rename
// fails. Temporaries of the same target that a killed save left behind are removed first: a
// save holds a lock on its own temporary while it runs.
void save_via_temporary(const std::string& target,
                        const std::function<void(const std::string& temp_path)>& write);

// Writes bytes to target as save_via_temporary does, through a temporary file created with
// O_EXCL|O_NOFOLLOW and written by descriptor.
void save_text(const std::string& target, const std::string& bytes);

// Saves as save_text does, the bytes coming in pieces: write(put) calls put with each piece in
// order, so a large file is never held whole. A failure thrown by write (or by put) fails the
// save.
using PutPiece = std::function<void(std::string_view piece)>;
void save_pieces(const std::string& target, const std::function<void(const PutPiece& put)>& write);

}  // namespace tavrell
