#include "tests/common/xlsx_fixture.hpp"

#include <xlsxwriter.h>

#include <stdexcept>

namespace tavrell::test {

void write_xlsx(const std::string& path, const std::vector<FixtureSheet>& sheets) {
    lxw_workbook* workbook = workbook_new(path.c_str());
    if (!workbook)
        throw std::runtime_error("cannot create " + path);
    for (const auto& sheet : sheets) {
        lxw_worksheet* worksheet = workbook_add_worksheet(workbook, sheet.name.c_str());
        if (!worksheet)
            throw std::runtime_error("cannot add the sheet " + sheet.name);
        for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
            for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
                const CellValue& v = sheet.rows[r][c];
                auto row = static_cast<lxw_row_t>(r);
                auto column = static_cast<lxw_col_t>(c);
                if (!is_text(v))
                    worksheet_write_number(worksheet, row, column, std::get<double>(v), nullptr);
                else if (!std::get<std::string>(v).empty())
                    worksheet_write_string(worksheet, row, column, std::get<std::string>(v).c_str(),
                                           nullptr);
            }
        }
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        throw std::runtime_error("cannot write " + path);
}

std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& f) {
        return f.what();
    }
    return "";
}

}  // namespace tavrell::test
