// The CFX reader and its processing with a fixed cycle length, on an arbitrary workbook.
#include "fuzz/fuzz_reader.hpp"

using namespace tavrell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::fuzz_reader(
        data, size, [](FitterProgram& p, const std::string& path) { p.filereader_CFX(path); },
        {[](FitterProgram& p) { p.process_data_CFX("30"); },
         [](FitterProgram& p) {
             // A second file of the same plate continues the time axis.
             p.process_data_CFX("30");
             p.process_data_CFX("45");
         }});
    return 0;
}
