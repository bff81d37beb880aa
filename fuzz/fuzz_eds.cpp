// The run-file reader on an arbitrary zip (in the parts form of fuzz_support.hpp, so that
// mutations reach the entries): it reads the file or refuses it with a message, and every well
// it reads has a reading in every cycle.
#include <string>

#include "engine/readers/eds.hpp"
#include "fuzz/contract.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrell;
    using namespace tavrell::fuzz;
    std::string fault;
    Outcome read = run([&] {
        EdsPlate plate = read_eds(workbook_file(data, size));
        for (const auto& [well, readings] : plate.wells)
            if (readings.size() != plate.cycles.size())
                fault = "the well " + well + " does not have a reading in every cycle";
    });
    check(read.fault.empty() ? fault : read.fault);
    return 0;
}
