#include "engine/core_program.hpp"

namespace tavrell {

// Not built yet.
void FitterProgram::filereader_CFX(const std::string&) { throw Failure("This function is not available yet"); }
void FitterProgram::filereader_AriaMx(const std::string&) { throw Failure("This function is not available yet"); }
void FitterProgram::filereader_QuantStudio(const std::string&) { throw Failure("This function is not available yet"); }

}  // namespace tavrell
