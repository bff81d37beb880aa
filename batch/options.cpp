// The command line of tavrell-batch.
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "batch/batch.hpp"
#include "batch/jobs.hpp"
#include "engine/input_file.hpp"
#include "engine/message_text.hpp"
#include "engine/number_text.hpp"
#include "engine/timing.hpp"

namespace tavrell::batch {

namespace {

// The largest --jobs that parse_jobs accepts, far within the range of unsigned, so its final cast
// loses nothing.
constexpr unsigned kMaxJobs = 1024;

// As the cycle-length windows accept it: one or more of the digits 0 to 9.
std::vector<std::string> split(std::string_view text, char separator) {
    // Empty parts are kept: "a,,b" gives three parts, the middle one empty, so the callers see a
    // stray separator and can refuse it instead of silently skipping it.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos;
         start = at + 1)
        parts.emplace_back(text.substr(start, at - start));
    // The rest after the last separator is added even when it is empty, so the result has at least
    // one part. parse_segments relies on this for fields[0] and parse_plate for files.front().
    parts.emplace_back(text.substr(start));
    return parts;
}

// A cycle length as the cycle-length windows accept it (the shared timing parser), refused in
// the words of the command line.
std::string seconds_of(const std::string& option, const std::string& text) {
    if (!is_digits(text))
        throw UsageError(option + " needs a whole number of seconds (digits only), not '" + text +
                         "'");
    // Only the refusal is looked at here. The text itself goes on into the options, and timing_of
    // in batch/plate.cpp hands it to the engine when the plate is analysed.
    if (std::holds_alternative<TimingRefusal>(read_cycle_length(text)))
        throw UsageError(option + " needs a cycle length from 1 to " +
                         std::to_string(kLargestTiming) + " seconds, not '" + text + "'");
    return text;
}

// "30x20,60x40": one row per segment, interval text then cycle-count text; a single
// segment may be the interval alone.
std::vector<std::vector<std::string>> parse_segments(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> items = split(text, ',');
    for (const std::string& item : items) {
        std::string lowered = item;
        // Lets "30X20" pass as "30x20". The change is made on a copy, so the messages below still
        // quote the list as it was typed.
        std::replace(lowered.begin(), lowered.end(), 'X', 'x');
        std::vector<std::string> fields = split(lowered, 'x');
        // An item has either exactly two fields or, as the whole list, one: "30" is accepted, but
        // "30,60x40" is refused for its first item and "30x20x5" for its three fields.
        bool counted = fields.size() == 2 && is_digits(fields[1]);
        bool alone = fields.size() == 1 && items.size() == 1;
        if (!is_digits(fields[0]) || !(counted || alone))
            throw UsageError(
                "--segments needs INTERVALxCOUNT pairs of whole numbers, e.g. "
                "30x20,60x40 (one segment may be the interval alone), not '" +
                text + "'");
        // The interval must be Usable, while a count is refused here only when it is TooLarge;
        // what else can be wrong with a count is left to read_segments below. Testing counted
        // first keeps fields[1] from being read for a lone interval.
        const bool interval_usable = timing_text(fields[0]) == TimingText::Usable;
        if (!interval_usable || (counted && timing_text(fields[1]) == TimingText::TooLarge))
            throw UsageError("--segments needs intervals from 1 to " +
                             std::to_string(kLargestTiming) + " seconds and counts up to " +
                             std::to_string(kLargestTiming) + ", not '" + text + "'");
        // The row stays text: "30x20,60x40" becomes {"30", "20"} and {"60", "40"}, a lone "30"
        // becomes {"30"}.
        rows.push_back(fields);
    }
    // The segment window's own rules on the whole list.
    if (std::holds_alternative<TimingRefusal>(read_segments(rows)))
        throw UsageError("--segments needs intervals from 1 to " + std::to_string(kLargestTiming) +
                         " seconds and counts up to " + std::to_string(kLargestTiming) + ", not '" +
                         text + "'");
    return rows;
}

std::string plate_name(const std::string& path) {
    // Drops the folder and only the last extension: "runs/a.b.xlsx" gives "a.b". Exports of the
    // same file name in different folders therefore get the same plate name, which check_plates
    // refuses.
    return std::filesystem::path(path).stem().string();
}

// "a.xlsx:30,b.xlsx:60": the exports of one plate in reading order, each with its cycle
// length after the last colon.
PlateInput parse_plate(const std::string& text) {
    PlateInput plate;
    for (const std::string& item : split(text, ',')) {
        // Searching from the end lets a path hold colons itself: "a:b.xlsx:30" is the file
        // "a:b.xlsx" with 30 seconds. A colon at position 0 would leave an empty path, and an
        // empty item, as after a trailing comma, has no colon at all; both are refused.
        std::size_t colon = item.rfind(':');
        if (colon == std::string::npos || colon == 0)
            throw UsageError("--plate needs FILE:SECONDS items separated by commas, not '" + item +
                             "'");
        plate.files.push_back(
            {item.substr(0, colon), seconds_of("--plate", item.substr(colon + 1))});
    }
    // There is a first file here, since split gives at least one item and each item was either
    // added or refused by a throw.
    plate.name = plate_name(plate.files.front().path);
    return plate;
}

// The layouts as the command line lists them: those timed by --cycle-length, then those timed
// by --segments, as the options come.
std::vector<Layout> layouts_by_timing() {
    std::vector<Layout> layouts = layouts_timed_by(TimingKind::CycleLength);
    for (Layout layout : layouts_timed_by(TimingKind::Segments))
        layouts.push_back(layout);
    return layouts;
}

Layout parse_layout(const std::string& text) {
    if (Layout layout = find_layout(text))
        return layout;
    throw UsageError("--layout is " + listed(layouts_by_timing(), &InstrumentLayout::name) +
                     ", not '" + text + "'");
}

// "QuantStudio/StepOne": the layouts whose times are given as segments.
std::string segment_layouts() {
    return listed(layouts_timed_by(TimingKind::Segments), &InstrumentLayout::title);
}

unsigned parse_jobs(const std::string& text) {
    // Text that is not all digits becomes an empty result and so shares the one message with
    // numbers out of range. Zero has to be refused here: set_jobs reads options.jobs == 0 as no
    // --jobs given and would quietly plan the default.
    auto n = is_digits(text) ? read_whole_number(text) : std::nullopt;
    if (!n || *n < 1 || *n > kMaxJobs)
        throw UsageError("--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs) +
                         ", not '" + text + "'");
    return static_cast<unsigned>(*n);
}

using Setter = std::function<void(Options&, const std::string&)>;

// The options that take a value, each with the function that checks the value and stores it; a bad
// value makes that function throw UsageError. The map is built on the first call and returned by
// reference, so the find and end of separate calls in parse_arguments belong to the same map. A
// new option with a value needs an entry here and a line in the help text.
const std::map<std::string, Setter, std::less<>>& value_options() {
    static const std::map<std::string, Setter, std::less<>> options = {
        {"--layout", [](Options& o, const std::string& v) { o.layout = parse_layout(v); }},
        {"--cycle-length",
         [](Options& o, const std::string& v) {
             o.cycle_length = seconds_of("--cycle-length", v);
         }},
        {"--segments", [](Options& o, const std::string& v) { o.segments = parse_segments(v); }},
        {"--plate", [](Options& o, const std::string& v) { o.plates.push_back(parse_plate(v)); }},
        {"--calibration",
         [](Options& o, const std::string& v) {
             // The bare word is the keyword, so a calibration file of that very name has to be
             // spelt differently, for example "./from-file". As the option may be given only once,
             // at most one of the two fields is set.
             if (v == "from-file")
                 o.calibration_from_file = true;
             else
                 o.calibration = v;
         }},
        {"--run", [](Options& o, const std::string& v) { o.run = v; }},
        {"--dye", [](Options& o, const std::string& v) { o.dye = v; }},
        {"--output", [](Options& o, const std::string& v) { o.output = v; }},
        {"--summary", [](Options& o, const std::string& v) { o.summary = v; }},
        {"--jobs", [](Options& o, const std::string& v) { o.jobs = parse_jobs(v); }},
    };
    return options;
}

void add_export(Options& options, const std::string& path) {
    // The empty cycle length marks the plate as timed by the common options; check_plates and
    // cycle_length_of in batch/plate.cpp test for it.
    options.plates.push_back({{{path, ""}}, plate_name(path)});
}

// Every plate needs a timing, and the outputs of two plates must not overwrite each other.
void check_plates(const Options& o) {
    if (o.plates.empty())
        throw UsageError("No export given");
    std::set<std::string> names;
    for (const PlateInput& plate : o.plates) {
        // Names are compared without their folders, because all plates write into the one output
        // folder: "x/a.xlsx" and "y/a.xlsx" would both write a.dntp.
        if (!names.insert(plate.name).second)
            throw UsageError("Two plates would write the same output files: " + plate.name);
        // The first file speaks for the whole plate: add_export makes plates of one file without a
        // cycle length, parse_plate gives each file its own.
        bool common_timing = plate.files.front().cycle_length.empty();
        // Either kind of timing is enough at this point, since without --layout it is not yet
        // known which kind the export needs; timing_of settles that once the layout is told.
        if (common_timing && o.cycle_length.empty() && o.segments.empty())
            throw UsageError("No timing for " + plate.files.front().path +
                             ": give --cycle-length SECONDS or, for " + segment_layouts() +
                             ", --segments LIST");
        // With no --layout the pointer is null and this test is passed over; plate_layout repeats
        // it for each plate after its layout is detected.
        if (!common_timing && o.layout && !o.layout->continues)
            throw UsageError("A " + o.layout->title +
                             " run is one export: give its interval changes "
                             "with --segments, not --plate");
    }
    // When both --cycle-length and --segments are given, this passes, and an export timed by cycle
    // length simply uses the former.
    if (o.layout && o.layout->timing != TimingKind::Segments && o.cycle_length.empty() &&
        !o.segments.empty())
        throw UsageError("--segments is for " + segment_layouts() +
                         " exports; give --cycle-length");
}

// A path too long for the system cannot be written, and would compare equal to every other
// such path: it is refused as too long.
std::string same_file_key(const std::string& path) {
    std::error_code error;
    // Links are resolved in the part of the path that exists and the rest is normalised as text,
    // so an output that is not yet written gets a key too. The error is returned in the variable
    // and not thrown.
    std::string key = std::filesystem::weakly_canonical(path, error).string();
    if (error == std::errc::filename_too_long || path.size() >= PATH_MAX)
        throw UsageError("The path " + excerpt(path) + " is too long");
    // After any other error the path is tidied as text alone, without asking the file system:
    // "out/../a.csv" becomes "a.csv".
    return error ? std::filesystem::path(path).lexically_normal().string() : key;
}

// The files the run reads: the exports and the calibration layout, by their spelling and,
// for those that exist, as files (device and inode), so that no other spelling of the same
// file (a link, a hard link, "..") escapes the comparison.
class Inputs {
  public:
    explicit Inputs(const Options& o) {
        for (const PlateInput& plate : o.plates)
            for (const PlateFile& file : plate.files)
                add(file.path, "the export");
        if (!o.calibration.empty())
            add(o.calibration, "the calibration setup file");
    }
    // What the output would replace ("the export"), or null.
    const char* replaced_by(const std::string& output) const {
        // The spelling is compared first, since it also works for inputs that have no identity,
        // such as a path where no file exists.
        if (auto found = names_.find(same_file_key(output)); found != names_.end())
            return found->second;
        // Catches what the spelling cannot: a hard link has a path of its own but the device and
        // inode of the export. An output without an identity matches nothing in the loop.
        auto id = identity_of(output);
        for (const auto& [file, kind] : files_)
            if (id && *id == file)
                return kind;
        return nullptr;
    }

  private:
    void add(const std::string& path, const char* kind) {
        // emplace keeps the first entry, so a file given both as an export and as the calibration
        // is reported as the export. The kinds are string literals, so the stored pointers stay
        // valid.
        names_.emplace(same_file_key(path), kind);
        if (auto id = identity_of(path))
            files_.emplace_back(*id, kind);
    }
    // From same_file_key of an input to the words that name its kind in the message.
    std::map<std::string, const char*> names_;
    // The same inputs by identity, only those for which identity_of gave one; a file listed twice
    // does no harm, as the first match is returned.
    std::vector<std::pair<FileIdentity, const char*>> files_;
};

// The summary goes to a file of its own or to standard output, never through a link (such
// as /dev/stdout, whose rename would replace what the output is redirected to) or onto a
// device.
void check_summary(const Options& o) {
    if (o.summary.empty() || o.summary == kStandardOutput)
        return;
    std::error_code error;
    // symlink_status looks at the link itself, where status would follow it and report the target.
    // A summary that does not exist yet counts as not existing and passes.
    auto status = std::filesystem::symlink_status(o.summary, error);
    if (std::filesystem::is_symlink(status) ||
        (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)))
        throw UsageError("--summary " + o.summary +
                         " is not a regular file; give a file, or - for standard output");
}

// No output may replace an input of the run or another output.
void check_outputs(const Options& o) {
    check_summary(o);
    const Inputs inputs(o);
    std::vector<std::string> outputs;
    // The test has to come before summary_path, which would hand back "-" as if it were a file.
    if (o.summary != kStandardOutput)
        outputs.push_back(summary_path(o));
    for (const PlateInput& plate : o.plates) {
        outputs.push_back(analysis_file_path(o, plate));
        outputs.push_back(report_path(o, plate));
        if (o.export_rdml)
            outputs.push_back(rdml_path(o, plate));
    }
    std::set<std::string> written;
    for (const std::string& output : outputs) {
        // For example, with a.xlsx and a-report.xlsx both exported into the output folder, the
        // report of plate a would overwrite the second export.
        if (const char* kind = inputs.replaced_by(output))
            throw UsageError(std::string("An output would replace ") + kind + " " + output);
        // Plate names are already distinct, but the summary can still meet a plate's file:
        // --output out --summary out/a.dntp collides with the analysis file of plate a.
        if (!written.insert(same_file_key(output)).second)
            throw UsageError("Two outputs would be written to " + output);
    }
}

}  // namespace

const char* layout_option_name(Layout layout) {
    // The pointer reaches into the layout's own string, so it is valid only as long as the layout
    // is, and layout must not be null.
    return layout->name.c_str();
}

std::string output_path(const Options& options, const std::string& file) {
    // The / of std::filesystem::path drops the folder when file is absolute; the functions below
    // pass bare names.
    return (std::filesystem::path(options.output) / file).string();
}

std::string analysis_file_path(const Options& options, const PlateInput& plate) {
    return output_path(options, plate.name + ".dntp");
}

std::string report_path(const Options& options, const PlateInput& plate) {
    return output_path(options, plate.name + "-report.xlsx");
}

std::string rdml_path(const Options& options, const PlateInput& plate) {
    return output_path(options, plate.name + ".rdml");
}

std::string summary_path(const Options& options) {
    // A given summary is not placed under the output folder: --output out --summary s.csv writes
    // s.csv in the current folder.
    return options.summary.empty() ? output_path(options, "summary.csv") : options.summary;
}

// Goes through the words from left to right and fills the options, then checks them as a whole,
// because options and exports may come in any order. --help and --version return at once, without
// those checks and with jobs still 0, so the caller has to look at these two flags before using
// the rest.
Options parse_arguments(const std::vector<std::string>& args) {
    Options options;
    // The field's default of 1 would look to set_jobs like a given --jobs 1.
    options.jobs = 0;  // until --jobs is seen
    std::set<std::string> seen;
    bool only_exports = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty word count as exports, and after "--" so does every word, which
        // is how a file whose name starts with a dash can be given.
        if (only_exports || arg.empty() || arg[0] != '-' || arg == "-") {
            add_export(options, arg);
            continue;
        }
        if (arg == "--") {
            only_exports = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        if (arg == "--version") {
            options.version = true;
            return options;
        }
        // Matched as a whole word, so "--export-rdml=yes" falls through to the table of value
        // options and is refused as unknown.
        if (arg == "--export-rdml") {
            if (!seen.insert(arg).second)
                throw UsageError(arg + " is given twice");
            options.export_rdml = true;
            continue;
        }
        // Only the first equals sign separates, so "--output=a=b" has the value "a=b". Without
        // one, substr takes the whole word as the name.
        std::size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        auto option = value_options().find(name);
        if (option == value_options().end())
            throw UsageError("Unknown option " + name);
        // --plate is left out of the check for repeats because each one adds a plate, where the
        // other setters would overwrite the earlier value.
        if (name != "--plate" && !seen.insert(name).second)
            throw UsageError(name + " is given twice" +
                             (name == "--cycle-length"
                                  ? "; for one measurement in several exports with their own "
                                    "cycle lengths, use --plate FILE:SECONDS,FILE:SECONDS"
                                  : ""));
        std::string value;
        if (equals != std::string::npos)
            value = arg.substr(equals + 1);
        else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
            value = args[++i];
        else
            throw UsageError(name + " needs a value");  // the next word is another option
        option->second(options, value);
    }
    // check_plates comes first so that missing plates and equal names get their own messages, and
    // set_jobs comes last because its plan depends on the final number of plates.
    check_plates(options);
    check_outputs(options);
    set_jobs(options);
    return options;
}

// The --layout line of the help text, from the table of layouts.
std::string layout_help() {
    // The line ends in the middle of a sentence, which the first line of the options text in
    // help_text continues; change the two together.
    return "  --layout LAYOUT         " +
           listed(layouts_by_timing(), &InstrumentLayout::option_help) + ", for every\n";
}

std::string help_text() {
    static const std::string usage = R"(Usage: tavrell-batch [OPTION]... EXPORT...
Analyses real-time PCR plate exports without a window, as the desktop program does: each
export is read, its time axis built, every well trimmed and fitted, and, when a calibration
layout is given, the amounts calculated. The Excel report and the analysis file of every plate
are written into the output folder, with one summary table over all plates.

Options:
)";
    static const std::string options =
        R"(                          export; without it the layout is told from each workbook
  --cycle-length SECONDS  seconds of one plate-reading cycle (whole number), for every CFX
                          and AriaMx export; for a QuantStudio/StepOne export, one segment
  --segments LIST         QuantStudio/StepOne reading intervals as INTERVALxCOUNT pairs in
                          reading order: 30x20,60x40 is 20 cycles 30 s apart, then 40
                          cycles 60 s apart; the counts must add up to the cycles read.
                          One segment may be the interval alone: 30
  --plate FILE:SECONDS[,FILE:SECONDS]...
                          one plate measured in several CFX or AriaMx exports, in reading
                          order, each with its own cycle length (file names without
                          commas); may be repeated, one option per plate
  --calibration FILE      calibration setup file (.calib): its wells and amounts are the
                          calibration wells of every plate, and the amounts are calculated
  --calibration from-file the standards of each RDML file (samples of type std with a
                          quantity in nMol) are its calibration wells
  --run ID, --dye ID      the run and the dye (fluorescence channel) to read from an RDML
                          file that holds several; without them such a file is refused
                          with a list of its runs and dyes
  --export-rdml           also write NAME.rdml (RDML 1.3: readings, calibration, amounts)
  --output DIR            folder of the outputs, created when missing (default: .)
  --summary FILE          the summary table (default: DIR/summary.csv); - writes it to
                          standard output
  --jobs N                plates analysed and written at the same time; by default one
                          per core this process may use, each plate's wells then fitted
                          on one thread (a plate alone has its wells fitted on all cores)
  --help                  show this text and exit
  --version               show the version and exit

Outputs, for an export NAME.xlsx: NAME-report.xlsx (the Excel report) and NAME.dntp (the
analysis file, which the desktop program opens); a plate given with --plate is named after
its first export. The summary (CSV) has one row per fitted well of every plate: plate, well,
result in pmol or "x", failure reason, remark, and the plate's calibration line (slope,
intercept, R2); a plate that could not be read or fitted has one row with its message.

Exit status: 0 every plate analysed; 1 a plate could not be analysed (its message is shown
and the other plates go on; a plate whose calculation failed is still written, its report
says why per well); 2 wrong usage.

Example:
  tavrell-batch --cycle-length 30 --calibration calibration.calib --output results \
      cfx_plate.xlsx ariamx_plate.xlsx quantstudio_plate.xlsx
)";
    // Only the layout line is put together anew on each call; it must stand between the two fixed
    // texts, as it is the first entry under "Options:".
    return usage + layout_help() + options;
}

}  // namespace tavrell::batch
