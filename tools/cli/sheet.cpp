// The demo's contact sheet: results side by side in a grid, each cropped to
// one cell from its top-left corner and labelled with a 3 x 5 pixel font
// drawn at twice its size. 16-bit grey results show their high byte.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "demo.h"

namespace cli {

using imageio::Raster;

namespace {

// Lays out labelled tiles in a grid and paints them into one 8-bit RGB raster. makeContactSheet
// first measures each grid row, which fixes the sheet's height, then allocates and fills the
// background, and last draws each label and its tile. Both drawing helpers write through setPixel,
// which does the clipping, so they need no bounds checks on the sheet.
constexpr int kScale = 2;
// Gives 16 pixels: 10 for the scaled glyph and 6 spare. The label is drawn 2 pixels down, which
// leaves 4 between it and the tile.
constexpr int kLabelHeight = 5 * kScale + 6;
constexpr int kGap = 8;
constexpr uint8_t kBackground = 96;

// Rows of three pixels, top row first; letters are drawn in one case.
const char* glyph(char c) {
    // rows holds 15 characters, five rows of three, read as rows[gy * 3 + gx]; a shorter string
    // would make drawLabel read past its end.
    struct Glyph {
        char c;
        const char* rows;
    };
    static const Glyph kGlyphs[] = {
        {'a', "010101111101101"}, {'b', "110101110101110"}, {'c', "011100100100011"}, {'d', "110101101101110"},
        {'e', "111100110100111"}, {'f', "111100110100100"}, {'g', "011100101101011"}, {'h', "101101111101101"},
        {'i', "111010010010111"}, {'j', "001001001101010"}, {'k', "101101110101101"}, {'l', "100100100100111"},
        {'m', "101111111101101"}, {'n', "110101101101101"}, {'o', "010101101101010"}, {'p', "110101110100100"},
        {'q', "010101101110011"}, {'r', "110101110101101"}, {'s', "011100010001110"}, {'t', "111010010010010"},
        {'u', "101101101101111"}, {'v', "101101101101010"}, {'w', "101101111111101"}, {'x', "101101010101101"},
        {'y', "101101010010010"}, {'z', "111001010100111"}, {'0', "111101101101111"}, {'1', "010110010010111"},
        {'2', "110001010100111"}, {'3', "110001010001110"}, {'4', "101101111001001"}, {'5', "111100110001110"},
        {'6', "011100111101111"}, {'7', "111001010010010"}, {'8', "111101111101111"}, {'9', "111101111001110"},
        {'(', "001010010010001"}, {')', "100010010010100"}, {',', "000000000010100"}, {'-', "000000111000000"},
    };
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char may hold.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Glyph& g : kGlyphs)
        if (g.c == lower) return g.rows;
    // A space or a character without a glyph draws nothing but still takes up its place in the
    // label.
    return "000000000000000";
}

// Expects three 8-bit channels. Points outside the sheet are dropped, so text that runs past the
// edge is cut off instead of writing out of bounds.
void setPixel(Raster& sheet, int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= sheet.width || y >= sheet.height) return;
    uint8_t* p = sheet.samples8.data() + (static_cast<size_t>(y) * static_cast<size_t>(sheet.width) + x) * 3;
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

// Each character advances 8 pixels: three font columns and an empty one, doubled. The loop over s
// fills a 2 x 2 square for each set dot, s % 2 being the column and s / 2 the row within it.
void drawLabel(Raster& sheet, int64_t x0, int64_t y0, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char* rows = glyph(text[i]);
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 3; ++gx)
                if (rows[gy * 3 + gx] == '1')
                    for (int s = 0; s < kScale * kScale; ++s)
                        setPixel(sheet, x0 + static_cast<int64_t>(i) * 4 * kScale + int64_t{gx} * kScale + s % kScale,
                                 y0 + int64_t{gy} * kScale + s / kScale, 255, 255, 255);
    }
}

void drawTile(Raster& sheet, int64_t x0, int64_t y0, const Raster& tile, int32_t cellWidth, int32_t cellHeight) {
    const int32_t w = std::min(tile.width, cellWidth), h = std::min(tile.height, cellHeight);
    const size_t channels = static_cast<size_t>(tile.channels);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Steps by the tile's full width, not the cropped w, so that rows still start in the
            // right place when the tile is wider than its cell.
            const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(tile.width) + x) * channels;
            uint8_t v[4] = {0, 0, 0, 255};
            // A 16-bit sample keeps its high byte, 0xABCD becoming 0xAB. v has room for four
            // channels at most.
            for (size_t c = 0; c < channels; ++c)
                v[c] = tile.depth == 8 ? tile.samples8[i + c] : static_cast<uint8_t>(tile.samples16[i + c] >> 8);
            // One or two channels are grey, repeated into red, green and blue; alpha is read but
            // not blended.
            if (channels <= 2)
                setPixel(sheet, x0 + x, y0 + y, v[0], v[0], v[0]);
            else
                setPixel(sheet, x0 + x, y0 + y, v[0], v[1], v[2]);
        }
    }
}

}  // namespace

// columns must be at least 1, as it is a divisor, and the raster pointers must be valid. With no
// tiles there are no rows, and the sheet is a strip one gap high.
Raster makeContactSheet(const std::vector<SheetTile>& tiles, int columns, int32_t cellWidth, int32_t cellHeight) {
    // Each row is as high as its highest tile, up to cellHeight.
    const size_t rows = (tiles.size() + static_cast<size_t>(columns) - 1) / static_cast<size_t>(columns);
    // One entry more than there are rows: the first is the top margin and the last ends up as the
    // sheet's height. With one row of tiles 100 high the entries are 8 and 8 + 16 + 100 + 8 = 132.
    std::vector<int64_t> rowTop(rows + 1, kGap);
    for (size_t r = 0; r < rows; ++r) {
        int32_t h = 0;
        for (size_t t = r * columns; t < std::min(tiles.size(), (r + 1) * columns); ++t)
            h = std::max(h, std::min(tiles[t].raster->height, cellHeight));
        rowTop[r + 1] = rowTop[r] + kLabelHeight + h + kGap;
    }
    // Kept in 64 bits until checkDimensions has accepted it, because makeRaster takes 32-bit
    // sizes. Three columns of 200 give 3 * 208 + 8 = 632.
    const int64_t width = columns * (int64_t{cellWidth} + kGap) + kGap;
    const std::string refused = imageio::checkDimensions(width, rowTop[rows], 3, 8);
    if (!refused.empty()) throw imageio::fileError("contact sheet", refused);
    Raster sheet = imageio::makeRaster(static_cast<int32_t>(width), static_cast<int32_t>(rowTop[rows]), 3, 8,
                                       "contact sheet");
    std::fill(sheet.samples8.begin(), sheet.samples8.end(), kBackground);
    for (size_t t = 0; t < tiles.size(); ++t) {
        // With three columns of 200, tile 4 falls in column 1 of row 1, so x0 is 8 + 208 = 216.
        const int64_t x0 = kGap + static_cast<int64_t>(t % columns) * (cellWidth + kGap);
        const int64_t y0 = rowTop[t / columns];
        drawLabel(sheet, x0, y0 + 2, tiles[t].label);
        drawTile(sheet, x0, y0 + kLabelHeight, *tiles[t].raster, cellWidth, cellHeight);
    }
    return sheet;
}

}  // namespace cli
