// What the result of an operation is stored as: the row layout, and for PNG
// to PNG the stored form and the chunks carried along. Palette indices and
// 1/2/4-bit grey stay as they were; pHYs is scaled by the factors (and
// dropped when the scaled density is not a valid one), and transparency and
// sBIT are kept only where the colour type and depth stay. From JPEG to
// JPEG the ICC profile and XMP are carried as they are and the JFIF
// density is scaled like pHYs; between PNG and JPEG the ICC profile (iCCP)
// is carried; EXIF (APP1, eXIf) goes between every two of PNG and JPEG,
// its sizes, resolution and thumbnail made true of the result. TIFF to TIFF keeps the palette, resolution (scaled the
// same way), ICC profile and text tags; between PNG and TIFF the density goes across; the ICC profile goes between
// every two of PNG, JPEG and TIFF.
#include "output_shape.h"

#include "imageio/exif.h"

#include <cmath>
#include <utility>

namespace cli {

namespace {

// Pixels per unit divided (or multiplied) by a factor, rounded; false when
// the result is not a valid pHYs value.
bool scaleDensity(uint32_t* v, int64_t multiply, int64_t divide, int64_t largest) {
    const int64_t scaled = (int64_t{*v} * multiply + divide / 2) / divide;
    if (scaled < 1 || scaled > largest) return false;
    *v = static_cast<uint32_t>(scaled);
    return true;
}

// Pixels per unit in x and y after the operation; false when either is not
// a valid density of at most `largest`.
bool scaleDensities(uint32_t* x, uint32_t* y, const OperationRequest& q, int64_t largest) {
    switch (q.operation) {
        case Operation::Expand: return scaleDensity(x, q.a, 1, largest) && scaleDensity(y, q.b, 1, largest);
        case Operation::Transpose: std::swap(*x, *y); return true;
        case Operation::Sample:
        case Operation::Average: return scaleDensity(x, 1, q.a, largest) && scaleDensity(y, 1, q.b, largest);
    }
    return false;
}

// EXIF's sizes, resolution and thumbnail made true of the result; dropped
// when it is not TIFF-structured.
void fitExif(const OperationRequest& q, const imageio::OutputShape& s, std::vector<uint8_t>* exif) {
    if (exif->empty()) return;
    imageio::ExifChange c;
    c.width = s.width;
    c.height = s.height;
    const bool expand = q.operation == Operation::Expand, transpose = q.operation == Operation::Transpose;
    if (!transpose) (expand ? c.xTimes : c.xOver) = q.a;
    if (!transpose) (expand ? c.yTimes : c.yOver) = q.b;
    c.exchange = transpose;
    c.keepThumbnail = !transpose && q.a == q.b;
    if (!imageio::fitExif(exif, c)) exif->clear();
}

void carryJpegMetadata(const imageio::ImageInfo& in, const OperationRequest& q, imageio::OutputShape* s) {
    if (in.format == imageio::FileFormat::Png && in.metadata.hasIccp) s->jpeg.icc = in.metadata.iccp;
    if (in.format == imageio::FileFormat::Png) {
        s->jpeg.exif = in.metadata.exif;
        fitExif(q, *s, &s->jpeg.exif);
    }
    if (in.format == imageio::FileFormat::Tiff) s->jpeg.icc = in.tiff.icc;
    if (in.format != imageio::FileFormat::Jpeg) return;
    s->jpeg = in.jpeg;
    fitExif(q, *s, &s->jpeg.exif);
    uint32_t x = in.jpeg.densityX, y = in.jpeg.densityY;
    s->jpeg.hasDensity = in.jpeg.hasDensity && scaleDensities(&x, &y, q, 0xFFFF);
    s->jpeg.densityX = static_cast<uint16_t>(x);
    s->jpeg.densityY = static_cast<uint16_t>(y);
}

// Densities (pixels per unit) after the operation: multiplied by expand's
// factors, divided by sample's and average's, exchanged by transpose.
void scaleDensities(const OperationRequest& q, double* x, double* y) {
    switch (q.operation) {
        case Operation::Expand:
            *x *= q.a;
            *y *= q.b;
            break;
        case Operation::Transpose: std::swap(*x, *y); break;
        case Operation::Sample:
        case Operation::Average:
            *x /= q.a;
            *y /= q.b;
            break;
    }
}

// A TIFF resolution from densities, dropped when a float cannot hold them
// or they round to nothing.
void setResolution(double x, double y, int unit, imageio::TiffMetadata* m) {
    m->xResolution = static_cast<float>(x);
    m->yResolution = static_cast<float>(y);
    m->resolutionUnit = unit;
    m->hasResolution = m->xResolution > 0 && m->yResolution > 0 && std::isfinite(m->xResolution) &&
                       std::isfinite(m->yResolution);
}

// TIFF output. From TIFF: the palette (as read, kept when indices are),
// resolution scaled like pHYs, the ICC profile, the alpha's kind and the
// text tags. From PNG: pHYs in pixels per metre as a resolution per
// centimetre, and the iCCP profile.
void tiffShape(const imageio::ImageInfo& in, const OperationRequest& q, imageio::OutputShape* s) {
    imageio::TiffMetadata m;
    if (in.format == imageio::FileFormat::Png) {
        if (in.metadata.hasPhys && in.metadata.physUnit == 1) {
            double x = in.metadata.physX / 100.0, y = in.metadata.physY / 100.0;
            scaleDensities(q, &x, &y);
            setResolution(x, y, 3, &m);
        }
        if (in.metadata.hasIccp) m.icc = in.metadata.iccp;
    } else if (in.format == imageio::FileFormat::Jpeg) {
        m.icc = in.jpeg.icc;
    } else if (in.format == imageio::FileFormat::Tiff) {
        s->palette = in.palette && in.channels == 1;
        if (s->palette) s->metadata.palette = in.metadata.palette;
        m = in.tiff;
        if (!s->palette) m.colormap.clear();
        m.pages.clear();
        double x = m.xResolution, y = m.yResolution;
        scaleDensities(q, &x, &y);
        if (m.hasResolution) setResolution(x, y, m.resolutionUnit, &m);
    }
    s->tiff = std::move(m);
}

// PNG output from TIFF: a resolution per inch or centimetre as pHYs in
// pixels per metre.
void pngFromTiff(const imageio::ImageInfo& in, const OperationRequest& q, imageio::OutputShape* s) {
    const imageio::TiffMetadata& t = in.tiff;
    if (!t.hasResolution || (t.resolutionUnit != 2 && t.resolutionUnit != 3)) return;
    const double perMetre = t.resolutionUnit == 3 ? 100.0 : 1 / 0.0254;
    double x = t.xResolution * perMetre, y = t.yResolution * perMetre;
    scaleDensities(q, &x, &y);
    if (!(x >= 0.5 && x < 0x7FFFFFFF && y >= 0.5 && y < 0x7FFFFFFF)) return;
    s->metadata.hasPhys = true;
    s->metadata.physUnit = 1;
    s->metadata.physX = static_cast<uint32_t>(std::lround(x));
    s->metadata.physY = static_cast<uint32_t>(std::lround(y));
}

}  // namespace

imageio::OutputShape outputShapeFor(const imageio::ImageInfo& in, const OperationRequest& q, const Geometry& g,
                                    imageio::FileFormat format) {
    imageio::OutputShape s;
    s.width = g.width;
    s.height = g.height;
    s.channels = in.channels;
    s.sampleBytes = in.sampleBytes;
    s.maxval = in.maxval;
    s.bitDepth = 8 * in.sampleBytes;
    if (format == imageio::FileFormat::Jpeg) carryJpegMetadata(in, q, &s);
    const std::vector<uint8_t>* icc = in.format == imageio::FileFormat::Jpeg   ? &in.jpeg.icc
                                      : in.format == imageio::FileFormat::Tiff ? &in.tiff.icc
                                                                               : nullptr;
    if (format == imageio::FileFormat::Png && icc && !icc->empty()) {
        s.metadata.hasIccp = true;
        s.metadata.iccpName = "ICC profile";
        s.metadata.iccp = *icc;
    }
    if (format == imageio::FileFormat::Tiff) {
        tiffShape(in, q, &s);
        return s;
    }
    if (format == imageio::FileFormat::Png && in.format == imageio::FileFormat::Tiff) pngFromTiff(in, q, &s);
    if (format == imageio::FileFormat::Png && in.format == imageio::FileFormat::Jpeg) {
        s.metadata.exif = in.jpeg.exif;
        fitExif(q, s, &s.metadata.exif);
    }
    if (format != imageio::FileFormat::Png || in.format != imageio::FileFormat::Png) return s;
    s.palette = in.palette;
    if (in.palette || (in.bitDepth < 8 && in.channels == 1 && in.maxval < 255)) s.bitDepth = in.bitDepth;
    imageio::PngMetadata m = in.metadata;
    const int outType = s.palette ? 3 : (s.channels == 1 ? 0 : s.channels == 2 ? 4 : s.channels == 3 ? 2 : 6);
    if (outType != in.colourType || s.bitDepth != in.bitDepth) {
        // Rows were expanded: transparency became alpha, and significant
        // bits no longer describe the samples.
        m.hasSbit = false;
        m.paletteAlpha.clear();
        m.hasTransparentColour = false;
    }
    if (!s.palette) m.palette.clear();
    m.hasPhys = m.hasPhys && scaleDensities(&m.physX, &m.physY, q, 0x7FFFFFFF);
    fitExif(q, s, &m.exif);
    s.metadata = std::move(m);
    return s;
}

}  // namespace cli
