// The contract every reader of outside input keeps, whatever the input: it completes, or it
// refuses with a Failure that carries a message and leaves the analysis as it was. Shared by
// the fuzz targets and the regression tests, which replay the inputs the fuzzers found.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "engine/core_program.hpp"

namespace tavrell::fuzz {

// How an operation ended: accepted, refused, or (fault not empty) breaking the contract.
struct Outcome {
    bool refused = false;
    std::string fault;
};

inline Outcome run(const std::function<void()>& action) {
    try {
        action();
        return {};
    } catch (const Failure& f) {
        if (std::string(f.what()).empty())
            return {true, "a refusal without a message"};
        return {true, ""};
    } catch (const std::exception& e) {
        return {false, std::string("an exception that is not a Failure: ") + e.what()};
    }
}

// A state that holds NaN compares unequal to itself; its "unchanged" cannot be told by ==.
inline std::string unchanged(const AnalysisState& before, const AnalysisState& after,
                             const std::string& what) {
    if (before == before && !(after == before))
        return what + " was refused but changed the analysis";
    return "";
}

}  // namespace tavrell::fuzz
