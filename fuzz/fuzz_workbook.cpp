// The workbook layer on arbitrary bytes: .xlsx (raw or from parts) and .xls.
#include "fuzz/fuzz_support.hpp"
#include "fuzz/reader_contract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrell::WorkbookLimits limits;
    limits.part_bytes = std::size_t{16} << 20;
    limits.cells = 1'000'000;
    tavrell::fuzz::check(
        tavrell::fuzz::workbook_fault(tavrell::fuzz::workbook_file(data, size), limits));
    return 0;
}
