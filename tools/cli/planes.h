// Runs one library operation on a raster: its interleaved pixels (1 to 4
// channels) are bound to one source image with qimg_image_assignExternal and
// the colour library's image-level call runs on them; no channel is split
// out. Only the public API is used.
#pragma once

#include <zempelc/zempelc_colour.h>

#include <memory>
#include <string>

#include "imageio/raster.h"

namespace cli {

enum class Operation { Expand, Transpose, Sample, Average };

struct OperationRequest {
    Operation operation = Operation::Expand;
    int32_t a = 1;        // x factor (ignored by Transpose)
    int32_t b = 1;        // y factor
    int32_t offsetX = 0;  // the source image's offset
    int32_t offsetY = 0;
};

// The destination as the library left it.
struct Geometry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    qmath_xformLinear imageFromClient{1, 0, 0, 1, 0, 0};
};

const char* operationName(Operation operation);
// The exported function that serves the operation at this depth.
const char* libraryFunction(Operation operation, int depth);

class PlaneRun {
public:
    // Checks the raster and the factors against what the operation and the
    // size limit allow and binds the source image.
    PlaneRun(const imageio::Raster& input, const OperationRequest& request, const std::string& file);
    ~PlaneRun();
    PlaneRun(const PlaneRun&) = delete;
    PlaneRun& operator=(const PlaneRun&) = delete;

    // One image-level call. The first run gives the unbound
    // destinations their buffers; later runs write into those buffers again.
    // An empty result is refused.
    void run();
    Geometry geometry() const;
    imageio::Raster gather() const;
    // Bytes of the source and the destination, for throughput figures.
    int64_t bytesTouched() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The usual single run: the destination raster and its geometry.
imageio::Raster applyOperation(const imageio::Raster& input, const OperationRequest& request, const std::string& file,
                               Geometry* geometry);

// "720x480 at (0,0)" and "[2 0 0 2 0 0]", as the tool prints them, with
// the given number of significant digits.
std::string formatPlacement(const Geometry& g);
std::string formatTransform(const qmath_xformLinear& m, int digits = 6);

}  // namespace cli
