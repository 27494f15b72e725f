// The tool's file readers on fuzzed bytes, with the tool's own limits: the
// first byte chooses how rows are read (bit 0: keep palette indices and low
// depths as stored), the rest is the file. Every row (of the page given,
// for formats of pages) is read, a band at a time, up to a budget of
// samples so that a small file that legitimately inflates to a huge image
// does not stall the campaign; refusals (imageio::Error) are the readers'
// answers, anything else is a finding.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "imageio/formats.h"

namespace fuzzreader {

constexpr int64_t kSampleBudget = int64_t{32} << 20;
constexpr int64_t kBandBytes = int64_t{1} << 20;

inline void readAll(const uint8_t* data, size_t size, int32_t page = 0) {
    if (size < 1) return;
    imageio::ReadOptions options;
    options.keepStored = (data[0] & 1) != 0;
    options.page = page;
    imageio::Reader bytes(data + 1, size - 1, "fuzz");
    try {
        const std::unique_ptr<imageio::RowReader> rows = imageio::openRowReader(bytes, options);
        const imageio::ImageInfo& info = rows->info();
        const int64_t rowBytes = info.rowBytes();
        if (rowBytes <= 0 || info.height <= 0) {
            rows->finish();
            return;
        }
        rows->checkAvailable();
        const int64_t bandRows = std::max<int64_t>(1, kBandBytes / rowBytes);
        // Not zero-filled, like the rows a reader fills as the bytes arrive.
        const std::unique_ptr<uint8_t[]> band(new uint8_t[static_cast<size_t>(rowBytes * bandRows)]);
        int64_t done = 0;
        while (done < info.height && done * rowBytes < kSampleBudget) {
            const int32_t count = static_cast<int32_t>(std::min<int64_t>(bandRows, info.height - done));
            rows->readRows(band.get(), count);
            done += count;
        }
        if (done == info.height) rows->finish();
    } catch (const imageio::Error&) {}
}

}  // namespace fuzzreader
