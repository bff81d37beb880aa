#include "engine/core_program.hpp"

namespace tavrell {

// Not built yet.
void FitterProgram::export_to_Excel(const std::string&) const { throw Failure("This function is not available yet"); }

}  // namespace tavrell
