#include "engine/core_program.hpp"

namespace tavrell {

// Not built yet.
void FitterProgram::curve_analysis() { throw Failure("This function is not available yet"); }
void FitterProgram::single_fitting(const std::string&) { throw Failure("This function is not available yet"); }
void FitterProgram::double_fitting() { throw Failure("This function is not available yet"); }

}  // namespace tavrell
