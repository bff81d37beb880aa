// The calibration-file reader on arbitrary text.
#include "fuzz/fuzz_support.hpp"
#include "fuzz/stored_file_contract.hpp"

// The bytes are passed directly as text, without workbook_file; an empty fault makes check()
// return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrell::fuzz;
    check(calibration_fault(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
