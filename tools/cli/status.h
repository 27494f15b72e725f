// Names of the statuses the library and the family services return. The
// public headers alone say what each one means: the build takes each
// status's meaning from the \brief line above its #define there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct StatusName {
    int32_t value;
    const char* name;
};

// Every status the tool names, in the headers' order.
std::vector<StatusName> knownStatuses();

// "QIP_E_EXPAND_ARG (0x800006A3: Expand was given a factor below 1, ...)";
// an unknown status by its value.
std::string describeStatus(int32_t status);

}  // namespace cli
