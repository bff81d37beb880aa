// The analysis-file reader on arbitrary text. A refused text leaves the analysis unchanged;
// an accepted one is written and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_reader.hpp"
#include "storage/analysis_file.hpp"

using namespace tavrell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    FitterProgram program;
    const AnalysisState fresh = program.state();
    if (fuzz::refused([&] { read_analysis_text(text, program.state()); })) {
        fuzz::expect_unchanged(fresh, program, "the analysis file");
        return 0;
    }
    std::string written = analysis_text(program.state());
    AnalysisState reread;
    if (fuzz::refused([&] { read_analysis_text(written, reread); }))
        fuzz::fault("an analysis written by the program is refused when read back");
    if (analysis_text(reread) != written)
        fuzz::fault("an analysis read back from its own file differs");
    return 0;
}
