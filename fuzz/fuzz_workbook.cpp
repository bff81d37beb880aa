// The workbook layer on arbitrary bytes: .xlsx (raw or from parts) and .xls.
#include <cstddef>
#include <cstdint>

#include "engine/workbook.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace tavrell;

namespace {

// Every cell inside the rectangle must be readable; outside it reads as the empty text.
void read_every_cell(const Sheet& sheet) {
    for (std::size_t r = 0; r < sheet.rows(); ++r)
        for (std::size_t c = 0; c < sheet.columns(); ++c)
            (void)sheet.cell(r, c);
    if (!cell_equals(sheet.cell(sheet.rows(), sheet.columns()), ""))
        fuzz::fault("a cell outside the sheet is not empty");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::workbook_file(data, size);
    WorkbookLimits limits;
    limits.part_bytes = std::size_t{16} << 20;
    limits.cells = 1'000'000;
    fuzz::refused([&] {
        Workbook workbook = Workbook::open(path, limits);
        for (std::size_t i = 0; i < workbook.sheet_count(); ++i) {
            if (workbook.sheet_index(workbook.sheet_name(i)).value_or(workbook.sheet_count()) > i)
                fuzz::fault("a sheet name is not found by its name");
            fuzz::refused([&] { read_every_cell(workbook.sheet(i)); });
        }
    });
    return 0;
}
