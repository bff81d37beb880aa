#include "engine/layouts.hpp"

#include <algorithm>
#include <memory>

#include "engine/core_program.hpp"
#include "engine/workbook.hpp"

namespace tavrell {

namespace {

// Told from each sheet's first cell alone: no sheet is decoded.
bool has_ariamx_sheet(Workbook& book) {
    for (std::size_t i = 0; i < book.sheet_count(); ++i)
        if (cell_equals(book.first_cell(i), "Amplification Plots"))
            return true;
    return false;
}

// The CFX reader's own test: a "Cycle" cell in column B or further right, in any row. Only the
// first sheet is decoded.
bool has_cfx_cycle_cell(Workbook& book) {
    if (book.sheet_count() == 0)
        return false;
    const Sheet first = book.sheet(0);
    for (std::size_t r = 0; r < first.rows(); ++r)
        for (std::size_t c = 1; c < first.columns(); ++c)
            if (cell_equals(first.cell(r, c), kCycleKey))
                return true;
    return false;
}

InstrumentLayout cfx_layout() {
    InstrumentLayout l;
    l.name = "cfx";
    l.title = "CFX";
    l.export_name = "a CFX export";
    l.menu_text = "Open exported &CFX";
    l.suffixes = {"xls", "xlsx"};
    l.option_help = "cfx";
    l.shows_in = has_cfx_cycle_cell;
    l.sign = "a \"Cycle\" cell in the first sheet (CFX)";
    l.absent = "no \"Cycle\" cell in the first sheet";
    l.told_last = true;
    l.read = [](FitterProgram& p, const std::string& path) { p.filereader_CFX(path); };
    l.timing = TimingKind::CycleLength;
    l.process_cycle_length = [](FitterProgram& p, const std::string& s) { p.process_data_CFX(s); };
    l.continues = true;
    return l;
}

InstrumentLayout quantstudio_layout() {
    InstrumentLayout l;
    l.name = "quantstudio";
    l.title = "QuantStudio/StepOne";
    l.export_name = "a QuantStudio/StepOne export";
    l.menu_text = "Open exported &QuantStudio/StepOne";
    l.suffixes = {"xls", "xlsx"};
    l.option_help = "quantstudio (QuantStudio/StepOne)";
    l.shows_in = [](Workbook& book) { return book.sheet_index("Multicomponent Data").has_value(); };
    l.sign = "a \"Multicomponent Data\" sheet (QuantStudio/StepOne)";
    l.absent = "no \"Multicomponent Data\" sheet";
    l.read = [](FitterProgram& p, const std::string& path) { p.filereader_QuantStudio(path); };
    l.timing = TimingKind::Segments;
    l.process_segments = [](FitterProgram& p, const std::vector<std::vector<std::string>>& rows) {
        p.process_data_QS(rows);
    };
    l.continues = false;
    return l;
}

InstrumentLayout ariamx_layout() {
    InstrumentLayout l;
    l.name = "ariamx";
    l.title = "AriaMx";
    l.export_name = "an AriaMx export";
    l.menu_text = "Open exported &AriaMx";
    l.suffixes = {"xls", "xlsx"};
    l.option_help = "ariamx";
    l.shows_in = has_ariamx_sheet;
    l.sign = "a sheet with \"Amplification Plots\" in A1 (AriaMx)";
    l.absent = "no sheet with \"Amplification Plots\" in A1";
    l.read = [](FitterProgram& p, const std::string& path) { p.filereader_AriaMx(path); };
    l.timing = TimingKind::CycleLength;
    l.process_cycle_length = [](FitterProgram& p, const std::string& s) {
        p.process_data_AriaMx(s);
    };
    l.continues = true;
    return l;
}

struct Table {
    std::vector<std::unique_ptr<InstrumentLayout>> owned;
    std::vector<const InstrumentLayout*> listed;

    Table() {
        for (InstrumentLayout l : {cfx_layout(), quantstudio_layout(), ariamx_layout()})
            add(std::move(l));
    }
    const InstrumentLayout* add(InstrumentLayout layout) {
        owned.push_back(std::make_unique<InstrumentLayout>(std::move(layout)));
        listed.push_back(owned.back().get());
        return listed.back();
    }
    void remove(const InstrumentLayout* layout) {
        std::erase(listed, layout);
        std::erase_if(owned, [layout](const auto& l) { return l.get() == layout; });
    }
};

Table& table() {
    static Table layouts;
    return layouts;
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

}  // namespace

const std::vector<const InstrumentLayout*>& instrument_layouts() {
    return table().listed;
}

const InstrumentLayout* find_layout(std::string_view name) {
    for (const InstrumentLayout* layout : instrument_layouts())
        if (layout->name == name)
            return layout;
    return nullptr;
}

std::string listed(const std::vector<const InstrumentLayout*>& layouts,
                   std::string InstrumentLayout::*field) {
    std::string text;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if (i > 0)
            text += i + 1 == layouts.size() ? " or " : ", ";
        text += layouts[i]->*field;
    }
    return text;
}

std::vector<std::string> export_suffixes() {
    std::vector<std::string> suffixes;
    for (const InstrumentLayout* layout : instrument_layouts())
        for (const std::string& suffix : layout->suffixes)
            if (std::find(suffixes.begin(), suffixes.end(), suffix) == suffixes.end())
                suffixes.push_back(suffix);
    return suffixes;
}

std::vector<const InstrumentLayout*> layouts_timed_by(TimingKind timing) {
    std::vector<const InstrumentLayout*> found;
    for (const InstrumentLayout* layout : instrument_layouts())
        if (layout->timing == timing)
            found.push_back(layout);
    return found;
}

AddedLayout::AddedLayout(InstrumentLayout layout) : layout_(table().add(std::move(layout))) {}

AddedLayout::~AddedLayout() {
    table().remove(layout_);
}

const InstrumentLayout& detect_layout(const std::string& path) {
    Workbook book = Workbook::open(path);
    std::vector<const InstrumentLayout*> shown;
    std::vector<std::string> absent;
    for (const InstrumentLayout* layout : instrument_layouts()) {
        if (layout->told_last)
            continue;
        if (layout->shows_in(book))
            shown.push_back(layout);
        absent.push_back(layout->absent);
    }
    if (shown.size() > 1)
        throw LayoutUnknown("the workbook has both " + shown[0]->sign + " and " + shown[1]->sign);
    if (shown.size() == 1)
        return *shown.front();
    for (const InstrumentLayout* layout : instrument_layouts()) {
        if (!layout->told_last)
            continue;
        if (layout->shows_in(book))
            return *layout;
        absent.push_back(layout->absent);
    }
    throw LayoutUnknown("the layout cannot be told from the workbook (" + joined(absent, ", ") +
                        ")");
}

}  // namespace tavrell
