// The operations on image files in bands of rows, with memory that follows
// the width and the band height, not the image's height. A band holds the
// interleaved pixels as they are read, and the colour library's window call
// runs on it with the image's channels (Expand and Transpose move pixels of
// up to 4 bytes as 1-byte channels; only 16-bit RGB and RGBA, which no
// colour call takes there, are cut into byte planes for the 8-bit calls):
// the band's source rows and the destination rows they feed, as two windows
// at their image coordinates, so the bands together write exactly what one
// image-level call writes. Expand's bands are whole blocks where a block's
// rows fit in the band, else parts of one block's rows; Spatial average's
// are whole block rows (B rows of the source at once, refused beyond
// kMaxBandBytes); Sample keeps only the representative row of each block row
// and steps through them by 1; Transpose, which needs every source row for
// each destination row, puts the planes in a scratch file in strips of
// columns and reads them back strip by strip, one write and one read of
// every sample.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "imageio/rowio.h"
#include "planes.h"

namespace cli {

// The destination's geometry for an image of this shape, as the image-level
// call would give it; throws when the library or the limits refuse it.
Geometry planGeometry(const imageio::ImageInfo& input, const OperationRequest& request, const std::string& file);

struct BandOptions {
    int64_t bandBytes = int64_t{4} << 20;  // aim for bands of about this many bytes
    // Threads of each window-level call: 1 runs the single-threaded export,
    // others zempelc_threads' (0: one per hardware thread).
    int32_t threads = 1;
    // Transpose's scratch file: a new, already removed file.
    std::function<std::FILE*()> openScratch;
    // Called with the fraction done, from 0 to 1.
    std::function<void(double)> progress;
};

// Reads every row of `reader`, writes the result's rows to `writer`.
void streamOperation(imageio::RowReader& reader, const OperationRequest& request, const Geometry& geometry,
                     imageio::RowWriter& writer, const BandOptions& options, const std::string& file);

// Bytes of memory a band may need at least (one block's rows of Spatial
// average) are refused beyond this.
constexpr int64_t kMaxBandBytes = int64_t{1} << 30;
constexpr const char* kMaxBandText = "1 GiB";

}  // namespace cli
