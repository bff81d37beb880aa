// Saving without ever destroying the previous file: the new content is written to a
// temporary file beside the target and renamed over it only when complete.
#pragma once

#include <functional>
#include <string>

#include "engine/values.hpp"

namespace tavrell {

// A save that failed; the target, if it existed, is unchanged.
struct SaveFailure : Failure {
    enum class Kind { PermissionDenied, NotFound, Other };
    SaveFailure(Kind k, const std::string& message) : Failure(message), kind(k) {}
    Kind kind;
};

// Calls write(temp_path) to fill a temporary file in the target's folder, then puts it on
// the disk, renames it over target and syncs the folder. A link as target is followed: the
// file it points to is replaced. Throws SaveFailure (and removes the temporary file) when
// the folder is missing or not writable, the target is not writable or not a regular file
// (a folder, device, FIFO or socket is never replaced), write throws, or the rename fails.
// Temporaries of the same target that a killed save left behind are removed first: a save
// holds a lock on its own temporary while it runs.
void save_via_temporary(const std::string& target,
                        const std::function<void(const std::string& temp_path)>& write);

// Writes bytes to target through save_via_temporary.
void save_text(const std::string& target, const std::string& bytes);

}  // namespace tavrell
