// Puts the synthetic calibration plate into an analysis: fits, traces and calibration layout.
#pragma once

#include "engine/core_program.hpp"
#include "tests/engine/calibration_plate.hpp"

namespace calibration_plate {

// Fills only what the fitting step would leave and the calibration choices; it clears nothing, so
// `p` should start empty.
inline void load(tavrell::FitterProgram& p) {
    using tavrell::Number;
    p.average_k2 = Number(kAverageK2);
    for (const auto& w : kWells) {
        tavrell::FitRecord& fit = p.double_fitted[w.key];
        for (int i = 0; i < 5; ++i) {
            fit.params[i] = w.params[i];
            // The diagonal holds variances, so the standard error is squared.
            fit.covariance[i][i] = w.standard_errors[i] * w.standard_errors[i];
        }
        p.raw[w.key] = {250.0, 250.0 + w.rise};
        if (w.single)
            p.Akaike_single.push_back(w.key);
        if (!w.calibration)
            continue;
        const Number amount = w.whole ? Number::whole(w.amount) : Number(w.amount);
        p.calib_all[w.key] = amount;
        // An excluded well stays in calib_all as well, with the same amount.
        if (w.excluded)
            p.outer[w.key] = amount;
    }
}

}  // namespace calibration_plate
