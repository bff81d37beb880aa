// RDML, the exchange format of real-time PCR data (versions 1.0 to 1.4): a zip holding one
// XML document, or the XML document itself. What is read is what the analysis needs:
// the runs with their reactions placed on plate wells, each reaction's amplification points
// per target, the targets' dyes and the samples with their types and quantities.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/values.hpp"

namespace tavrell {

inline constexpr const char* kRdmlNamespace = "http://www.rdml.org";

// One data element of a reaction: the target's amplification points (cycle, fluorescence)
// in file order, and whether it holds melting points too.
struct RdmlCurve {
    std::string target;
    std::vector<std::pair<double, double>> points;
    bool melting = false;
};

struct RdmlReaction {
    std::string well;  // the well key on the run's plate
    std::string sample;
    std::vector<RdmlCurve> data;
};

struct RdmlRun {
    std::string experiment;
    std::string id;
    int rows = 8;  // the plate the wells are keyed on: 8 x 12 or 16 x 24
    int columns = 12;
    std::vector<RdmlReaction> reactions;
};

struct RdmlSample {
    std::string type;  // "std", "unkn", "ntc", ...
    std::optional<std::string> quantity;  // the value as written
    std::string unit;
};

struct RdmlDocument {
    std::string version;
    OrderedMap<std::string> target_dye;  // target id -> dye id; a target without dye: its id
    OrderedMap<RdmlSample> samples;
    std::vector<RdmlRun> runs;
};

// Bounds that keep a hostile file from exhausting memory: far above any plate run.
struct RdmlLimits {
    std::size_t file_bytes = std::size_t{512} << 20;
    std::size_t document_bytes = std::size_t{256} << 20;  // the XML, unpacked
    std::size_t points = 4'000'000;                       // amplification points of all runs
    std::size_t names = 100'000;                          // runs, reactions, samples, targets
};

// Reads a file (zip or plain XML). Refuses with a Failure saying what is wrong: not RDML, a
// version that is not 1.0-1.4, damaged zip or XML, a run whose plate cannot be mapped to wells
// (naming what it holds), a reaction id that names no well, two reactions on one well, a
// cycle or fluorescence that is not a number.
RdmlDocument read_rdml(const std::string& path, const RdmlLimits& limits = {});
RdmlDocument read_rdml_bytes(std::string bytes, const RdmlLimits& limits = {});

// A run and a dye with amplification points, and the targets read through that dye.
struct RdmlChoice {
    std::size_t run = 0;  // index into RdmlDocument::runs
    std::string run_id;
    std::string dye;
    std::vector<std::string> targets;
};

// Every run and dye that hold amplification points, in file order.
std::vector<RdmlChoice> rdml_choices(const RdmlDocument& document);
// "run 'R', dye 'D' (targets a, b)"
std::string choice_text(const RdmlChoice& choice);

// A file with several choices needs the user's: the message lists them.
struct RdmlChoiceNeeded : Failure {
    using Failure::Failure;
};

// The choice named by run and dye (either may be left out when the file leaves no doubt).
// Refuses a file without amplification points ("... holds no amplification data (only melting
// curves)"), a run or dye the file does not hold, and, with RdmlChoiceNeeded, several choices
// left open.
RdmlChoice choose_rdml(const RdmlDocument& document, const std::optional<std::string>& run,
                       const std::optional<std::string>& dye);

// The chosen readings, well by well in file order, on the plate's cycles.
struct RdmlPlate {
    int rows = 8;
    int columns = 12;
    std::vector<double> cycles;  // every cycle that any well has, ascending
    OrderedMap<std::vector<double>> wells;
};

// A reaction whose cycles have a gap, repeat, or stop before the plate's last cycle is
// refused naming its well; one that starts late (a well added in a later part of the run)
// keeps its readings, which are the last ones of the plate's cycles. Two data of one dye in a
// reaction are refused naming the well and the targets.
RdmlPlate rdml_plate(const RdmlDocument& document, const RdmlChoice& choice);

// The known amounts of the wells whose sample is a standard with a quantity in nMol, in pmol
// (the decimal text scaled, so 0.0025 nMol is exactly 2.5 pmol). Units that cannot be
// converted are named in `ignored_units`.
struct RdmlStandards {
    OrderedMap<Number> pmol;
    std::vector<std::string> ignored_units;
    bool operator==(const RdmlStandards&) const = default;
};
RdmlStandards rdml_standards(const RdmlDocument& document, const RdmlChoice& choice);

// A decimal text multiplied by 10^power, exactly in decimal and rounded once to a double; none
// when the text is no number.
std::optional<double> scaled_decimal(std::string_view text, int power);
// The shortest text of v, with its decimal exponent moved by power: v = 2.5, power -3 ->
// "2.5E-3". Reads back (scaled_decimal(text, -power)) as v exactly.
std::string scaled_text(double v, int power);

}  // namespace tavrell
