/*
 * Recognises RDML and .eds files by content and converts their plates to ExportTraces. The two
 * layout functions at the end fill table entries whose callbacks lead back here: file_shows probes
 * the file through run_file_kind, and the read callbacks parse it, build the traces and then add
 * the source path. Nothing is kept between calls, so listing the choices of an RDML file and
 * reading one of them parse it separately.
 */
#include "engine/readers/run_files.hpp"

#include <exception>

#include "engine/input_file.hpp"
#include "engine/layouts.hpp"
#include "engine/readers/archive.hpp"
#include "engine/readers/entries.hpp"
#include "engine/readers/readers.hpp"

namespace tavrell {

namespace {

constexpr std::size_t kHeadBytes = 4096;

// A plain substring search that also accepts a namespace prefix: in "<r:rdml" the first find fails
// and ":rdml" matches. A root that begins beyond the bytes passed in is not seen.
bool holds_rdml_root(std::string_view head) {
    auto root = head.find("<rdml");
    if (root == std::string_view::npos)
        root = head.find(":rdml");
    return root != std::string_view::npos;
}

}  // namespace

RunFileKind run_file_kind(const std::string& path) {
    try {
        InputFile file(path);
        const std::string head = file.head(kHeadBytes);
        if (!looks_like_zip(head))
            return holds_rdml_root(head) ? RunFileKind::Rdml : RunFileKind::None;
        // Tested before contents() is asked for, so an oversized zip is answered None without
        // being handed to Archive.
        if (file.size() > RdmlLimits{}.file_bytes)
            return RunFileKind::None;
        Archive archive(file.contents(), "The file");
        // Goes before the XML scan, so the multicomponent data decide even if the zip also has an
        // XML entry with an RDML root.
        if (archive.has("apldbio/sds/multicomponent_data.txt") ||
            archive.has("primary/multicomponent_data.json"))
            return RunFileKind::Eds;
        for (const std::string& key : archive.keys())
            if (key.ends_with(".xml") && !key.starts_with("xl/") && !key.starts_with("docprops/")) {
                auto entry = archive.open(key, RdmlLimits{}.document_bytes);
                char piece[kHeadBytes];
                std::size_t n = entry->pull(piece, sizeof piece);
                if (holds_rdml_root(std::string_view(piece, n)))
                    return RunFileKind::Rdml;
            }
    } catch (const std::exception&) {
        // unreadable: not told as a run file; the workbook readers say why
    }
    return RunFileKind::None;
}

ExportTraces rdml_traces(const RdmlPlate& plate) {
    ExportTraces traces;
    traces.layout = "rdml";
    traces.cycles = {plate.cycles};
    traces.wells = plate.wells;
    std::vector<std::string> keys;
    for (const auto& entry : plate.wells)
        keys.push_back(entry.first);
    // The plate format comes from the keys of the wells read, not from plate.rows and
    // plate.columns.
    traces.plate = plate_holding(keys);
    return traces;
}

ExportTraces eds_traces(const EdsPlate& plate) {
    ExportTraces traces;
    traces.layout = "eds";
    traces.plate = PlateFormat(plate.rows, plate.columns);
    traces.wells = plate.wells;
    traces.cycles = {plate.cycles};
    // Must follow the assignment of wells, whose size it takes: 96 wells give 96.
    traces.wells_before_cycles = traces.wells.size();
    return traces;
}

ExportTraces read_rdml_export(const std::string& path, const std::optional<std::string>& run,
                              const std::optional<std::string>& dye) {
    RdmlDocument document = read_rdml(path);
    // choice.run is an index into this document's runs, so the calls below need the same document.
    RdmlChoice choice = choose_rdml(document, run, dye);
    ExportTraces traces = rdml_traces(rdml_plate(document, choice));
    traces.standards = rdml_standards(document, choice);
    traces.sources = {path};
    return traces;
}

ExportTraces read_eds_export(const std::string& path) {
    ExportTraces traces = eds_traces(read_eds(path));
    traces.sources = {path};
    return traces;
}

InstrumentLayout rdml_layout() {
    InstrumentLayout l;
    l.name = "rdml";
    l.title = "RDML";
    l.export_name = "an RDML file";
    l.menu_text = "Open exported R&DML";
    l.suffixes = {"rdml"};
    l.option_help = "rdml (an RDML file)";
    l.file_shows = [](const std::string& path) { return run_file_kind(path) == RunFileKind::Rdml; };
    l.sign = "an RDML document";
    l.absent = "no RDML document";
    // With run and dye left open, a file with one choice is read and one with several throws
    // RdmlChoiceNeeded; choices and read_chosen serve that case.
    l.read_export = [](const std::string& path) {
        return read_rdml_export(path, std::nullopt, std::nullopt);
    };
    l.timing = TimingKind::CycleLength;  // RDML counts cycles, as CFX
    l.continues = true;
    l.choices = [](const std::string& path) {
        RdmlDocument document = read_rdml(path);
        auto choices = rdml_choices(document);
        if (choices.empty())
            choose_rdml(document, std::nullopt, std::nullopt);  // says why there is none
        return choices;
    };
    l.read_chosen = read_rdml_export;
    return l;
}

InstrumentLayout eds_layout() {
    InstrumentLayout l;
    l.name = "eds";
    l.title = ".eds";
    l.export_name = "an instrument run file (.eds)";
    l.menu_text = "Open &instrument run (.eds)";
    l.suffixes = {"eds"};
    l.option_help = "eds (a QuantStudio/7500/StepOne run file)";
    l.file_shows = [](const std::string& path) { return run_file_kind(path) == RunFileKind::Eds; };
    l.sign = "the multicomponent data of a run file";
    l.absent = "no run file";
    l.read_export = read_eds_export;
    l.timing = TimingKind::Segments;  // timed as QuantStudio
    l.continues = false;
    return l;
}

}  // namespace tavrell
