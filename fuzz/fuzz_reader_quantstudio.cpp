// The QuantStudio/StepOne reader and its processing with fixed reading-interval segments,
// on an arbitrary workbook.
#include "fuzz/fuzz_reader.hpp"

using namespace tavrell;

namespace {

// Two segments whose counts add up to the cycles read: the first cycle, then the rest.
void two_segments(FitterProgram& p) {
    auto cycles = p.raw.find("Cycle");
    std::size_t count = cycles == p.raw.end() ? 0 : cycles->second.size();
    std::string rest = std::to_string(count > 0 ? count - 1 : 0);
    p.process_data_QS({{"10", "1"}, {"20", rest}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::fuzz_reader(
        data, size,
        [](FitterProgram& p, const std::string& path) { p.filereader_QuantStudio(path); },
        {[](FitterProgram& p) { p.process_data_QS({{"30"}}); }, two_segments});
    return 0;
}
