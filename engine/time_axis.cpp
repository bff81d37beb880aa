#include "engine/core_program.hpp"

namespace tavrell {

// Not built yet.
void FitterProgram::process_data_CFX(const std::string&) { throw Failure("This function is not available yet"); }
void FitterProgram::process_data_AriaMx(const std::string&) { throw Failure("This function is not available yet"); }
void FitterProgram::process_data_QS(const std::vector<std::vector<std::string>>&) { throw Failure("This function is not available yet"); }

}  // namespace tavrell
