// The demo writes every file it lists (and nothing else), its table has a
// row for every operation, and what it wrote is what the library makes of
// the chart it wrote. Also the help and version output.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_support.h"

namespace clitest {
namespace {

// The extension alone picks the reader. Without PNG support the first branch is compiled out and
// every path goes to the Netpbm reader.
Image readAny(const std::filesystem::path& p) {
#ifdef ZEMPELC_CLI_HAVE_PNG
    if (p.extension() == ".png") return readPng(p);
#endif
    return readNetpbm(p);
}

struct Listed {
    std::string path;
    std::string shape;  // "720x480 RGB 8-bit"
};

// The lines after "files:", each "  PATH  WxH CHANNELS DEPTH".
std::vector<Listed> listedFiles(const std::string& out) {
    std::vector<Listed> files;
    // The marker is 8 characters long, newlines included, so the stream starts at the first listed
    // path. The list has to be the last thing in the output, because whatever follows it would be
    // read as more entries.
    std::istringstream in(out.substr(out.find("\nfiles:\n") + 8));
    // Fields are split at white space and taken four at a time, so a listed path must not contain
    // a space. An incomplete group at the end stops the loop.
    std::string path, size, channels, depth;
    while (in >> path >> size >> channels >> depth) files.push_back({path, size + " " + channels + " " + depth});
    return files;
}

std::string shapeOf(const Image& im) {
    // Indexed directly by the channel count, 1 to 4; the empty entry only fills index 0.
    static const char* kNames[5] = {"", "grey", "grey+alpha", "RGB", "RGBA"};
    return std::to_string(im.width) + "x" + std::to_string(im.height) + " " + kNames[im.channels] + " " +
           std::to_string(im.depth) + "-bit";
}

TEST(CliDemo, WritesEveryFileItListsAndMatchesTheLibrary) {
    ScratchDir dir;
    const RunResult r = runTool(dir.path(), {"demo", "--runs", "1", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const std::vector<Listed> files = listedFiles(r.out);
    ASSERT_GE(files.size(), 3u);
    std::vector<std::string> names;
    std::string chart, expand;
    for (const Listed& f : files) {
        SCOPED_TRACE(f.path);
        // Stops the test here because the substr(4) below relies on these four leading characters.
        ASSERT_EQ(f.path.rfind("out/", 0), 0u);
        const Image im = readAny(dir / f.path);
        // The shape is computed from the decoded file, so the listing is checked against what is
        // on disk.
        EXPECT_EQ(shapeOf(im), f.shape);
        const std::string name = f.path.substr(4);
        names.push_back(name);
        // Matched up to the dot because the extension can differ between builds.
        if (name.rfind("chart.", 0) == 0) chart = f.path;
        if (name.rfind("expand_3x3.", 0) == 0) expand = f.path;
    }
    // Directory iteration has no defined order, so both lists are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::vector<std::string> onDisk;
    for (const auto& e : std::filesystem::directory_iterator(dir / "out")) onDisk.push_back(e.path().filename());
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, names) << "the directory holds exactly the listed files";

    // Every operation has rows in the table, and the results exist.
    for (const char* op : {"expand", "transpose", "sample", "average"}) {
        // The newline and the space make the operation the first word of a line, so a mention
        // inside other text does not count.
        EXPECT_NE(r.out.find(std::string("\n") + op + " "), std::string::npos) << op;
        bool written = false;
        for (const std::string& n : names) written |= n.rfind(op, 0) == 0;
        EXPECT_TRUE(written) << op;
    }
    EXPECT_TRUE(std::find(names.begin(), names.end(), "contact_sheet.png") != names.end() ||
                std::find(names.begin(), names.end(), "contact_sheet.ppm") != names.end());

    ASSERT_FALSE(chart.empty());
    ASSERT_FALSE(expand.empty());
    // The chart is read back from disk and expanded 3 by 3 again, so a match covers the demo's
    // expansion and the writing of both files.
    EXPECT_TRUE(readAny(dir / expand) == libraryReference(Op::Expand, readAny(dir / chart), 3, 3, 0, 0).image);
}

TEST(CliHelp, ToolAndEveryCommand) {
    ScratchDir dir;
    RunResult r = runTool(dir.path(), {"--help"});
    EXPECT_EQ(r.status, 0);
    // The last entry is no command but a limit that the general help has to state, so the loop
    // below leaves it out.
    for (const char* c : {"expand", "transpose", "sample", "average", "info", "demo", "1 GiB"})
        EXPECT_NE(r.out.find(c), std::string::npos) << c;
    for (const char* c : {"expand", "transpose", "sample", "average", "info", "demo"}) {
        SCOPED_TRACE(c);
        r = runTool(dir.path(), {c, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: zempelc ") + c, 0), 0u) << r.out;
        // Both spellings of a command's help must print the same text.
        EXPECT_EQ(runTool(dir.path(), {"help", c}).out, r.out);
    }
    // One directory serves all the runs above, so this shows that none of them created a file.
    EXPECT_TRUE(dir.entries().empty());
}

TEST(CliHelp, VersionIsTheProjectVersion) {
    ScratchDir dir;
    const RunResult r = runTool(dir.path(), {"--version"});
    EXPECT_EQ(r.status, 0);
    // The " (" after the version closes the match: an expected 1.2 does not accept an output of
    // 1.20.
    EXPECT_EQ(r.out.rfind(std::string("zempelc ") + ZEMPELC_VERSION + " (", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(havePng() ? "libpng" : "no PNG support"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace clitest
