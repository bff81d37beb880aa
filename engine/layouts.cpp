/*
 * Keeps the layouts in one table for the whole process and answers questions about them by walking
 * it in order. Lookups hand out pointers and references into the table, while AddedLayout changes
 * it for as long as the guard lives. Detection goes from the file itself to the workbook's signs,
 * and tries the layouts told last only when nothing else has shown.
 */
#include "engine/layouts.hpp"

#include <algorithm>
#include <memory>

#include "engine/readers/entries.hpp"
#include "engine/readers/readers.hpp"
#include "engine/workbook.hpp"

namespace tavrell {

namespace {

// Each layout has its own allocation, so the pointers handed out stay valid when the vectors grow.
// Both vectors keep the order of adding.
struct Table {
    std::vector<std::unique_ptr<InstrumentLayout>> owned;
    std::vector<const InstrumentLayout*> listed;

    Table() {
        for (InstrumentLayout l :
             {cfx_layout(), quantstudio_layout(), ariamx_layout(), rdml_layout(), eds_layout()})
            add(std::move(l));
    }
    const InstrumentLayout* add(InstrumentLayout layout) {
        owned.push_back(std::make_unique<InstrumentLayout>(std::move(layout)));
        listed.push_back(owned.back().get());
        return listed.back();
    }
    void remove(const InstrumentLayout* layout) {
        // The pointer leaves the list before its layout is destroyed, so the list holds no
        // dangling pointer in between.
        std::erase(listed, layout);
        std::erase_if(owned, [layout](const auto& l) { return l.get() == layout; });
    }
};

Table& table() {
    // Built at the first call, so the table is ready whichever caller comes first.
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
        // With three layouts the second is preceded by ", " and the third by " or ", which gives
        // "a, b or c"; two give "a or b".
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

// Pointers and references to this layout obtained from the table end here too.
AddedLayout::~AddedLayout() {
    table().remove(layout_);
}

const InstrumentLayout& detect_layout(const std::string& path) {
    // The first layout that claims the file wins, and the workbook is not opened then.
    for (const InstrumentLayout* layout : instrument_layouts())
        if (layout->file_shows && layout->file_shows(path))
            return *layout;
    Workbook book = Workbook::open(path);
    std::vector<const InstrumentLayout*> shown;
    std::vector<std::string> absent;
    for (const InstrumentLayout* layout : instrument_layouts()) {
        // Every remaining layout is tested, without stopping at the first hit, so that two signs
        // in one workbook are noticed.
        if (layout->told_last || layout->file_shows)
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
        if (!layout->told_last || layout->file_shows)
            continue;
        if (layout->shows_in(book))
            return *layout;
        // The absences of both passes end up in one message, which thus names each workbook sign
        // that was looked for.
        absent.push_back(layout->absent);
    }
    throw LayoutUnknown("the layout cannot be told from the workbook (" + joined(absent, ", ") +
                        ")");
}

}  // namespace tavrell
