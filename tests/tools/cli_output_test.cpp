// How OUT is replaced: its mode, owner, symbolic links, read-only files,
// hard links to the old file, and interrupted runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "cli_support.h"

namespace clitest {
namespace {

namespace fs = std::filesystem;

const Image kInput = randomImage(10, 6, 1, 8, 255, 31);

struct stat statOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st;
}

// expand 2 1 of kInput into `out`; checks success and the pixels written.
void expandInto(const ScratchDir& dir, const std::string& out, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"expand", "2", "1", "in.pgm", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = runTool(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
}

bool holdsResult(const fs::path& p) { return readNetpbm(p) == libraryReference(Op::Expand, kInput, 2, 1, 0, 0).image; }

TEST(CliOutput, KeepsTheModeOfTheFileItReplaces) {
    for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0751}, mode_t{0604}}) {
        SCOPED_TRACE(mode);
        ScratchDir dir;
        writeFile(dir / "in.pgm", netpbmBytes(kInput));
        writeFile(dir / "out.pgm", "old");
        ASSERT_EQ(chmod((dir / "out.pgm").c_str(), mode), 0);
        expandInto(dir, "out.pgm");
        EXPECT_TRUE(holdsResult(dir / "out.pgm"));
        EXPECT_EQ(statOf(dir / "out.pgm").st_mode & 07777, mode);
        // OUT = IN keeps it as well.
        ASSERT_EQ(chmod((dir / "in.pgm").c_str(), mode), 0);
        const RunResult r = runTool(dir.path(), {"sample", "1", "1", "in.pgm", "in.pgm"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(statOf(dir / "in.pgm").st_mode & 07777, mode);
    }
}

TEST(CliOutput, KeepsTheOwnerWherePermitted) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file to another user";
    ScratchDir dir;
    writeFile(dir / "in.pgm", netpbmBytes(kInput));
    writeFile(dir / "out.pgm", "old");
    ASSERT_EQ(chown((dir / "out.pgm").c_str(), 4321, 8765), 0);
    expandInto(dir, "out.pgm");
    const struct stat st = statOf(dir / "out.pgm");
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
}

TEST(CliOutput, WritesThroughSymbolicLinks) {
    ScratchDir dir;
    writeFile(dir / "in.pgm", netpbmBytes(kInput));
    fs::create_directory(dir / "sub");
    writeFile(dir / "sub" / "real.pgm", "old");
    // A relative link, a link to that link, and a dangling link whose
    // target is made.
    fs::create_symlink("sub/real.pgm", dir / "link.pgm");
    fs::create_symlink("link.pgm", dir / "chain.pgm");
    fs::create_symlink("new.pgm", dir / "sub" / "dangling.pgm");
    const std::pair<const char*, const char*> cases[] = {
        {"link.pgm", "sub/real.pgm"}, {"chain.pgm", "sub/real.pgm"}, {"sub/dangling.pgm", "sub/new.pgm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        writeFile(dir / "sub" / "real.pgm", "old");
        expandInto(dir, c.first);
        EXPECT_TRUE(S_ISLNK(statOf(dir / c.first).st_mode)) << "the link stays a link";
        EXPECT_TRUE(holdsResult(dir / c.second));
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"chain.pgm", "in.pgm", "link.pgm", "sub"}));
}

TEST(CliOutput, RefusesAReadOnlyFileUnlessForced) {
    ScratchDir dir;
    writeFile(dir / "in.pgm", netpbmBytes(kInput));
    writeFile(dir / "out.pgm", "old");
    ASSERT_EQ(chmod((dir / "out.pgm").c_str(), 0444), 0);
    const RunResult r = runTool(dir.path(), {"expand", "2", "1", "in.pgm", "out.pgm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zempelc: out.pgm: is read-only; use --force to replace it\n");
    EXPECT_EQ(readFile(dir / "out.pgm"), "old");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.pgm", "out.pgm"}));
    expandInto(dir, "out.pgm", {"--force"});
    EXPECT_TRUE(holdsResult(dir / "out.pgm"));
    EXPECT_EQ(statOf(dir / "out.pgm").st_mode & 07777, 0444u);
}

// The new file takes OUT's place by a rename, so another name of the old
// file still holds the old bytes.
TEST(CliOutput, HardLinkToTheOldFileKeepsTheOldBytes) {
    ScratchDir dir;
    writeFile(dir / "in.pgm", netpbmBytes(kInput));
    writeFile(dir / "out.pgm", "old");
    fs::create_hard_link(dir / "out.pgm", dir / "other.pgm");
    expandInto(dir, "out.pgm");
    EXPECT_TRUE(holdsResult(dir / "out.pgm"));
    EXPECT_EQ(readFile(dir / "other.pgm"), "old");
}

// A run stopped by a signal while it writes removes its temporary file.
// The input is a named pipe that supplies part of the image and then
// waits, so the run is caught mid-way.
TEST(CliOutput, SignalsRemoveTheTemporaryFile) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        ScratchDir dir;
        ASSERT_EQ(mkfifo((dir / "in.pgm").c_str(), 0600), 0);
        const int pid = startTool(dir.path(), {"expand", "2", "2", "in.pgm", "out.pgm"});
        const int fd = open((dir / "in.pgm").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string part = "P5\n64 64\n255\n" + std::string(64 * 20, 'x');
        ASSERT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
        bool sawTemporary = false;
        for (int i = 0; i < 500 && !sawTemporary; ++i) {
            for (const std::string& e : dir.entries()) sawTemporary |= e.rfind("out.pgm.tmp-", 0) == 0;
            if (!sawTemporary) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(sawTemporary);
        ASSERT_EQ(kill(pid, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(fd);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.pgm"}) << "no OUT and no temporary file";
    }
}

#ifdef ZEMPELC_CLI_HAVE_PNG
// The eXIf chunk goes from PNG to PNG, before the image data, for every
// operation: its orientation tag is left as it was, not applied or reset
// (the tool fits only sizes, resolution and thumbnail, which this one lacks).
TEST(CliOutput, CarriesThePngExifChunk) {
    ScratchDir dir;
    writePng(dir / "plain.png", randomImage(9, 7, 3, 8, 255, 8));
    const std::string plain = readFile(dir / "plain.png");
    // TIFF-structured data, little-endian, one IFD entry: Orientation = 6.
    const std::string exif("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
    writeFile(dir / "in.png", plain.substr(0, 33) + pngChunk("eXIf", exif) + plain.substr(33));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"expand", "2", "3", "in.png", "out.png"},
                                                 {"transpose", "in.png", "out.png"},
                                                 {"sample", "2", "2", "in.png", "out.png", "--threads", "3"},
                                                 {"average", "2", "2", "in.png", "out.png"}}) {
        SCOPED_TRACE(args[0]);
        const RunResult r = runTool(dir.path(), args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> order;
        std::string carried;
        for (const auto& chunk : pngChunks(readFile(dir / "out.png"))) {
            order.push_back(chunk.first);
            if (chunk.first == "eXIf") carried = chunk.second;
        }
        EXPECT_EQ(carried, exif);
        const auto at = std::find(order.begin(), order.end(), "eXIf");
        EXPECT_LT(at, std::find(order.begin(), order.end(), "IDAT"));
    }
}

// PNGs wider than libpng's own default limit (1000000) are read and
// written: expand 2000 1 makes one 2000000 wide, and sample 2000 1 of it
// gives the input back.
TEST(CliOutput, PngWiderThanLibpngsDefaultLimit) {
    ScratchDir dir;
    const Image input = randomImage(1000, 3, 1, 8, 255, 17);
    writeFile(dir / "in.pgm", netpbmBytes(input));
    RunResult r = runTool(dir.path(), {"expand", "2000", "1", "in.pgm", "wide.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = runTool(dir.path(), {"info", "wide.png"});
    EXPECT_NE(r.out.find("2000000x3"), std::string::npos) << r.out;
    r = runTool(dir.path(), {"sample", "2000", "1", "wide.png", "back.pgm"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readNetpbm(dir / "back.pgm") == input);
}
#endif

// Everything the tool writes to a terminal (stdout and stderr both), run
// with the progress line due at once and many bands to report.
std::string runOnTerminal(const ScratchDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{ZEMPELC_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(&a[0]);
    argp.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        setenv("ZEMPELC_PROGRESS_AFTER_MS", "0", 1);
        setenv("ZEMPELC_BAND_BYTES", "1", 1);
        execv(argp[0], argp.data());
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the tool has ended
        seen.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    return seen;
}

// The progress line goes to a terminal only, and --quiet keeps it off.
TEST(CliOutput, ProgressLineOnlyOnATerminal) {
    ScratchDir dir;
    writeFile(dir / "in.pgm", netpbmBytes(randomImage(50, 400, 1, 8, 255, 5)));
    const std::string shown = runOnTerminal(dir, {"transpose", "in.pgm", "out.pgm"});
    EXPECT_NE(shown.find("zempelc transpose in.pgm: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("out.pgm: 400x50 at (0,0)"), std::string::npos) << shown;
    const std::string quiet = runOnTerminal(dir, {"transpose", "in.pgm", "out.pgm", "--quiet"});
    EXPECT_EQ(quiet.find("%"), std::string::npos) << quiet;
    const std::string pyramid = runOnTerminal(dir, {"pyramid", "in.pgm", "tiles", "--tile-format", "png"});
    EXPECT_NE(pyramid.find("zempelc pyramid in.pgm: 100%"), std::string::npos) << pyramid;
    const std::string quietPyramid = runOnTerminal(dir, {"pyramid", "in.pgm", "tiles", "--force", "-q"});
    EXPECT_EQ(quietPyramid.find("%"), std::string::npos) << quietPyramid;
    const RunResult piped = runTool(dir.path(), {"transpose", "in.pgm", "out.pgm"},
                                    {"ZEMPELC_PROGRESS_AFTER_MS=0", "ZEMPELC_BAND_BYTES=1"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace clitest
