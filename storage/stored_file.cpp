/*
 * Opens a stored file, refuses it by size before any content is read, and returns it either as
 * whole text or as a value parsed piece by piece.
 */
#include "storage/stored_file.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engine/input_file.hpp"
#include "storage/json_fields.hpp"

namespace tavrell {

namespace {

void refuse_large_file(const InputFile& file, const std::string& path) {
    if (file.size() > kMaxStoredFileBytes)
        throw Failure(fmt::format("Cannot open {}: the file is larger than {} MB.", path,
                                  kMaxStoredFileBytes / (1024 * 1024)));
}

}  // namespace

std::string read_stored_file(const std::string& path) {
    InputFile file(path);
    refuse_large_file(file, path);
    return file.contents();
}

Json parse_stored_file(const std::string& path, std::string_view file_kind) {
    InputFile file(path);
    refuse_large_file(file, path);
    // A file that grows while it is read is read up to its size when it was opened.
    auto read = [&file](std::size_t offset, std::size_t count) {
        // Tested first so that the subtraction below cannot wrap. For 100,000 bytes, a request for
        // 65,536 at offset 65,536 yields 34,464.
        if (offset >= file.size())
            return std::string();
        try {
            return file.read(offset, std::min(count, file.size() - offset));
        } catch (const Failure& e) {
            // Rethrown under this type so the parser's caller leaves the message unprefixed.
            throw TextReadFailure(e.what());
        }
    };
    return parse_stored_json_pieces(read, file_kind);
}

}  // namespace tavrell
