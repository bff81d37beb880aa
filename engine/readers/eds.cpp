/*
 * Turns the zip of a run file into one table of FAM readings in which each well has the same
 * cycles. read_eds loads the bytes and hands them to read_eds_bytes, which picks the newer or the
 * older form by the data entry the zip holds. The reader of that form fills a Found, keyed by well
 * index and by cycle counted from 0. plate_of then checks it and makes the EdsPlate, with well
 * names and cycles counted from 1. Input that fails a check ends in refuse, which throws.
 * eds_notice words what plate_of recorded about a run that stopped early.
 */
#include "engine/readers/eds.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "engine/message_text.hpp"
#include "engine/number_text.hpp"
#include "engine/rapidjson.hpp"
#include "engine/readers/archive.hpp"
#include "engine/xml_reader.hpp"

namespace tavrell {

namespace {

constexpr const char* kWhat = "The run file";
constexpr const char* kDye = "FAM";
// The limits on file, entry and readings bound the memory that a damaged or foreign file can
// claim. An entry has its own limit because a small zip can unpack to far more than its size.
constexpr std::size_t kMostFileBytes = std::size_t{512} << 20;
constexpr std::size_t kMostEntryBytes = std::size_t{256} << 20;
// Only FAM readings count towards this. A 384-well run of 40 cycles has 384 * 40 = 15,360 of them.
constexpr std::size_t kMostReadings = 4'000'000;

constexpr const char* kOldData = "apldbio/sds/multicomponent_data.txt";
constexpr const char* kOldSetup = "apldbio/sds/plate_setup.xml";
constexpr const char* kOldExperiment = "apldbio/sds/experiment.xml";
constexpr const char* kNewData = "primary/multicomponent_data.json";
constexpr const char* kNewSetup = "setup/plate_setup.json";

// Being noreturn, it lets callers use an optional or an iterator right after their check without
// an else branch.
[[noreturn]] void refuse(const std::string& why) {
    throw Failure(std::string(kWhat) + " " + why);
}

// Readings of the dye by well index, each well's by cycle counted from 0.
using Readings = std::map<long long, std::map<long long, double>>;

// What both forms are brought to before plate_of judges it. The 8 by 12 default stands for a newer
// file whose setup does not name a 384-well block. The older form overwrites it with the sizes in
// its plate setup.
struct Found {
    int rows = 8, columns = 12;
    Readings readings;
    std::vector<std::string> other_dyes;
    std::string run_state;
};

// Keeps each other dye once, in order of first appearance, for the refusal that names them when
// there is no FAM. It runs for every record, so a name already listed must not be added again.
void note_dye(Found& found, const std::string& dye) {
    if (dye != kDye && std::find(found.other_dyes.begin(), found.other_dyes.end(), dye) ==
                           found.other_dyes.end())
        found.other_dyes.push_back(dye);
}

// The caller owns count and passes the same one for the whole file. It is checked before the
// reading is stored, so the map never grows past the limit.
void add_reading(Found& found, long long well, long long cycle, double value, std::size_t& count) {
    if (++count > kMostReadings)
        refuse("holds more than " + std::to_string(kMostReadings) +
               " readings: it is not a plate run.");
    // emplace leaves an existing reading in place and reports false, so a repeated well and cycle
    // is refused and neither value silently wins. The message adds 1 because cycles are held from
    // 0 but told from 1.
    if (!found.readings[well].emplace(cycle, value).second)
        refuse("holds two FAM readings of well index " + std::to_string(well) + " in cycle " +
               std::to_string(cycle + 1) + ".");
}

// The instrument keeps its readings as single-precision numbers and writes them in their
// shortest form (842270.7); read so, they are the very values the spreadsheet export holds
// (842270.6875).
std::optional<double> single_precision(std::string_view text) {
    float v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole field must be used up, so "12abc" gives nothing. from_chars also accepts "inf" and
    // "nan", which the last test turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return static_cast<double>(v);
}

// The fields are views into the line, so its text must outlive them. Empty fields are kept, since
// read_old_table finds the signal by its distance from the dye name: "a,,b" split at a comma gives
// three fields.
std::vector<std::string_view> split(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        auto end = line.find(separator, start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

// ---- The older form --------------------------------------------------------------------------

// The text table: after its heading, each dye's record "WELL CYCLE DYE MSE SIGNAL ..." with
// the signal being the reading. The instrument writes some records on the line of the one
// before, so a record is found wherever its dye name stands after two whole numbers.
void read_old_table(std::string_view text, Found& found) {
    auto heading = text.find("WELL\tCYCLE\tDYE LIST");
    if (heading == std::string_view::npos)
        refuse("is damaged: its multicomponent data have no heading \"WELL, CYCLE, DYE LIST\".");
    std::size_t count = 0, line_number = 0;
    for (std::string_view line : split(text.substr(heading), '\n')) {
        ++line_number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto fields = split(line, '\t');
        for (std::size_t p = 2; line_number > 1 && p + 2 < fields.size(); ++p) {
            std::string_view dye = fields[p];
            // A number is no dye name. Without that test the third of three whole numbers in a row
            // would pass for a dye.
            if (dye.empty() || !is_digits(fields[p - 2]) || !is_digits(fields[p - 1]) ||
                is_digits(dye) || read_number(dye))
                continue;
            // Noted before the FAM test, so that a file without FAM can still be told by the dyes
            // it has.
            note_dye(found, std::string(dye));
            if (dye != kDye)
                continue;
            auto signal = single_precision(fields[p + 2]);
            if (!signal)
                refuse("holds a FAM reading that is not a number ('" + excerpt(fields[p + 2]) +
                       "') in line " + std::to_string(line_number) + " of its multicomponent data.");
            auto well = read_whole_number(fields[p - 2]);
            auto cycle = read_whole_number(fields[p - 1]);
            if (!well || !cycle || *well > 100000 || *cycle > 100000)
                refuse("holds a well or cycle number beyond any plate run in its multicomponent data.");
            add_reading(found, *well, *cycle, *signal, count);
        }
    }
}

// The text of the first element of that name in an XML entry; empty when there is none.
std::string xml_value(Archive& archive, const char* key, std::string_view element) {
    // Each call opens the entry anew and pulls it piece by piece, so the XML is not held whole.
    // Reading ends at the first value found.
    auto entry = archive.open(key, kMostEntryBytes);
    if (!entry)
        return {};
    XmlReader xml([&](char* b, std::size_t n) { return entry->pull(b, n); }, key);
    bool inside = false;
    std::string text;
    for (auto e = xml.next(); e != XmlReader::Event::kDone; e = xml.next()) {
        if (e == XmlReader::Event::kStart)
            inside = xml.name() == element;
        else if (e == XmlReader::Event::kEnd && inside)
            return trimmed(text);
        else if (e == XmlReader::Event::kText && inside && text.size() < 4096)
            text += xml.text();
    }
    return {};
}

// The range 1 to 100 only weeds out nonsense. A plate of 4 by 12 passes here and is refused by
// plate_of, which knows the two sizes that are read.
int plate_dimension(const std::string& text, const char* what) {
    auto n = read_whole_number(text);
    if (!n || *n < 1 || *n > 100)
        refuse("gives its plate " + std::string(what) + " of '" + excerpt(text) +
               "', which is not a plate.");
    return static_cast<int>(*n);
}

Found read_old_form(Archive& archive) {
    Found found;
    // Tested first because xml_value gives an empty text for a missing entry, and the refusal
    // would then speak of a bad row count and not of the missing setup.
    if (!archive.has(kOldSetup))
        refuse("holds no plate setup (apldbio/sds/plate_setup.xml): its wells cannot be told.");
    found.rows = plate_dimension(xml_value(archive, kOldSetup, "Rows"), "a number of rows");
    found.columns = plate_dimension(xml_value(archive, kOldSetup, "Columns"), "a number of columns");
    // The experiment entry may be missing. The state is then empty, and eds_notice says nothing of
    // it.
    found.run_state = xml_value(archive, kOldExperiment, "RunState");
    // The result is used without a check because read_eds_bytes comes here only after finding this
    // entry in the archive.
    read_old_table(*archive.read(kOldData, kMostEntryBytes), found);
    return found;
}

// ---- The newer form --------------------------------------------------------------------------

rapidjson::Document json_entry(Archive& archive, const char* key) {
    auto text = archive.read(key, kMostEntryBytes);
    rapidjson::Document doc;
    if (!text)
        refuse("holds no " + std::string(key) + ".");
    // Numbers are kept as their text and read by our own correctly rounded reader: RapidJSON's
    // full-precision conversion misreads some numbers and passes zero to clz on others.
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNanAndInfFlag |
              rapidjson::kParseNumbersAsStringsFlag>(text->data(), text->size());
    if (doc.HasParseError())
        refuse("is damaged: " + std::string(key) + " is not valid JSON (" +
               rapidjson::GetParseError_En(doc.GetParseError()) + ").");
    // Parse copies the strings it keeps, so the document does not depend on the entry's text,
    // which goes away here.
    return doc;
}

// A number of the document (kept as its text), whole or any.
std::optional<long long> whole_of(const rapidjson::Value& v) {
    // IsString is the right test for a number, since the parser was told to keep numbers as
    // strings. A number in quotes therefore passes as well.
    return v.IsString() ? read_whole_number(v.GetString()) : std::nullopt;
}

std::optional<double> number_of(const rapidjson::Value& v) {
    return v.IsString() ? read_number(v.GetString()) : std::nullopt;
}

// The reference points into the document, which must stay alive while it is used. A value that is
// not an object is refused in the same words as an object without the member.
const rapidjson::Value& member(const rapidjson::Value& object, const char* name, const char* key) {
    auto it = object.IsObject() ? object.FindMember(name) : object.MemberEnd();
    if (!object.IsObject() || it == object.MemberEnd())
        refuse("is damaged: " + std::string(key) + " lacks \"" + name + "\".");
    return it->value;
}

// The cycle of each collection point of the amplification stage (counted from 0), or none for
// a point of another stage. The amplification stage is the one that reads the most cycles (a
// melting stage reads many points in one cycle); within a cycle the last point counts.
std::vector<std::optional<long long>> amplification_points(const rapidjson::Value& points) {
    if (!points.IsArray())
        refuse("is damaged: " + std::string(kNewData) + " has no list of collection points.");
    std::map<long long, std::map<long long, std::size_t>> stages;  // stage -> cycle -> last point
    for (rapidjson::SizeType i = 0; i < points.Size(); ++i) {
        const auto stage = whole_of(member(points[i], "stage", kNewData));
        const auto cycle = whole_of(member(points[i], "cycle", kNewData));
        if (!stage || !cycle || *cycle < 1 || *cycle > 100000)
            refuse("is damaged: a collection point in " + std::string(kNewData) +
                   " has no whole stage and cycle number.");
        // Points are visited in file order, so a later point of the same stage and cycle replaces
        // the earlier one. If points 4 and 5 both belong to stage 2, cycle 3, stages[2][2] ends as
        // 5.
        stages[*stage][*cycle - 1] = i;
    }
    std::vector<std::optional<long long>> cycle_of(points.Size());
    // Stages are compared by their number of different cycles, not of points: 40 cycles with one
    // point each beat a melting stage of 200 points in cycle 1. On a tie max_element returns the
    // first, which is the lowest stage number.
    auto most = std::max_element(stages.begin(), stages.end(), [](const auto& a, const auto& b) {
        return a.second.size() < b.second.size();
    });
    // With an empty list of points there is no stage to take. Every reading is then passed over,
    // and plate_of refuses the file for having no FAM readings.
    if (most != stages.end())
        for (const auto& [cycle, point] : most->second)
            cycle_of[point] = cycle;
    return cycle_of;
}

Found read_new_form(Archive& archive) {
    Found found;
    // The setup entry is optional here, unlike in the older form. Without it the plate stays 8 by
    // 12, and a well index of 96 or more is refused in plate_of.
    if (archive.has(kNewSetup)) {
        rapidjson::Document setup = json_entry(archive, kNewSetup);
        if (setup.IsObject() && setup.HasMember("blockType") && setup["blockType"].IsString() &&
            std::string_view(setup["blockType"].GetString()).find("384") != std::string_view::npos)
            found.rows = 16, found.columns = 24;
    }
    rapidjson::Document data = json_entry(archive, kNewData);
    auto cycle_of = amplification_points(member(data, "collectionPoints", kNewData));
    const auto& wells = member(data, "wellData", kNewData);
    if (!wells.IsArray())
        refuse("is damaged: " + std::string(kNewData) + " has no list of wells.");
    std::size_t count = 0;
    for (const auto& well : wells.GetArray()) {
        const auto index = whole_of(member(well, "wellIndex", kNewData));
        const auto& dyes = member(well, "dyeData", kNewData);
        if (!index || *index < 0 || !dyes.IsArray())
            refuse("is damaged: a well in " + std::string(kNewData) + " has no index or dyes.");
        for (const auto& dye : dyes.GetArray()) {
            const auto& name = member(dye, "dyeName", kNewData);
            const auto& values = member(dye, "fluorescences", kNewData);
            if (!name.IsString() || !values.IsArray())
                refuse("is damaged: a dye of well index " + std::to_string(*index) +
                       " in " + kNewData + " has no name or readings.");
            note_dye(found, name.GetString());
            if (std::string_view(name.GetString()) != kDye)
                continue;
            // Reading i belongs to collection point i. The loop stops at the shorter list, so a
            // well with fewer readings than points simply ends earlier, and plate_of treats it as
            // a well that did not reach the last cycles.
            for (rapidjson::SizeType i = 0; i < values.Size() && i < cycle_of.size(); ++i) {
                if (!cycle_of[i])
                    continue;
                const auto reading = number_of(values[i]);
                if (!reading || !std::isfinite(*reading))
                    refuse("holds a FAM reading of well index " + std::to_string(*index) +
                           " that is not a finite number.");
                add_reading(found, *index, *cycle_of[i], *reading, count);
            }
        }
    }
    return found;
}

// ---- The plate ------------------------------------------------------------------------------

std::string well_key(long long index, int columns) {
    return std::string(1, static_cast<char>('A' + index / columns)) +
           std::to_string(index % columns + 1);
}

// Every well's readings from cycle 0 on without a gap; cycles that only some wells reached
// (a run stopped during them) are left out, so that every well has every cycle read.
EdsPlate plate_of(Found found) {
    // Checked before any well is named, because the later messages and keys rely on the number of
    // columns.
    if (!(found.rows == 8 && found.columns == 12) && !(found.rows == 16 && found.columns == 24))
        refuse("is of a plate of " + std::to_string(found.rows) + " \u00d7 " +
               std::to_string(found.columns) + " wells; plates of 8 \u00d7 12 and 16 \u00d7 24 "
               "wells are read.");
    if (found.readings.empty()) {
        std::string dyes;
        for (const auto& d : found.other_dyes)
            dyes += (dyes.empty() ? "" : ", ") + excerpt(d);
        refuse(dyes.empty() ? "holds no FAM readings."
                            : "holds no FAM readings; it holds readings of " + dyes + ".");
    }
    EdsPlate plate;
    plate.rows = found.rows;
    plate.columns = found.columns;
    plate.run_state = found.run_state;
    std::size_t complete = SIZE_MAX, longest = 0;
    for (const auto& [index, cycles] : found.readings) {
        if (index >= static_cast<long long>(found.rows) * found.columns)
            refuse("holds FAM readings of well index " + std::to_string(index) +
                   ", which is not a well of its plate.");
        // expected has already moved on when the message is built, so it is the missing cycle
        // counted from 1. For cycles 0, 1, 3 the third step compares 3 with 2 and reports cycle 3.
        long long expected = 0;
        for (const auto& [cycle, value] : cycles)
            if (cycle != expected++)
                refuse("has no FAM reading of well " + well_key(index, found.columns) +
                       " in cycle " + std::to_string(expected) +
                       ": a well's readings must not leave out a cycle.");
        // If some wells have 31 cycles and the rest 30, complete is 30 and longest 31, so one
        // cycle is left out. There is at least one well here, so SIZE_MAX does not survive the
        // loop.
        complete = std::min(complete, cycles.size());
        longest = std::max(longest, cycles.size());
    }
    plate.cycles_left_out = longest - complete;
    for (std::size_t c = 0; c < complete; ++c)
        plate.cycles.push_back(static_cast<double>(c + 1));
    // The map is sorted by index, which puts the wells in the order A1, A2 and so on. The iterator
    // cannot run past the end, since complete is at most the size of each well's readings.
    for (const auto& [index, cycles] : found.readings) {
        auto& readings = plate.wells[well_key(index, found.columns)];
        for (auto it = cycles.begin(); readings.size() < complete; ++it)
            readings.push_back(it->second);
    }
    return plate;
}

}  // namespace

// The newer data entry is looked for first, so it wins in an archive that holds both. The limit on
// the file's size is applied in read_eds and not to bytes handed in directly.
EdsPlate read_eds_bytes(std::string bytes) {
    if (!looks_like_zip(bytes))
        refuse("is not a run file (.eds): it is not a zip archive.");
    Archive archive(std::move(bytes), kWhat);
    if (archive.has(kNewData))
        return plate_of(read_new_form(archive));
    if (archive.has(kOldData))
        return plate_of(read_old_form(archive));
    refuse("holds no multicomponent data (neither " + std::string(kOldData) + " nor " + kNewData +
           "): it is not a run file of a finished run, or not a run file.");
}

EdsPlate read_eds(const std::string& path) {
    return read_eds_bytes(read_whole_file(path, kMostFileBytes));
}

// An empty state means the file did not say, so it counts as no news. The number of cycles read is
// told once: with the cycles left out, or else after the sentence about the state.
std::string eds_notice(const EdsPlate& plate) {
    std::string notice;
    if (!plate.run_state.empty() && plate.run_state != "COMPLETE")
        notice = "The run did not complete (its state is " + excerpt(plate.run_state) + "). ";
    if (plate.cycles_left_out > 0)
        notice += "The run stopped early: " + std::to_string(plate.cycles.size()) +
                  " complete cycles read, " + std::to_string(plate.cycles_left_out) +
                  " begun cycle(s) left out.";
    else if (!notice.empty())
        notice += std::to_string(plate.cycles.size()) + " cycles read.";
    return notice;
}

}  // namespace tavrell
