// The Netpbm header and sample reader on fuzzed bytes.
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 2 && data[1] == 'P') fuzzreader::readAll(data, size);  // Netpbm only: "P" after the flags
    return 0;
}
