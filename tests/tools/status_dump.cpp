// Prints the tool's status table, one status a line: NAME, value in hex, and
// the message the tool gives for it, separated by tabs.
#include <cstdio>

#include "cli/status.h"

int main() {
    for (const cli::StatusName& s : cli::knownStatuses())
        std::printf("%s\t0x%08X\t%s\n", s.name, static_cast<unsigned>(s.value), cli::describeStatus(s.value).c_str());
    return 0;
}
