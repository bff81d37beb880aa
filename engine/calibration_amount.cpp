/*
 * Judges whether a number can be a calibration amount; one function words the objection, the other
 * throws it with the well's name.
 */
#include "engine/calibration_amount.hpp"

#include <cmath>

#include "engine/number_text.hpp"
#include "engine/values.hpp"

namespace tavrell {

std::optional<std::string> amount_fault(double amount) {
    // NaN fails isfinite, and so do both infinities.
    if (std::isfinite(amount) && amount > 0)
        return std::nullopt;
    return "must be a finite number above 0, not " + shortest_text(amount);
}

void check_amount(const std::string& well, double amount) {
    if (auto fault = amount_fault(amount))
        throw Failure("The amount of " + well + " " + *fault + ".");
}

}  // namespace tavrell
