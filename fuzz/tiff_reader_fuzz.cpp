// The TIFF reader on fuzzed bytes (libtiff reading from memory), with the
// tool's limits applied. Beyond the shared flag bit, bit 1 of the first byte
// first lists every page from the headers (as info does), and bits 2-3 choose
// the page read.
#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || (data[1] != 'I' && data[1] != 'M')) return 0;  // TIFF only: its byte order after the flags
    if (data[0] & 2) {
        imageio::ReadOptions options;
        options.keepStored = true;
        options.headerOnly = true;
        imageio::Reader bytes(data + 1, size - 1, "fuzz");
        try {
            (void)imageio::openRowReader(bytes, options);
        } catch (const imageio::Error&) {}
    }
    fuzzreader::readAll(data, size, (data[0] >> 2) & 3);
    return 0;
}
