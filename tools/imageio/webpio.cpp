// WebP writing with libwebp's advanced interface, which says why an
// encoding failed and keeps the colour under transparent pixels when told.
#include "webpio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef ZEMPELC_CLI_HAVE_WEBP
#  include <webp/encode.h>
#endif

#include "error.h"
#include "rowio.h"

namespace imageio {

#ifndef ZEMPELC_CLI_HAVE_WEBP

bool webpSupported() { return false; }
std::string webpDescription() { return "no WebP support"; }

void writeWebpFile(const std::string& path, const uint8_t*, int32_t, int32_t, int, const WebpSettings&) {
    throw fileError(path, "WebP support was not built in");
}

#else

bool webpSupported() { return true; }

// libwebp packs its version one byte per part, so 0x010204 is split into 1, 2 and 4.
std::string webpDescription() {
    const int v = WebPGetEncoderVersion();
    return "libwebp " + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

namespace {

// Serves both the import and the encoder, since each leaves its reason in picture.error_code.
// Codes without a case of their own, such as a setting out of range, get the general message.
const char* encodingError(WebPEncodingError e) {
    switch (e) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "the tile's size is beyond WebP's 16383 x 16383";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "the encoded tile is too large";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be larger than 4 GiB";
        default: return "libwebp failed";
    }
}

// The picture and the encoded bytes, freed with the object.
struct Encoding {
    WebPPicture picture{};
    WebPMemoryWriter memory{};
    // With the picture zeroed and the writer initialised here, the destructor can run at any exit,
    // even a throw before the picture is set up.
    Encoding() { WebPMemoryWriterInit(&memory); }
    ~Encoding() {
        WebPPictureFree(&picture);
        WebPMemoryWriterClear(&memory);
    }
    // The destructor frees buffers held by raw pointers, so a copy would free them twice.
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;
};

}  // namespace

void writeWebpFile(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height, int channels,
                   const WebpSettings& settings) {
    WebPConfig config;
    Encoding e;
    // These calls also fill in defaults, so they come before the fields set below, which they
    // would overwrite.
    if (!WebPConfigInit(&config) || !WebPPictureInit(&e.picture)) throw fileError(path, "libwebp version mismatch");
    config.quality = static_cast<float>(settings.quality);
    config.lossless = settings.lossless ? 1 : 0;
    // Without this the encoder may change the colour of fully transparent pixels to save space.
    config.exact = 1;
    // Set before the import, which stores ARGB or converts to YUV according to it; the conversion
    // to YUV would already lose colour.
    e.picture.use_argb = settings.lossless ? 1 : 0;
    e.picture.width = width;
    e.picture.height = height;
    e.picture.writer = WebPMemoryWrite;
    e.picture.custom_ptr = &e.memory;
    // Grey as RGB, grey+alpha as RGBA.
    std::vector<uint8_t> colour;
    const uint8_t* rgb = pixels;
    const bool alpha = channels == 2 || channels == 4;
    // With 2 channels the pair (200, 128) becomes 200, 200, 200, 128; with 1 channel a lone 200
    // becomes three bytes. Three and four channels are passed on without a copy.
    if (channels <= 2) {
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
        const size_t out = alpha ? 4 : 3;
        colour.resize(n * out);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t g = pixels[i * static_cast<size_t>(channels)];
            colour[i * out] = colour[i * out + 1] = colour[i * out + 2] = g;
            if (alpha) colour[i * out + 3] = pixels[i * 2 + 1];
        }
        rgb = colour.data();
    }
    const int stride = width * (alpha ? 4 : 3);
    const int imported = alpha ? WebPPictureImportRGBA(&e.picture, rgb, stride)
                               : WebPPictureImportRGB(&e.picture, rgb, stride);
    if (!imported) throw fileError(path, std::string("cannot write WebP: ") + encodingError(e.picture.error_code));
    // The whole file is encoded in memory before the path is opened, so a failed encoding neither
    // creates a file nor truncates an existing one.
    if (!WebPEncode(&config, &e.picture))
        throw fileError(path, std::string("cannot write WebP: ") + encodingError(e.picture.error_code));
    errno = 0;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) throw fileError(path, std::string("cannot create: ") + std::strerror(errno));
    const bool written = std::fwrite(e.memory.mem, 1, e.memory.size, fp) == e.memory.size;
    // fclose stands first so that it runs even after a short write. It flushes the last bytes, so
    // a full disk may show only here, and the partial file is then removed.
    if (std::fclose(fp) != 0 || !written) {
        std::remove(path.c_str());
        throw fileError(path, "write error");
    }
}

#endif

}  // namespace imageio
