// Names of the statuses the library and the family services return.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// "QIP_E_EXPAND_ARG (0x800006A3: ...)"; an unknown status by its value.
std::string describeStatus(int32_t status);

}  // namespace cli
