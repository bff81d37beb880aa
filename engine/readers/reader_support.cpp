/*
 * Helpers for reading sheet cells: cell values become text or finite doubles, and unusable content
 * stops the read with a Failure worded around the caller's `where`.
 */
#include <cmath>

#include "engine/core_program.hpp"
#include "engine/message_text.hpp"
#include "engine/number_text.hpp"
#include "engine/readers/readers.hpp"

namespace tavrell {

// The result refers into v, so v must outlive it; a cell holding a number makes std::get throw
// std::bad_variant_access, not a Failure.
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

std::vector<double> reading_numbers(const std::vector<CellValue>& cells, std::size_t first,
                                    const std::function<std::string(std::size_t)>& where) {
    std::vector<double> values;
    // The subtraction is unsigned: with 1 cell and first = 2 it would wrap to a huge size and
    // reserve would throw, so a short row reserves nothing.
    values.reserve(cells.size() > first ? cells.size() - first : 0);
    for (std::size_t i = first; i < cells.size(); ++i) {
        if (!is_text(cells[i])) {
            double v = std::get<double>(cells[i]);
            if (!std::isfinite(v))
                throw Failure("The " + where(i) + " is not a finite number (" + shortest_text(v) +
                              ").");
            values.push_back(v);
            continue;
        }
        const auto& text = std::get<std::string>(cells[i]);
        throw Failure(
            "The " + where(i) + " is not a number" +
            (text.empty() ? std::string(": the cell is empty.") : ": '" + excerpt(text) + "'."));
    }
    return values;
}

}  // namespace tavrell
