/*
 * Builds the RDML document as one string, packs it with the analysis text into a zip held in
 * memory, and only then hands the bytes to the save. The list of wells is fixed first and drives
 * both the samples and the reactions, which refer to each other by well key. A single cycle axis
 * is shared by all reactions. Problems with the wells or the archive are thrown as a Failure
 * before the target path is touched.
 */
#include "storage/rdml_file.hpp"

#include <zip.h>

#include <memory>

#include "engine/failure_reasons.hpp"
#include "engine/number_text.hpp"
#include "engine/readers/rdml.hpp"
#include "engine/safe_save.hpp"
#include "storage/analysis_file.hpp"

namespace tavrell {

namespace {

// Each input byte is looked at once, so an ampersand added by an escape is not escaped again.
// Bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string element(const char* name, std::string_view text) {
    return std::string("<") + name + ">" + escaped(text) + "</" + name + ">";
}

// The reaction id of a well: its row-major place on the plate, counted from 1.
int reaction_id(const std::string& key, int rows, int columns) {
    // Row and column count from 1: on 12 columns, row 2, column 3 gives (2 - 1) * 12 + 3 = 15. The
    // range check keeps two wells from sharing an id, as column 13 of row 1 would with column 1 of
    // row 2.
    auto [row, column] = keys_to_index(key);
    if (row < 1 || row > rows || column < 1 || column > columns)
        throw Failure("The well " + key + " is not a well of the plate of " + std::to_string(rows) +
                      " \u00d7 " + std::to_string(columns) + " wells: the RDML file was not written.");
    return (row - 1) * columns + column;
}

std::vector<std::string> wells_of(const AnalysisState& state) {
    std::vector<std::string> wells;
    for (const auto& [key, trace] : state.raw)
        if (!is_reserved_key(key))
            wells.push_back(key);
    if (wells.empty())
        throw Failure("The analysis holds no readings: there is nothing to write as RDML.");
    return wells;
}

std::string samples(const AnalysisState& state, const std::vector<std::string>& wells) {
    std::string xml;
    for (const auto& key : wells) {
        auto known = state.calib_all.find(key);
        xml += "<sample id=\"" + escaped(key) + "\">";
        // Membership in calib_all alone decides the type; a standard left out of the line keeps
        // its quantity here and is marked in its reaction.
        if (known == state.calib_all.end())
            xml += element("type", "unkn");
        else
            xml += element("type", "std") + "<quantity>" +
                   element("value", scaled_text(known->second.value, -3)) +
                   element("unit", "nMol") + "</quantity>";
        xml += "</sample>";
    }
    return xml;
}

// Why a calibration well is left out of the line; empty when it is not.
std::string exclusion(const AnalysisState& state, const std::string& key) {
    // The user's choice is tested first, so a well in both sets is given that reason.
    if (state.outer.contains(key))
        return "excluded from the calibration line by the user";
    if (state.zero.contains(key))
        return "left out of the calibration line: rejected by a check of its fit";
    return {};
}

std::string note(const AnalysisState& state, const std::string& key) {
    auto result = state.result.find(key);
    // A well without a result gets no note at all, unlike one whose result is a mark, which is
    // noted as having no amount.
    if (result == state.result.end())
        return {};
    if (!result->second.is_mark())
        return "amount: " + number_text(result->second.amount()) + " pmol";
    std::string reason = failure_reason_text(state, key);
    return reason.empty() ? "no amount" : "no amount: " + reason;
}

// Cycle numbers of the axis: the instrument's own where the reader kept them, else 1, 2, ...
std::vector<double> axis_cycles(const AnalysisState& state) {
    if (auto cycles = state.raw.find(kCycleKey); cycles != state.raw.end())
        return cycles->second;
    std::size_t length = 0;
    // The counted axis is as long as the time list or the longest well trace, whichever is longer,
    // so no trace can exceed it.
    if (auto time = state.raw.find(kTimeKey); time != state.raw.end())
        length = time->second.size();
    for (const auto& [key, trace] : state.raw)
        length = std::max(length, is_reserved_key(key) ? 0 : trace.size());
    std::vector<double> cycles;
    for (std::size_t c = 1; c <= length; ++c)
        cycles.push_back(static_cast<double>(c));
    return cycles;
}

std::string reaction(const AnalysisState& state, const std::string& key,
                     const std::vector<double>& cycles, int rows, int columns) {
    const std::vector<double>& trace = state.raw.at(key);
    // Keeps the subtraction that finds the first cycle from wrapping below zero; it can only
    // trigger with the instrument's own cycles.
    if (trace.size() > cycles.size())
        throw Failure("The well " + key + " holds more readings than the run has cycles: the "
                      "RDML file was not written.");
    std::string xml = "<react id=\"" + std::to_string(reaction_id(key, rows, columns)) + "\">" +
                      "<sample id=\"" + escaped(key) + "\"/><data><tar id=\"" + kRdmlTarget + "\"/>";
    if (std::string why = exclusion(state, key); !why.empty())
        xml += element("excl", why);
    if (std::string text = note(state, key); !text.empty())
        xml += element("note", text);
    // A trace shorter than the axis holds its last readings (a well of a later file).
    std::size_t first = cycles.size() - trace.size();
    // With 40 cycles and 38 readings, first is 2, so the first reading is written with the third
    // cycle and the last with the fortieth.
    for (std::size_t i = 0; i < trace.size(); ++i)
        xml += "<adp>" + element("cyc", shortest_text(cycles[first + i])) +
               element("fluor", shortest_text(trace[i])) + "</adp>";
    return xml + "</data></react>";
}

struct ZipSourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

[[noreturn]] void zip_failed(zip_error_t* error) {
    std::string reason = zip_error_strerror(error);
    throw Failure("The RDML file could not be put together: " + reason + ".");
}

void add_entry(zip_t* zip, const char* name, const std::string& bytes) {
    // The final 0 leaves the bytes owned by the caller: libzip keeps only a pointer, so they must
    // stay alive until zip_close has read them.
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8) < 0) {
        // libzip takes over the source only when the add succeeds, so after a failure it is still
        // ours to free.
        zip_source_free(source);
        zip_failed(zip_get_error(zip));
    }
}

std::string zipped(const std::string& document, const std::string& analysis) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, ZipSourceFree> buffer(
        zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        zip_failed(&error);
    // There are two references from here on: one is for the archive, which releases it when closed
    // or discarded, the other stays with buffer so that the finished bytes can be read back
    // afterwards.
    zip_source_keep(buffer.get());
    zip_t* zip = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_source_free(buffer.get());  // the reference zip_open_from_source did not take
        zip_failed(&error);
    }
    try {
        add_entry(zip, kRdmlDocumentName, document);
        add_entry(zip, kRdmlAnalysisName, analysis);
    } catch (...) {
        zip_discard(zip);
        throw;
    }
    if (zip_close(zip) < 0) {
        // A failed close leaves the archive open, so it must still be discarded. The reason is
        // copied first because its error belongs to the archive.
        std::string reason = zip_error_strerror(zip_get_error(zip));
        zip_discard(zip);
        throw Failure("The RDML file could not be put together: " + reason + ".");
    }
    std::string bytes;
    if (zip_source_open(buffer.get()) < 0)
        zip_failed(zip_source_error(buffer.get()));
    char piece[1 << 16];
    zip_int64_t n;
    while ((n = zip_source_read(buffer.get(), piece, sizeof piece)) > 0)
        bytes.append(piece, static_cast<std::size_t>(n));
    zip_source_close(buffer.get());
    return bytes;
}

}  // namespace

std::string rdml_document(const AnalysisState& state, int rows, int columns) {
    const std::vector<std::string> wells = wells_of(state);
    const std::vector<double> cycles = axis_cycles(state);
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rdml xmlns=\"") +
                      kRdmlNamespace + "\" version=\"1.3\">" + "<dye id=\"" + kRdmlDye + "\"/>" +
                      samples(state, wells) + "<target id=\"" + kRdmlTarget +
                      "\"><type>toi</type><dyeId id=\"" + kRdmlDye + "\"/></target>" +
                      "<experiment id=\"Tavrell analysis\"><run id=\"plate\"><pcrFormat>" +
                      element("rows", std::to_string(rows)) +
                      element("columns", std::to_string(columns)) +
                      "<rowLabel>ABC</rowLabel><columnLabel>123</columnLabel></pcrFormat>";
    for (const auto& key : wells)
        xml += reaction(state, key, cycles, rows, columns);
    return xml + "</run></experiment></rdml>\n";
}

std::string rdml_file_bytes(const AnalysisState& state, int rows, int columns) {
    // Both temporaries live until zipped returns, which covers the time the archive points into
    // them.
    return zipped(rdml_document(state, rows, columns), analysis_text(state));
}

void save_rdml_file(const std::string& path, const AnalysisState& state, int rows, int columns) {
    save_text(path, rdml_file_bytes(state, rows, columns));
}

}  // namespace tavrell
