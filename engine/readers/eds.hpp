// The run file of QuantStudio, 7500 and StepOne instruments (.eds): a zip that holds the
// instrument's own readings. Two forms are read: the older one (apldbio/sds/ with the text
// multicomponent_data.txt and plate_setup.xml) and the newer one (primary/
// multicomponent_data.json with setup/plate_setup.json). What is read is the FAM reading of
// each well in each cycle, as the "Multicomponent Data" sheet of the spreadsheet export holds
// it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/values.hpp"

namespace tavrell {

struct EdsPlate {
    int rows = 8;
    int columns = 12;
    std::vector<double> cycles;  // 1, 2, 3, ... as the spreadsheet export numbers them
    OrderedMap<std::vector<double>> wells;  // in well order (A1, A2, ...)
    // A run that stopped early: how many cycles were complete, and how many later cycles some
    // wells had begun and were left out, so that every well has a reading in every cycle.
    std::size_t cycles_left_out = 0;
    std::string run_state;  // as the file says ("COMPLETE"), empty when it does not say
};

// Reads a run file. Refuses with a Failure saying what is wrong: not a run file, no FAM
// readings (naming the dyes it holds), a well whose readings leave out a cycle, damaged zip,
// XML or JSON, a plate that is neither 8 x 12 nor 16 x 24.
EdsPlate read_eds(const std::string& path);
EdsPlate read_eds_bytes(std::string bytes);

// The run's own words about an incomplete run, for a notice; empty for a complete one.
std::string eds_notice(const EdsPlate& plate);

}  // namespace tavrell
