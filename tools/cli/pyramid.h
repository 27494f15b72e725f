// Tile pyramids: level 0 is the image, each next level the previous one's
// 2 x 2 block average through the library's window call, with the odd last
// row and column averaged as 1 x 2, 2 x 1 and 1 x 1 blocks so that no pixel
// is dropped. Rows go in at the top and tiles come out as soon as the rows
// they cover are complete, so memory follows the width, never the height.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imageio/rowio.h"

namespace cli {

enum class PyramidLayout {
    DeepZoom,  // NAME.dzi and NAME_files/LEVEL/COL_ROW.EXT, the full size at the highest level
    Zxy,       // Z/X/Y.EXT, Z = 0 the first level one tile holds
    Tiff,      // one pyramidal TIFF, levels down to the first one tile holds, tiles to a TileSink
};

// The tiles' file format: one entry each in pyramid.cpp's table of tile
// encoders.
enum class TileFormat { Png, Webp, Jpeg };

struct PyramidOptions {
    int32_t tileSize = 254;
    int32_t overlap = 1;
    PyramidLayout layout = PyramidLayout::DeepZoom;
    int32_t offsetX = 0;  // image coordinates of the first pixel: they place the block grid
    int32_t offsetY = 0;
    int compression = 6;                      // zlib level of the tiles
    int filter = imageio::kPngFilterUp;       // PNG row filter of the tiles, as the other commands
    TileFormat tileFormat = TileFormat::Png;  // see defaultTileFormat()
    int quality = 90;                         // of lossy tiles, 1 to 100
    bool lossless = false;                    // WebP tiles stored losslessly
    int32_t threads = 1;    // of each averaging call: 1 the single-threaded export, 0 one per hardware thread
    bool padEdges = false;  // tile files of the last column and row padded with zeros to the full tile size
};

// One level's geometry in its own image coordinates.
struct PyramidLevel {
    int32_t x = 0, y = 0;  // first pixel
    int32_t width = 0, height = 0;
};

// Each level from the full size down, halving with the block grid until a
// level is 1 x 1 (Deep Zoom) or one tile holds it (Z/X/Y), or, where an
// offset moved the grid, until a level halves to its own size.
// The tile format a name gives ("png", "webp", "jpeg"); throws a usage error naming
// the formats for an unknown name, and a file error when the format was not
// built in.
TileFormat tileFormatNamed(const std::string& name);

// JPEG for grey and RGB images when the build has it, else PNG (which also
// holds alpha exactly).
TileFormat defaultTileFormat(int channels);

// Refuses (usage error) tiles of a format that cannot hold the image's
// channels: JPEG holds no alpha.
void checkTileFormat(TileFormat format, int channels);

std::vector<PyramidLevel> pyramidLevels(int32_t width, int32_t height, const PyramidOptions& options);

// Where tiles go instead of files: each level's tiles in rows, top to
// bottom, left to right, the levels interleaved as their rows complete.
class TileSink {
public:
    virtual ~TileSink() = default;
    // Level 0 is the full size; `pixels` interleaved, `width` x `height`.
    virtual void tile(size_t level, int32_t column, int32_t row, const uint8_t* pixels, int32_t width,
                      int32_t height) = 0;
};

class PyramidWriter {
public:
    // `channels` interleaved 8-bit samples per pixel (1 to 4). Tiles go to
    // `directory` (created), named after `name` for Deep Zoom.
    PyramidWriter(const std::string& directory, const std::string& name, int32_t width, int32_t height, int channels,
                  const PyramidOptions& options);
    // Tiles to `sink` (which outlives the writer) rather than to files.
    PyramidWriter(TileSink& sink, int32_t width, int32_t height, int channels, const PyramidOptions& options);
    ~PyramidWriter();
    PyramidWriter(const PyramidWriter&) = delete;
    PyramidWriter& operator=(const PyramidWriter&) = delete;

    // The next `rows` rows of the image, `width * channels` bytes each, top to bottom.
    void addRows(const uint8_t* rows, int32_t count);
    // After the last row: writes the descriptor (Deep Zoom) and checks that
    // every row came.
    void finish();

    int64_t tilesWritten() const;
    const std::vector<PyramidLevel>& levels() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace cli
