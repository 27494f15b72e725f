// The tool's commands, one file each: each has its help text and its run
// function over the arguments after its name.
#pragma once

#include <string>
#include <vector>

#include "planes.h"

namespace cli {

using CommandArgs = std::vector<std::string>;

extern const char kExpandHelp[];
extern const char kTransposeHelp[];
extern const char kSampleHelp[];
extern const char kAverageHelp[];
extern const char kInfoHelp[];
extern const char kPyramidHelp[];
extern const char kDemoHelp[];

// expand, transpose, sample and average on files (operation_command.cpp).
int runOperationCommand(Operation operation, const std::string& command, const CommandArgs& args);
int runInfoCommand(const CommandArgs& args);
int runPyramidCommand(const CommandArgs& args);
int runDemoCommand(const CommandArgs& args);

}  // namespace cli
