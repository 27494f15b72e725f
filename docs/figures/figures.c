/* Draws the pictures of the guide from real calls: each example runs one
   operation through the public API on small images whose pixel values are
   chosen to show where they come from, and draws the source and destination
   pixel grids as SVG: image coordinates along the edges, block edges as
   thick lines, the pixels written shaded, the pixels read in white, pixels
   no block uses in grey.

   figures DIR writes DIR/expand.svg, transpose.svg, sample.svg,
   spatialavg.svg and transform.svg. */
#include <zempelc/zempelc.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Lengths in SVG units: the side of a pixel cell, the strip left of and above a grid that holds
   the coordinate labels, the title line, and the space between two panels for the arrow. */
enum { CELL = 26, MARGIN = 24, TITLE = 22, GAP = 56 };

/* How a pixel is drawn. */
enum Style { UNUSED, READ, PICKED, WRITTEN, KEPT };

/* Indexed by Style, so the order must match the enum. READ and KEPT share white; drawPanel tells
   them apart by printing a dot instead of a value for KEPT. */
static const char* const kFill[] = {"#e4e4e4", "#ffffff", "#ffe08a", "#bcd7ff", "#ffffff"};

/* One pixel grid: its image rectangle, values, styles and block size. */
typedef struct {
    /* The panel owns nothing: title, values and styles point to the caller's storage, which must
       last until the panel is drawn. */
    const char* title;
    /* (x0, y0) is the image coordinate of the top-left pixel. A width of 0 in a destination panel
       asks runExample for an unbound destination, and runExample then fills in all four numbers. */
    int x0, y0, width, height;
    const unsigned char* values; /* width x height, row by row */
    const unsigned char* styles;
    int blockX, blockY; /* 0: no block edges */
} Panel;

/* The wider of grid and title, counting 8 units per title character. A grid 3 pixels wide needs 24
   + 3 * 26 = 102, but the title "source (a = 2, b = 3)" has 21 characters and needs 168, so 168 is
   returned. */
static int panelWidth(const Panel* p) {
    const int grid = MARGIN + p->width * CELL, title = (int)strlen(p->title) * 8;
    return grid > title ? grid : title;
}

/* Width of a line of notes, in the 11-pixel monospace font. */
static int textWidth(const char* text) { return (int)strlen(text) * 7 + 8; }
static int panelHeight(const Panel* p) { return TITLE + MARGIN + p->height * CELL; }

/* Has to be written first: it defines the arrow marker that later lines refer to by id. The caller
   writes the closing svg tag. */
static void svgBegin(FILE* f, int width, int height) {
    fprintf(f,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
            "font-family=\"DejaVu Sans Mono, monospace\" font-size=\"11\">\n"
            "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" "
            "markerHeight=\"7\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"#444\"/></marker></defs>\n"
            "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n",
            width, height, width, height);
}

/* Division rounding towards minus infinity, for n > 0. C's own division rounds towards zero, which
   would put negative coordinates in the wrong block: -3 / 2 is -1, while floorDiv(-3, 2) is -((3 -
   1) / 2) - 1 = -2. */
static int floorDiv(int v, int n) { return v >= 0 ? v / n : -((-v - 1) / n) - 1; }

/* Draws the panel with its top-left corner at (left, top). */
static void drawPanel(FILE* f, int left, int top, const Panel* p) {
    /* Top-left corner of the grid itself; the column labels sit just above it and the row labels
       just left of it. */
    const int gx = left + MARGIN, gy = top + TITLE + MARGIN;
    int i, j;
    fprintf(f, "<text x=\"%d\" y=\"%d\" font-size=\"12\" font-weight=\"bold\">%s</text>\n", left, top + 14, p->title);
    /* Labels are image coordinates, not array indexes, so a panel with x0 = 1 starts counting at
       1. */
    for (j = 0; j < p->width; ++j)
        fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" fill=\"#666\">%d</text>\n",
                gx + j * CELL + CELL / 2, gy - 7, p->x0 + j);
    for (i = 0; i < p->height; ++i)
        fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\" fill=\"#666\">%d</text>\n", gx - 5,
                gy + i * CELL + CELL / 2 + 4, p->y0 + i);
    /* Cells are drawn before the block edges, because SVG paints in document order and the thick
       lines would otherwise be covered by the cell rectangles. */
    for (i = 0; i < p->height; ++i)
        for (j = 0; j < p->width; ++j) {
            const int style = p->styles[i * p->width + j];
            const int x = gx + j * CELL, y = gy + i * CELL;
            fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\" stroke=\"#aaa\"/>\n", x, y,
                    CELL, CELL, kFill[style]);
            /* A kept pixel holds only the guard value, which says nothing to the reader, so a dot
               stands in its place. */
            if (style == KEPT)
                fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" fill=\"#999\">.</text>\n", x + CELL / 2,
                        y + CELL / 2 + 4);
            else
                fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" fill=\"%s\">%d</text>\n", x + CELL / 2,
                        y + CELL / 2 + 4, style == UNUSED ? "#999" : "#000", p->values[i * p->width + j]);
        }
    /* Block edges: image columns and rows that are multiples of the block size. */
    if (p->blockX > 0)
        for (j = 0; j <= p->width; ++j)
            if (floorDiv(p->x0 + j, p->blockX) * p->blockX == p->x0 + j)
                fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#222\" stroke-width=\"2\"/>\n",
                        gx + j * CELL, gy, gx + j * CELL, gy + p->height * CELL);
    /* The loop includes i == height so that an edge along the bottom border is drawn too. With y0
       = 1, height 5 and blockY = 3, the lines fall at i = 2 and i = 5, rows 3 and 6. The test for
       a positive size also keeps floorDiv from dividing by zero. */
    if (p->blockY > 0)
        for (i = 0; i <= p->height; ++i)
            if (floorDiv(p->y0 + i, p->blockY) * p->blockY == p->y0 + i)
                fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#222\" stroke-width=\"2\"/>\n", gx,
                        gy + i * CELL, gx + p->width * CELL, gy + i * CELL);
}

/* The label is centred 6 units above the middle of the line; NULL draws the arrow alone. */
static void drawArrow(FILE* f, int x1, int y1, int x2, int y2, const char* label) {
    fprintf(f,
            "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#444\" stroke-width=\"1.5\" "
            "marker-end=\"url(#arrow)\"/>\n",
            x1, y1, x2, y2);
    if (label)
        fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", (x1 + x2) / 2, (y1 + y2) / 2 - 6,
                label);
}

/* Text goes into the SVG without escaping, here as in the titles and arrow labels, so the strings
   must not contain an ampersand or a less-than sign. */
static void drawNote(FILE* f, int x, int y, const char* text) {
    fprintf(f, "<text x=\"%d\" y=\"%d\">%s</text>\n", x, y, text);
}

/* Two panels side by side with an arrow between them and notes below. */
static int writePair(const char* dir, const char* name, const Panel* from, const Panel* to, const char* verb,
                     const char* const* notes) {
    char path[1024];
    FILE* f;
    int k, nNotes = 0;
    /* The panels share one top edge, so the taller one decides where the notes begin. */
    const int h = panelHeight(from) > panelHeight(to) ? panelHeight(from) : panelHeight(to);
    int width = panelWidth(from) + GAP + panelWidth(to) + 12;
    /* The list of notes ends with NULL. A note longer than the two panels widens the picture
       instead of being cut off at its edge. */
    for (; notes[nNotes]; ++nNotes)
        if (textWidth(notes[nNotes]) > width) width = textWidth(notes[nNotes]);
    snprintf(path, sizeof path, "%s/%s", dir, name);
    f = fopen(path, "w");
    /* fopen creates no directories, so a missing output directory ends up here and main reports
       it. */
    if (!f) return 1;
    /* The last note's baseline lies at h + 20 + 16 * (nNotes - 1), which leaves 10 units below it. */
    svgBegin(f, width, h + 14 + 16 * nNotes);
    drawPanel(f, 4, 4, from);
    drawPanel(f, 4 + panelWidth(from) + GAP, 4, to);
    /* The arrow keeps 8 units clear of each panel, so it is 56 - 16 = 40 long. It runs through the
       lower part of the first pixel row, 17 units below the top of the grid. */
    drawArrow(f, 4 + panelWidth(from) + 8, 4 + TITLE + MARGIN + 2 * CELL / 3, 4 + panelWidth(from) + GAP - 8,
              4 + TITLE + MARGIN + 2 * CELL / 3, verb);
    for (k = 0; k < nNotes; ++k) drawNote(f, 4, h + 20 + 16 * k, notes[k]);
    fputs("</svg>\n", f);
    /* Output is buffered, so a full disk may show only when fclose flushes; its result therefore
       decides between success and failure. */
    return fclose(f) != 0;
}

/* An image on caller-owned pixels at the given offset. */
static int external(qimg_image* img, unsigned char* pixels, int width, int height, int x0, int y0) {
    /* The pixel arrays are packed, so the stride equals the width. The image refers to the
       caller's array, which has to outlive it. */
    if (qimg_image_construct(img) < 0 || qimg_image_assignExternal(img, 1, width, height, width, pixels) < 0) return 1;
    img->offsetX = x0;
    img->offsetY = y0;
    return 0;
}

/* Returns 1 in every case, so that a caller can report and leave in one statement. */
static int fail(const char* what, int32_t status) {
    fprintf(stderr, "figures: %s failed: 0x%08X\n", what, (unsigned)status);
    return 1;
}

/* Source pixel values: 10 * row + column of its image coordinates. */
static void coordinateValues(unsigned char* v, int width, int height, int x0, int y0) {
    int i, j;
    /* Tens give the row and units the column: 21 is row 2, column 1. This reads unambiguously only
       while columns stay below 10, and the value has to fit in a byte. */
    for (i = 0; i < height; ++i)
        for (j = 0; j < width; ++j) v[i * width + j] = (unsigned char)(10 * (y0 + i) + (x0 + j));
}

static void fillStyle(unsigned char* s, int n, int style) { memset(s, style, (size_t)n); }

/* Destination styles: written where the value changed from the guard. */
static void writtenStyles(const unsigned char* v, unsigned char* s, int n, unsigned char guard) {
    /* A pixel written with the guard's own value would be taken for a kept one. The two bound
       examples, expand and transpose, avoid this because their source values go no higher than 12
       and 13. */
    int k;
    for (k = 0; k < n; ++k) s[k] = v[k] == guard ? KEPT : WRITTEN;
}

enum { GUARD = 255 };

typedef enum { EXPAND, TRANSPOSE, SAMPLE, AVERAGE } Operation;

/* Passes on the library's status, negative on failure. Transpose has no factors, so a and b are
   ignored there; the default branch is AVERAGE. */
static int32_t imageCall(Operation op, const qimg_image* s, qimg_image* d, int32_t a, int32_t b) {
    switch (op) {
        case EXPAND: return qip_pelExpand8(s, d, a, b);
        case TRANSPOSE: return qip_pelTranspose8(s, d);
        case SAMPLE: return qip_pelSample8(s, d, a, b);
        default: return qip_pelSpatialAvg8(s, d, a, b);
    }
}

/* An unbound destination's pixels, offset and size after an image call. */
static int readBack(qimg_image* d, unsigned char* out, int maxPixels, qstd_rect32* rect) {
    qimg_window w;
    int i;
    /* The size is known only after the call, so it is checked against the caller's array before
       anything is copied. */
    if (qimg_window_init(&w, d) < 0 || w.width * w.height > maxPixels) return 1;
    /* Copied row by row because the image's stride may exceed its width, while the panel arrays
       are packed. After this the pixels no longer depend on the image, which the caller can
       destruct. */
    for (i = 0; i < w.height; ++i)
        memcpy(out + i * w.width, (const unsigned char*)w.data + (ptrdiff_t)i * w.stride, (size_t)w.width);
    rect->x = w.x;
    rect->y = w.y;
    rect->width = w.width;
    rect->height = w.height;
    return 0;
}

/* Runs the image-level call on the source panel's pixels at its offset. A
   destination panel with a size is a bound destination filled with the
   guard value (pixels that change are drawn as written); one without is
   unbound and takes the size and offset the call gives it. *m, when given,
   receives the destination's image-from-client transform. */
static int runExample(Operation op, int32_t a, int32_t b, const Panel* from, Panel* to, unsigned char* dst,
                      unsigned char* dstStyle, int capacity, qmath_xformLinear* m) {
    qimg_image s, d;
    qstd_rect32 r;
    qmath_xformPtrh h;
    int32_t status;
    /* The cast only drops const to fit external's parameter; the array serves as the source of the
       call. */
    if (external(&s, (unsigned char*)from->values, from->width, from->height, from->x0, from->y0)) return 1;
    if (to->width > 0) {
        /* The guard has to be in place before the call, since writtenStyles later compares against
           it to find what the call wrote. */
        memset(dst, GUARD, (size_t)(to->width * to->height));
        if (external(&d, dst, to->width, to->height, to->x0, to->y0)) return 1;
    } else if (qimg_image_construct(&d) < 0) {
        return 1;
    }
    status = imageCall(op, &s, &d, a, b);
    if (status < 0) return fail("the image call", status);
    /* The width still tells the two modes apart here: for an unbound destination it stays 0 until
       the branch below fills it in. */
    if (to->width > 0) {
        writtenStyles(dst, dstStyle, to->width * to->height, GUARD);
    } else {
        if (readBack(&d, dst, capacity, &r)) return 1;
        /* The panel takes over the resulting rectangle, which the drawing code needs afterwards
           for its size and labels. All of an unbound destination's pixels come from the call, so
           they are all styled as written. */
        to->x0 = r.x;
        to->y0 = r.y;
        to->width = r.width;
        to->height = r.height;
        fillStyle(dstStyle, r.width * r.height, WRITTEN);
    }
    /* The steps depend on each other, and the short circuit stops at the first that fails:
       construct the handle, have it receive the destination's transform, then read the linear form
       into *m. This must happen while d still exists. */
    if (m && (qmath_xformPtrhConst_construct(&h) < 0 || qimg_imageConst_getImageFromClientXform(&d, &h) < 0 ||
              qmath_xformPtrhConst_getLinear(&h, m) < 0))
        return 1;
    if (m) qmath_xformPtrhConst_destruct(&h);
    qimg_image_destruct(&s);
    qimg_image_destruct(&d);
    return 0;
}

static int expandFigure(const char* dir) {
    /* 35 is the 7 x 5 destination and 6 the 3 x 2 source. These sizes must change together with
       the panels below. */
    unsigned char src[6], srcStyle[6], dst[35], dstStyle[35];
    const char* const notes[] = {
        "qip_pelExpand8(source, destination, 2, 3): source 3 x 2 at (0, 0), bound destination 7 x 5 at (1, 1).",
        "Destination pixel (X, Y) takes source pixel (floor(X/2), floor(Y/3)); only the 5 x 5 pixels the",
        "enlarged source {0, 0, 6, 6} covers are written, partial blocks included; columns 6 and 7 keep theirs.",
        NULL};
    Panel from = {"source (a = 2, b = 3)", 0, 0, 3, 2, src, srcStyle, 1, 1};
    /* Blocks of 2 x 3 put the thick lines at columns 2, 4, 6 and 8 and rows 3 and 6. For example,
       pixel (3, 3) takes source pixel (floor(3/2), floor(3/3)) = (1, 1) and shows 11. */
    Panel to = {"destination", 1, 1, 7, 5, dst, dstStyle, 2, 3};
    coordinateValues(src, 3, 2, 0, 0);
    fillStyle(srcStyle, 6, READ);
    if (runExample(EXPAND, 2, 3, &from, &to, dst, dstStyle, 35, NULL)) return 1;
    return writePair(dir, "expand.svg", &from, &to, "expand", notes);
}

static int transposeFigure(const char* dir) {
    unsigned char src[8], srcStyle[8], dst[15], dstStyle[15];
    const char* const notes[] = {
        "qip_pelTranspose8(source, destination): source 4 x 2 at (0, 0), bound destination 3 x 5 at (0, 0).",
        "Destination pixel (u, v) takes source pixel (v, u); column 2 and row 4 have no source pixel and keep theirs.",
        NULL};
    Panel from = {"source", 0, 0, 4, 2, src, srcStyle, 0, 0};
    /* Eight of the 15 pixels are written. Pixel (1, 3), in column 1 and row 3, takes source pixel
       (3, 1) and shows 13. */
    Panel to = {"destination", 0, 0, 3, 5, dst, dstStyle, 0, 0};
    coordinateValues(src, 4, 2, 0, 0);
    fillStyle(srcStyle, 8, READ);
    if (runExample(TRANSPOSE, 1, 1, &from, &to, dst, dstStyle, 15, NULL)) return 1;
    return writePair(dir, "transpose.svg", &from, &to, "transpose", notes);
}

static int sampleFigure(const char* dir) {
    enum { W = 7, H = 5 };
    /* The destination arrays only need to be large enough: the result has 3 x 2 = 6 pixels, and
       readBack refuses more than 16. */
    unsigned char src[W * H], srcStyle[W * H], dst[16], dstStyle[16];
    int i, j;
    const char* const notes[] = {
        "qip_pelSample8(source, unbound destination, 2, 2): source 7 x 5 at (1, 0). Blocks lie on multiples of 2;",
        "the whole ones are columns 2 to 7 and rows 0 to 3 (column 1 and row 4 are dropped). Each destination",
        "pixel (u, v) takes the representative (2u + 0, 2v + 0); the destination becomes 3 x 2 at (1, 0).", NULL};
    Panel from = {"source (xStep = 2, yStep = 2)", 1, 0, W, H, src, srcStyle, 2, 2};
    /* Zero width and height select the unbound destination; runExample replaces them with what the
       call produced. */
    Panel to = {"destination", 0, 0, 0, 0, dst, dstStyle, 0, 0};
    coordinateValues(src, W, H, 1, 0);
    for (i = 0; i < H; ++i)
        for (j = 0; j < W; ++j) {
            /* Styles are stored by array index, but blocks lie on image coordinates, so the source
               offset of 1 is added to the column first. */
            const int x = 1 + j, y = i;
            /* The styles are worked out by hand from the sampling rule, not taken from the call,
               and must be changed along with the steps or offset. Columns 2, 4 and 6 in rows 0 and
               2 are picked, one for each destination pixel; pixel (3, 1) shows the value 26 of
               source pixel (6, 2). */
            srcStyle[i * W + j] = x < 2 || y > 3 ? UNUSED : (x % 2 == 0 && y % 2 == 0 ? PICKED : READ);
        }
    if (runExample(SAMPLE, 2, 2, &from, &to, dst, dstStyle, 16, NULL)) return 1;
    return writePair(dir, "sample.svg", &from, &to, "sample", notes);
}

static int spatialAvgFigure(const char* dir) {
    enum { W = 7, H = 4 };
    unsigned char src[W * H], srcStyle[W * H], dst[16], dstStyle[16];
    int i, j;
    const char* const notes[] = {
        "qip_pelSpatialAvg8(source, unbound destination, 3, 2): source 7 x 4 at (0, 0). Destination pixel (u, v)",
        "is the truncated mean of columns 3u to 3u + 2 and rows 2v to 2v + 1; column 6 holds no whole block",
        "and is not read. The destination becomes 2 x 2 at (0, 0).", NULL};
    Panel from = {"source (a = 3, b = 2)", 0, 0, W, H, src, srcStyle, 3, 2};
    Panel to = {"destination", 0, 0, 0, 0, dst, dstStyle, 0, 0};
    for (i = 0; i < H; ++i)
        for (j = 0; j < W; ++j) {
            /* A scattered pattern instead of coordinates, so that the mean is not obvious and
               truncation shows. The first block holds 5, 42, 19 and 28, 5, 42: the sum is 141, 141
               / 6 is 23.5, and the destination shows 23. */
            src[i * W + j] = (unsigned char)((j * 37 + i * 23 + 5) % 60);
            /* Two blocks of 3 cover columns 0 to 5, and the 4 rows divide evenly by 2, so only
               column 6 is unused. */
            srcStyle[i * W + j] = j < 6 ? READ : UNUSED;
        }
    if (runExample(AVERAGE, 3, 2, &from, &to, dst, dstStyle, 16, NULL)) return 1;
    return writePair(dir, "spatialavg.svg", &from, &to, "average", notes);
}

/* The transform convention, on Sample 2 x 2: the destination's
   image-from-client transform, read back after the call, takes the centre of
   each representative source pixel to the centre of its destination pixel. */
static int transformFigure(const char* dir) {
    enum { W = 4, H = 4 };
    /* Four destination bytes are exactly the 2 x 2 result; readBack fails if the call yields more. */
    unsigned char src[W * H], srcStyle[W * H], dst[4], dstStyle[4];
    qmath_xformLinear m;
    char lines[6][256], path[1024];
    int k, width;
    FILE* f;
    Panel from = {"source image coordinates", 0, 0, W, H, src, srcStyle, 2, 2};
    Panel to = {"destination image coordinates", 0, 0, 0, 0, dst, dstStyle, 0, 0};
    coordinateValues(src, W, H, 0, 0);
    /* k % W is the column and k / W the row; both even gives k = 0, 2, 8 and 10, the four
       representatives. */
    for (k = 0; k < W * H; ++k) srcStyle[k] = (k % W) % 2 == 0 && (k / W) % 2 == 0 ? PICKED : READ;
    if (runExample(SAMPLE, 2, 2, &from, &to, dst, dstStyle, 4, &m)) return 1;

    snprintf(
        lines[0], sizeof lines[0], "%s",
        "qip_pelSample8(source 4 x 4 at (0, 0), unbound destination, 2, 2); pixel (i, j) covers [i, i+1) x [j, j+1).");
    snprintf(lines[1], sizeof lines[1], "%s",
             "An image-from-client transform maps client coordinates to that image's coordinates: client point p");
    snprintf(
        lines[2], sizeof lines[2], "%s",
        "is source point S(p) (S: the source's transform) and destination point M(S(p)) (M: the operation's map).");
    /* All six coefficients are printed, but the written-out mapping uses only the scale and
       translation, which is complete only while m12 and m21 are zero. Centres 0.5 and 2.5 going to
       0.5 and 1.5 means a scale of 0.5 and a translation of 0.25. */
    snprintf(lines[3], sizeof lines[3],
             "M = [%g %g %g %g %g %g]: (x, y) to (%g x + %g, %g y + %g), read back from the destination.", m.m11,
             m.m12, m.m21, m.m22, m.tx, m.ty, m.m11, m.tx, m.m22, m.ty);
    snprintf(lines[4], sizeof lines[4],
             "The arrow: source point (2.5, 2.5), the centre of representative (2, 2), is destination point (%g, %g),",
             m.m11 * 2.5 + m.tx, m.m22 * 2.5 + m.ty);
    /* This text is fixed while the point in the line above is computed, so the two agree only if
       that point comes out as (1.5, 1.5): 0.5 * 2.5 + 0.25. */
    snprintf(lines[5], sizeof lines[5], "%s",
             "the centre of destination pixel (1, 1). The translation is in destination coordinates.");

    snprintf(path, sizeof path, "%s/transform.svg", dir);
    f = fopen(path, "w");
    if (!f) return 1;
    {
        /* The gap is 40 wider than in writePair, to leave room for the curve. */
        const int left2 = 4 + panelWidth(&from) + GAP + 40;
        const int gy = 4 + TITLE + MARGIN;
        const int h1 = panelHeight(&from);
        /* Centre of source pixel (2, 2) and, below, of destination pixel (1, 1). The positions
           count cells from the grid's corner, so they are right only for panels that start at (0,
           0). */
        const int sx = 4 + MARGIN + 2 * CELL + CELL / 2, sy = gy + 2 * CELL + CELL / 2;
        const int dx = left2 + MARGIN + CELL + CELL / 2, dy = gy + CELL + CELL / 2;
        width = left2 + panelWidth(&to) + 8;
        for (k = 0; k < 6; ++k)
            if (textWidth(lines[k]) > width) width = textWidth(lines[k]);
        /* Room for six notes: the last baseline is at h1 + 104 and the picture ends at h1 + 116. */
        svgBegin(f, width, h1 + 20 + 16 * 6);
        drawPanel(f, 4, 4, &from);
        drawPanel(f, left2, 4, &to);
        fprintf(f, "<circle cx=\"%d\" cy=\"%d\" r=\"9\" fill=\"none\" stroke=\"#c00\" stroke-width=\"1.5\"/>\n", sx,
                sy);
        fprintf(f, "<circle cx=\"%d\" cy=\"%d\" r=\"9\" fill=\"none\" stroke=\"#c00\" stroke-width=\"1.5\"/>\n", dx,
                dy);
        /* A quadratic curve whose control point lies just above the grids, midway between the
           circles. It starts at the edge of the source circle, radius 9, and stops 10 units left
           of the destination's centre so that the arrowhead does not cover the value. */
        fprintf(f,
                "<path d=\"M%d,%d Q%d,%d %d,%d\" fill=\"none\" stroke=\"#c00\" stroke-width=\"1.5\" "
                "marker-end=\"url(#arrow)\"/>\n",
                sx + 9, sy - 4, (sx + dx) / 2, gy - 4, dx - 10, dy - 3);
        fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" fill=\"#c00\">M</text>\n", (sx + dx) / 2, gy + 12);
        for (k = 0; k < 6; ++k) drawNote(f, 4, h1 + 24 + 16 * k, lines[k]);
    }
    fputs("</svg>\n", f);
    return fclose(f) != 0;
}

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : ".";
    /* The first figure that fails stops the rest, and files already written stay. The directory
       must exist beforehand. */
    if (expandFigure(dir) || transposeFigure(dir) || sampleFigure(dir) || spatialAvgFigure(dir) ||
        transformFigure(dir)) {
        fprintf(stderr, "figures: could not draw into %s\n", dir);
        return 1;
    }
    return 0;
}
