// The status table: every negative status the library or the family
// stand-in documents, with its meaning.
#include "status.h"

#include <zempelc/zempelc.h>

#include <cstdio>

namespace cli {

namespace {

// Turns a numeric status into text for messages. describeStatus formats the value in hexadecimal,
// then walks the table for its name and meaning; a value not listed is still reported by number,
// so no status is lost.
struct StatusName {
    int32_t value;
    const char* name;
    const char* meaning;
};

// Searched from the top, and the first match wins, so two entries sharing a value would leave the
// later one unreachable.
const StatusName kStatuses[] = {
    {QIP_E_UNBOUND, "QIP_E_UNBOUND", "the source image is not bound"},
    {QIP_E_TRANSPOSE_OVERLAP, "QIP_E_TRANSPOSE_OVERLAP", "source and destination pixels would meet"},
    {QIP_E_TRANSPOSE_ARG, "QIP_E_TRANSPOSE_ARG", "pixels not 1 byte, or geometry beyond 32 bits"},
    {QIP_E_EXPAND_ARG, "QIP_E_EXPAND_ARG", "a factor below 1, a wrong pixel size or geometry beyond 32 bits"},
    {QIP_E_SAMPLE_ARG, "QIP_E_SAMPLE_ARG", "a step below 1, a wrong pixel size or geometry beyond 32 bits"},
    {QIP_E_SPATIALAVG_ARG, "QIP_E_SPATIALAVG_ARG", "a factor below 1, a wrong pixel size or geometry beyond 32 bits"},
    {QIP_E_NO_ACCEL, "QIP_E_NO_ACCEL", "no accelerated kernel"},
    {QFAM_E_ARG, "QFAM_E_ARG", "a null pointer or a bad argument"},
    {QFAM_E_UNBOUND, "QFAM_E_UNBOUND", "the image has no pixels"},
    {QFAM_E_NOMEM, "QFAM_E_NOMEM", "an allocation failed or is too large"},
    {QFAM_E_OVERLAP, "QFAM_E_OVERLAP", "two windows' pixels share memory"},
    {QFAM_E_PELSIZE, "QFAM_E_PELSIZE", "a pixel size the service does not handle"},
    {QFAM_E_RANGE, "QFAM_E_RANGE", "a coordinate sum leaves the 32-bit range"},
};

}  // namespace

std::string describeStatus(int32_t status) {
    char hex[16];
    // The cast shows the two's complement bits of a negative status: -1 prints as 0xFFFFFFFF. That
    // is always ten characters plus the terminator, which fits the 16-byte buffer.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
    for (const StatusName& s : kStatuses)
        if (s.value == status) return std::string(s.name) + " (" + hex + ": " + s.meaning + ")";
    return std::string("status ") + hex;
}

}  // namespace cli
