// The AriaMx reader and its processing on an arbitrary workbook.
#include "fuzz/fuzz_support.hpp"
#include "fuzz/reader_contract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrell::fuzz;
    check(reader_fault("ariamx", workbook_file(data, size)));
    return 0;
}
