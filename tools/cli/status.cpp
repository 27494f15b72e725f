// The status table: names and values here, meanings generated from the
// public headers at build time (status_meanings.inc).
#include "status.h"

#include <zempelc/zempelc.h>

#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// Turns status codes into readable text by joining two tables on the status name: this one gives
// value and name, the generated one name and meaning. An entry added here needs the same spelling
// there for its meaning to appear.
const StatusName kStatuses[] = {
    {QIP_E_UNBOUND, "QIP_E_UNBOUND"},
    {QIP_E_TRANSPOSE_OVERLAP, "QIP_E_TRANSPOSE_OVERLAP"},
    {QIP_E_TRANSPOSE_ARG, "QIP_E_TRANSPOSE_ARG"},
    {QIP_E_EXPAND_ARG, "QIP_E_EXPAND_ARG"},
    {QIP_E_SAMPLE_ARG, "QIP_E_SAMPLE_ARG"},
    {QIP_E_SPATIALAVG_ARG, "QIP_E_SPATIALAVG_ARG"},
    {QIP_E_NO_ACCEL, "QIP_E_NO_ACCEL"},
    {QFAM_E_ARG, "QFAM_E_ARG"},
    {QFAM_E_UNBOUND, "QFAM_E_UNBOUND"},
    {QFAM_E_NOMEM, "QFAM_E_NOMEM"},
    {QFAM_E_OVERLAP, "QFAM_E_OVERLAP"},
    {QFAM_E_PELSIZE, "QFAM_E_PELSIZE"},
    {QFAM_E_RANGE, "QFAM_E_RANGE"},
};

struct StatusMeaning {
    const char* name;
    const char* meaning;
};

const StatusMeaning kMeanings[] = {
#include "status_meanings.inc"
};

// Null means the generated table has no such name; describeStatus then leaves the meaning out.
const char* meaningOf(const char* name) {
    for (const StatusMeaning& m : kMeanings)
        if (std::strcmp(m.name, name) == 0) return m.meaning;
    return nullptr;
}

}  // namespace

std::vector<StatusName> knownStatuses() { return {std::begin(kStatuses), std::end(kStatuses)}; }

// The hex form is made first because known and unknown codes both show it. The cast prints a
// negative status as its 32-bit pattern, so -1 reads 0xFFFFFFFF.
std::string describeStatus(int32_t status) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
    for (const StatusName& s : kStatuses) {
        if (s.value != status) continue;
        const char* meaning = meaningOf(s.name);
        return std::string(s.name) + " (" + hex + (meaning ? std::string(": ") + meaning : std::string()) + ")";
    }
    return std::string("status ") + hex;
}

}  // namespace cli
