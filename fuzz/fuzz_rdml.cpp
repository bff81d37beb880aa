// The RDML reader on arbitrary bytes (plain XML, or a zip): it reads the file, or refuses it
// with a message; every choice it offers gives a plate whose wells fit on its cycles.
#include <stdexcept>
#include <string>

#include "engine/readers/rdml.hpp"
#include "fuzz/contract.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrell;
    using namespace tavrell::fuzz;
    RdmlLimits limits;
    limits.points = 200'000;
    std::string fault;
    Outcome read = run([&] {
        RdmlDocument document =
            read_rdml_bytes(std::string(reinterpret_cast<const char*>(data), size), limits);
        for (const RdmlChoice& choice : rdml_choices(document)) {
            Outcome placed = run([&] {
                RdmlPlate plate = rdml_plate(document, choice);
                for (const auto& [well, readings] : plate.wells)
                    if (readings.empty() || readings.size() > plate.cycles.size())
                        fault = "the well " + well + " does not fit on the plate's cycles";
                rdml_standards(document, choice);
            });
            if (!placed.fault.empty())
                fault = placed.fault;
        }
    });
    check(read.fault.empty() ? fault : read.fault);
    return 0;
}
