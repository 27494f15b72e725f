// The tool's in-memory image: interleaved samples of one to four channels,
// 8 or 16 bits each. Images are capped at kMaxImageBytes of samples so that
// no size product can overflow and no file can make the tool allocate
// without bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error.h"

namespace imageio {

// Width x height x channels x bytes per sample, for every image the tool
// reads, makes or writes.
constexpr int64_t kMaxImageBytes = int64_t{1} << 30;
constexpr const char* kMaxImageText = "1 GiB";

struct Raster {
    int32_t width = 0;
    int32_t height = 0;
    int channels = 0;                 // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    int depth = 8;                    // bits per sample: 8 or 16
    uint32_t maxval = 255;            // largest sample value the file format declared
    std::vector<uint8_t> samples8;    // used when depth is 8
    std::vector<uint16_t> samples16;  // used when depth is 16

    size_t sampleCount() const {
        return static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
    }
};

// Empty for acceptable dimensions, else the reason they are refused.
std::string checkDimensions(int64_t width, int64_t height, int channels, int depth);

// A raster of the given shape with zeroed samples; throws on a refused shape.
Raster makeRaster(int32_t width, int32_t height, int channels, int depth, const std::string& fileForErrors);

const char* channelName(int channels);

}  // namespace imageio
