// WebP files through libwebp when the build found it, written whole from
// 8-bit pixels (pyramid tiles): lossy at a quality from 1 to 100, or
// lossless. Grey is stored as RGB and grey+alpha as RGBA, WebP having no
// grey. Without libwebp every call refuses with a message saying WebP
// support was not built in.
#pragma once

#include <cstdint>
#include <string>

namespace imageio {

bool webpSupported();
// "libwebp 1.2.4", or "no WebP support".
std::string webpDescription();

struct WebpSettings {
    int quality = 90;  // 1 to 100; with lossless, the effort spent on compression
    bool lossless = false;
};

// Writes `path` from `channels` (1 to 4) interleaved 8-bit samples a pixel.
// Lossless files keep every sample, those under transparent pixels too;
// lossy files keep alpha exactly and the colour approximately. Throws
// naming the file.
void writeWebpFile(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height, int channels,
                   const WebpSettings& settings);

}  // namespace imageio
