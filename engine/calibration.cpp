#include "engine/core_program.hpp"

namespace tavrell {

// Not built yet.
void FitterProgram::calib_calc() { throw Failure("This function is not available yet"); }

}  // namespace tavrell
