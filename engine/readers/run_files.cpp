#include "engine/readers/run_files.hpp"

#include <exception>

#include "engine/input_file.hpp"
#include "engine/layouts.hpp"
#include "engine/readers/archive.hpp"
#include "engine/readers/readers.hpp"

namespace tavrell {

namespace {

constexpr std::size_t kHeadBytes = 4096;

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
        if (file.size() > RdmlLimits{}.file_bytes)
            return RunFileKind::None;
        Archive archive(file.contents(), "The file");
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

void load_rdml_plate(FitterProgram& program, const RdmlPlate& plate) {
    std::vector<std::vector<CellValue>> columns;
    auto& cycles = columns.emplace_back();
    cycles.push_back(std::string(kCycleKey));
    cycles.insert(cycles.end(), plate.cycles.begin(), plate.cycles.end());
    for (const auto& [well, readings] : plate.wells) {
        auto& column = columns.emplace_back();
        column.push_back(well);
        column.insert(column.end(), readings.begin(), readings.end());
    }
    program.imported_data_CFX = std::move(columns);
}

void load_eds_plate(FitterProgram& program, const EdsPlate& plate) {
    OrderedMap<std::vector<double>> raw;
    for (const auto& [well, readings] : plate.wells)
        raw[well] = readings;
    raw[kCycleKey] = plate.cycles;
    program.raw = std::move(raw);
}

RdmlStandards read_rdml_plate(FitterProgram& program, const std::string& path,
                              const std::optional<std::string>& run,
                              const std::optional<std::string>& dye) {
    RdmlDocument document = read_rdml(path);
    RdmlChoice choice = choose_rdml(document, run, dye);
    RdmlPlate plate = rdml_plate(document, choice);
    RdmlStandards standards = rdml_standards(document, choice);
    load_rdml_plate(program, plate);
    return standards;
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
    l.read = [](FitterProgram& p, const std::string& path) {
        read_rdml_plate(p, path, std::nullopt, std::nullopt);
    };
    l.timing = TimingKind::CycleLength;
    l.process_cycle_length = cfx_layout().process_cycle_length;  // RDML counts cycles, as CFX
    l.continues = true;
    l.choices = [](const std::string& path) {
        RdmlDocument document = read_rdml(path);
        auto choices = rdml_choices(document);
        if (choices.empty())
            choose_rdml(document, std::nullopt, std::nullopt);  // says why there is none
        return choices;
    };
    l.read_chosen = read_rdml_plate;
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
    l.read = [](FitterProgram& p, const std::string& path) {
        EdsPlate plate = read_eds(path);
        load_eds_plate(p, plate);
    };
    l.timing = TimingKind::Segments;
    l.process_segments = quantstudio_layout().process_segments;  // timed as QuantStudio
    l.continues = false;
    return l;
}

}  // namespace tavrell
