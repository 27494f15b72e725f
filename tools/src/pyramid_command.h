// The pyramid command of the zempelc tool.
#pragma once

#include <string>
#include <vector>

namespace cli {

extern const char kPyramidHelp[];
int runPyramid(const std::vector<std::string>& args);

}  // namespace cli
