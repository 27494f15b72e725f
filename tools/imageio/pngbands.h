// PNG image data compressed on several threads. Rows are filtered as libpng
// filters them (the filter of a row depends only on it and the row above)
// and cut into bands; each band is deflated on its own, primed with the
// last 32 KiB of filtered bytes before it as its dictionary and ended by a
// sync flush (the last one by the stream's end), so the bands joined in
// order are one zlib stream, whose Adler-32 is combined from the bands'.
// A few bands are in flight at once: memory follows the band size and the
// thread count, not the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace imageio {

struct PngBandSettings {
    int64_t rowBytes = 0;   // samples of a row, without the filter byte
    int32_t height = 0;     // rows of the image
    int bytesPerPixel = 1;  // libpng's bpp, the distance of the left neighbour
    int filters = 0;        // the set of filters libpng would try (kPngFilter... bits)
    int level = -1;         // zlib level, -1 for zlib's default
    int strategy = 0;       // zlib strategy
    int threads = 2;        // 0 for one per hardware thread
    int64_t bandBytes = int64_t{1} << 20;
};

class PngBandCompressor {
public:
    // `sink` takes the zlib stream in pieces, in order; each piece is the
    // data of one IDAT chunk. It is called on the caller's thread only.
    PngBandCompressor(const PngBandSettings& settings, std::function<void(const uint8_t*, size_t)> sink);
    ~PngBandCompressor();
    PngBandCompressor(const PngBandCompressor&) = delete;
    PngBandCompressor& operator=(const PngBandCompressor&) = delete;

    void addRows(const uint8_t* rows, int32_t count);
    // After the last row: hands the rest of the stream to the sink. Throws
    // when the rows were not all given.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace imageio
