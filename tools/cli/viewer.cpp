// The viewer page: one HTML file over the pinned OpenSeadragon release that
// the build fetched from the npm registry when configured with
// -DZEMPELC_FETCH_VIEWER=ON (tools/viewer/fetch-openseadragon.sh).
#include "viewer.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "imageio/error.h"

#ifndef ZEMPELC_VIEWER_BUILD_DIR
#  define ZEMPELC_VIEWER_BUILD_DIR ""
#endif

namespace cli {

using imageio::fileError;

namespace fs = std::filesystem;

namespace {

// The installed copy (share/zempelc/viewer beside the tool's bin/) first,
// then the build tree's.
fs::path viewerAssets() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path installed = exe.parent_path().parent_path() / "share" / "zempelc" / "viewer";
        if (fs::exists(installed / "openseadragon.min.js", ec)) return installed;
    }
    fs::path built = ZEMPELC_VIEWER_BUILD_DIR;
    if (!built.empty() && fs::exists(built / "openseadragon.min.js", ec)) return built;
    return {};
}

const char kPage[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>%s</title>\n"
    "<style>html, body { margin: 0; height: 100%%; background: #000; } #viewer { width: 100%%; height: 100%%; "
    "}</style>\n"
    "<script src=\"openseadragon/openseadragon.min.js\"></script>\n"
    "</head>\n"
    "<body>\n"
    "<div id=\"viewer\"></div>\n"
    "<script>\n"
    "// Opens on the whole image; zooming in reaches the full resolution.\n"
    "OpenSeadragon({\n"
    "  id: \"viewer\",\n"
    "  prefixUrl: \"openseadragon/images/\",\n"
    "  tileSources: \"%s.dzi\",\n"
    "  maxZoomPixelRatio: 4,\n"
    "  drawer: \"canvas\",\n"
    "  visibilityRatio: 0.5,\n"
    "  showNavigator: true\n"
    "});\n"
    "</script>\n"
    "</body>\n"
    "</html>\n";

}  // namespace

void writeViewer(const std::string& directory, const std::string& name) {
    const std::string page = directory + "/index.html";
    std::FILE* fp = std::fopen(page.c_str(), "wb");
    if (!fp) throw fileError(page, "cannot create");
    std::fprintf(fp, kPage, name.c_str(), name.c_str());
    if (std::ferror(fp) != 0 || std::fclose(fp) != 0) throw fileError(page, "write error");

    const fs::path assets = viewerAssets();
    if (assets.empty()) {
        std::fprintf(stderr,
                     "zempelc: %s: the viewer script was not fetched at build time "
                     "(-DZEMPELC_FETCH_VIEWER=ON); run tools/viewer/fetch-openseadragon.sh %s/openseadragon "
                     "to add it\n",
                     page.c_str(), directory.c_str());
        return;
    }
    std::error_code ec;
    const fs::path target = fs::path(directory) / "openseadragon";
    fs::create_directories(target, ec);
    if (!ec) fs::copy(assets, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) throw fileError(target.string(), "cannot copy the viewer script: " + ec.message());
}

}  // namespace cli
