// The calibration-file reader on arbitrary text. An accepted layout is written and read back
// to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "storage/calibration_file.hpp"

using namespace tavrell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    OrderedMap<Number> layout;
    if (fuzz::refused([&] { layout = read_calibration_text(text); }))
        return 0;
    std::string written = calibration_text(layout);
    OrderedMap<Number> reread;
    if (fuzz::refused([&] { reread = read_calibration_text(written); }))
        fuzz::fault("a layout written by the program is refused when read back");
    if (calibration_text(reread) != written)
        fuzz::fault("a layout read back from its own file differs");
    return 0;
}
