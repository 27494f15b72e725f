// `zempelc demo`: a test chart made in memory, every operation on it with a
// few factor pairs, each result and a contact sheet written to a directory,
// and a table of the geometry and speed of each call.
#pragma once

#include <string>

#include <vector>

#include "imageio/raster.h"

namespace cli {

// runs 0 times each call over about 25 ms (at least 3 runs); another value
// times exactly that many runs.
int runDemo(const std::string& directory, int runs);

// The 8-bit RGB chart (fine lines, checkerboards, rings, ramps, gradients,
// a zone plate) and its 16-bit grey counterpart.
imageio::Raster makeChart(int32_t width, int32_t height);
imageio::Raster makeChart16(const imageio::Raster& chart);

// A sheet of tiles in a grid, each a result cropped to cellWidth x
// cellHeight from its top-left corner, with its label above it; each row
// of the grid is as high as its highest tile.
struct SheetTile {
    const imageio::Raster* raster;
    std::string label;
};
imageio::Raster makeContactSheet(const std::vector<SheetTile>& tiles, int columns, int32_t cellWidth,
                                 int32_t cellHeight);

}  // namespace cli
