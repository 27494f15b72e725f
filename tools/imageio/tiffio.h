// TIFF through libtiff when the build found it. Reads striped and tiled
// files, classic and BigTIFF, 8 and 16 bits per sample, grey, grey+alpha,
// RGB, RGBA (contiguous or separate planes) and 8-bit palette images, with
// every compression the system's libtiff decodes; one page of a multi-page
// file, a strip or a row of tiles decoded at a time. Writes striped or
// tiled files, uncompressed, deflate, LZW, zstd or JPEG, BigTIFF when the
// file may pass 4 GiB, and pyramidal tiled files (the reduced levels as
// SubIFDs of the first page). Without libtiff every call refuses with a
// message saying TIFF support was not built in.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rowio.h"

namespace imageio {

// Bytes of one decoded strip, or of one row of tiles, read or written.
constexpr int64_t kMaxTiffChunkBytes = int64_t{256} << 20;
constexpr const char* kMaxTiffChunkText = "256 MiB";

bool isTiffSignature(const unsigned char* sig, size_t n);
bool tiffSupported();
// "libtiff 4.5.0", or "no TIFF support".
std::string tiffDescription();

std::unique_ptr<RowReader> openTiffReader(Reader& reader, const ReadOptions& options);
// Samples of a shape whose maxval is not the full range of its depth are
// rescaled to it, since TIFF has no maxval.
std::unique_ptr<RowWriter> openTiffWriter(std::FILE* fp, const OutputShape& shape, const std::string& name);

// A pyramidal tiled TIFF of 8-bit samples: the full size as the first
// page and each reduced level as one of its SubIFDs (NewSubfileType
// reduced-resolution), stored as `output` says (its tile size is required).
// Tiles may come in any order, level by level interleaved; edge tiles are
// given at their size inside the image and filled out to the full tile.
// Reduced levels wait, uncompressed, in files `openScratch` makes until
// finish().
class TiffPyramidWriter {
public:
    virtual ~TiffPyramidWriter() = default;
    // `pixels`: `width` x `height` interleaved pixels of tile (column, row) of `level`.
    virtual void writeTile(size_t level, int32_t column, int32_t row, const uint8_t* pixels, int32_t width,
                           int32_t height) = 0;
    virtual void finish() = 0;
};
// `sizes`: each level's width and height, the full size first.
std::unique_ptr<TiffPyramidWriter> openTiffPyramidWriter(std::FILE* fp, const std::string& name,
                                                         const std::vector<std::pair<int32_t, int32_t>>& sizes,
                                                         int channels, const TiffOutput& output,
                                                         const std::function<std::FILE*()>& openScratch);

// Whether a TIFF of these levels (width and height, the full size first) of
// `pixelBytes` bytes a pixel, stored as `output` says, with `metadataBytes`
// of tags, is written as BigTIFF: when asked, or when the file may pass
// 4 GiB (edge tiles filled out, incompressible samples grown as far as the
// codec can grow them, an offset and a byte count for every strip or tile).
bool tiffWantsBigTiff(const TiffOutput& output, const std::vector<std::pair<int32_t, int32_t>>& levels,
                      int64_t pixelBytes, int64_t metadataBytes);

// Empty when TIFF output is built in, else why it cannot be written.
std::string tiffRefusal(const std::string& extension, int channels);

// The compression a name gives (none, deflate, lzw, zstd, jpeg); false for
// an unknown name.
bool tiffCompressionNamed(const std::string& name, TiffCompression* out);

// One line describing a page: size, strips or tiles, compression, bits,
// samples, photometric and planar configuration.
std::string describeTiffPage(const TiffPage& page);

}  // namespace imageio
