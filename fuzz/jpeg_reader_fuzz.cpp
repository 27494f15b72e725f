// The JPEG reader on fuzzed bytes, with the tool's limits applied.
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 2 && data[1] == 0xFF) fuzzreader::readAll(data, size);  // JPEG only: its signature after the flags
    return 0;
}
