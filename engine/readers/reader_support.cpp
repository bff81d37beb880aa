#include "engine/core_program.hpp"
#include "engine/readers/readers.hpp"

namespace tavrell {

const std::string& text_of(const CellValue& v) {
    return std::get<std::string>(v);
}

void refuse_reserved_key(const std::string& key, const std::string& where) {
    if (!is_reserved_key(key))
        return;
    const char* use = key == kTimeKey ? "the time axis" : "the cycle numbers";
    throw Failure(where + " names a well \"" + key + "\", a name the program keeps for " + use +
                  ": it cannot be a well key.");
}

}  // namespace tavrell
