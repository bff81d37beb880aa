// The AriaMx reader and its processing with a fixed cycle length, on an arbitrary workbook.
#include "fuzz/fuzz_reader.hpp"

using namespace tavrell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::fuzz_reader(
        data, size, [](FitterProgram& p, const std::string& path) { p.filereader_AriaMx(path); },
        {[](FitterProgram& p) { p.process_data_AriaMx("30"); },
         [](FitterProgram& p) {
             p.process_data_AriaMx("30");
             p.process_data_AriaMx("45");
         }});
    return 0;
}
