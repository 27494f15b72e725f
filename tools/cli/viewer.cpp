// The viewer page: one HTML file over the pinned OpenSeadragon release that
// the build fetched from the npm registry when configured with
// -DZEMPELC_FETCH_VIEWER=ON (tools/viewer/fetch-openseadragon.sh), or that
// ZEMPELC_VIEWER_DIR names.
#include "viewer.h"

#include <cstdio>
#include <cstdlib>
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

// ZEMPELC_VIEWER_DIR when it is set (and then nothing else), else the
// installed copy (share/zempelc/viewer beside the tool's bin/), else the
// build tree's; empty when none holds the script.
fs::path viewerAssets() {
    std::error_code ec;
    const auto holdsScript = [&ec](const fs::path& p) { return fs::exists(p / "openseadragon.min.js", ec); };
    if (const char* given = std::getenv("ZEMPELC_VIEWER_DIR"))
        return holdsScript(given) ? fs::path(given) : fs::path();
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path installed = exe.parent_path().parent_path() / "share" / "zempelc" / "viewer";
        if (holdsScript(installed)) return installed;
    }
    fs::path built = ZEMPELC_VIEWER_BUILD_DIR;
    if (!built.empty() && holdsScript(built)) return built;
    return {};
}

// The page. Opened from a file, or when the image cannot be opened, it says
// why and how to serve the folder instead of showing a black page; the
// notice goes once the image is open.
const char kPage[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>@TITLE@</title>
<style>
html, body { margin: 0; height: 100%; background: #000; }
#viewer { width: 100%; height: 100%; }
.notice { position: absolute; top: 50%; left: 50%; transform: translate(-50%, -50%); z-index: 10;
  max-width: 36em; padding: 1em 1.5em; border-radius: 6px; background: #222; color: #eee;
  font: 15px/1.5 sans-serif; }
.notice[hidden] { display: none; }
.notice code { color: #fc6; }
</style>
</head>
<body>
<div id="viewer"></div>
<div id="notice" class="notice" hidden></div>
<noscript><div class="notice">This page needs JavaScript to show the image.</div></noscript>
<script src="openseadragon/openseadragon.min.js"></script>
<script>
var notice = document.getElementById("notice");
var fromFile = location.protocol === "file:";
function escaped(text) {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}
function tell(html) {
  notice.innerHTML = html;
  notice.hidden = false;
}
var folder = decodeURIComponent(location.pathname.replace(/\/[^\/]*$/, "")) || ".";
var serve = "Serve the folder over HTTP and open the page from there, for instance with " +
  "<code>python3 -m http.server -d '" + escaped(folder) + "'</code> and then " +
  "<code>http://localhost:8000/</code>.";
var fileNote = "<p>This page was opened from a file. Browsers do not let such a page read the tiles " +
  "beside it, so the image cannot be shown this way.</p><p>" + serve + "</p>";
if (fromFile) tell(fileNote);
if (typeof OpenSeadragon === "undefined") {
  tell("<p>The viewer's script, <code>openseadragon/openseadragon.min.js</code>, is missing beside this page.</p>");
} else {
  // Opens on the whole image; zooming in reaches the full resolution.
  var viewer = OpenSeadragon({
    id: "viewer",
    prefixUrl: "openseadragon/images/",
    tileSources: "@SOURCE@",
    maxZoomPixelRatio: 4,
    drawer: "canvas",
    visibilityRatio: 0.5,
    showNavigator: true
  });
  viewer.addHandler("open", function () { notice.hidden = true; });
  viewer.addHandler("open-failed", function (event) {
    tell("<p>The image could not be opened" + (event.message ? ": " + escaped(String(event.message)) : "") +
      ".</p>" + (fromFile ? fileNote : ""));
  });
}
</script>
</body>
</html>
)";

// Text for the page's HTML (`js` false) or inside a double-quoted
// JavaScript string in it (`js` true).
std::string escapedFor(const std::string& text, bool js) {
    std::string out;
    for (const char c : text) {
        if (js && (c == '"' || c == '\\'))
            out += std::string("\\") + c;
        else if (js && c == '<')
            out += "\\u003c";
        else if (!js && c == '&')
            out += "&amp;";
        else if (!js && c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

std::string replaced(std::string text, const std::string& mark, const std::string& by) {
    for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += by.size())
        text.replace(at, mark.size(), by);
    return text;
}

}  // namespace

bool writeViewer(const std::string& directory, const std::string& name) {
    const fs::path assets = viewerAssets();
    if (assets.empty()) return false;
    const std::string page = directory + "/index.html";
    const std::string html = replaced(replaced(kPage, "@TITLE@", escapedFor(name, false)), "@SOURCE@",
                                      escapedFor(name + ".dzi", true));
    std::FILE* fp = std::fopen(page.c_str(), "wb");
    if (!fp) throw fileError(page, "cannot create");
    const bool written = std::fwrite(html.data(), 1, html.size(), fp) == html.size();
    if (std::fclose(fp) != 0 || !written) throw fileError(page, "write error");

    std::error_code ec;
    const fs::path target = fs::path(directory) / "openseadragon";
    fs::create_directories(target, ec);
    if (!ec) fs::copy(assets, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) throw fileError(target.string(), "cannot copy the viewer script: " + ec.message());
    return true;
}

std::string viewerMissingNote(const std::string& outdir) {
    return outdir +
           ": no viewer page written: the viewer's script was not fetched when the tool was built. Configure "
           "the build with -DZEMPELC_FETCH_VIEWER=ON and build again, or fetch it with "
           "'bash tools/viewer/fetch-openseadragon.sh DIR' and set ZEMPELC_VIEWER_DIR=DIR";
}

}  // namespace cli
