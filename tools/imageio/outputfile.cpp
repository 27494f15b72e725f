// The replace-on-success writer. The temporary file is created exclusively
// beside OUT, so the final rename stays on one file system; on any failure
// it is removed and OUT is left as it was.
#include "outputfile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "formats.h"

#ifdef _WIN32
#  include <fcntl.h>
#  include <io.h>
#  include <sys/stat.h>
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <signal.h>
#  include <sys/stat.h>
#  include <unistd.h>

#  include <pthread.h>

#  include <climits>
#endif

namespace imageio {

namespace {

// Creates and opens a file that must not exist yet.
std::FILE* openExclusive(const std::string& name, bool alsoRead) {
#ifdef _WIN32
    const int fd = _open(name.c_str(), (alsoRead ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_EXCL | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* fp = _fdopen(fd, alsoRead ? "w+b" : "wb");
    if (!fp) _close(fd);
#else
    const int fd = open(name.c_str(), (alsoRead ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL, alsoRead ? 0600 : 0666);
    if (fd < 0) return nullptr;
    std::FILE* fp = fdopen(fd, alsoRead ? "w+b" : "wb");
    if (!fp) close(fd);
#endif
    return fp;
}

// Puts the finished temporary file in place of path, replacing what was
// there; an empty string on success, else the reason.
std::string replaceFile(const std::string& tmp, const std::string& path) {
#ifdef _WIN32
    if (MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    return "Windows error " + std::to_string(GetLastError());
#else
    if (std::rename(tmp.c_str(), path.c_str()) == 0) return {};
    return std::strerror(errno);
#endif
}

// Opens a new file beside path that did not exist before.
std::FILE* createTemporaryBeside(const std::string& path, std::string* tmpName, bool alsoRead = false) {
    const auto seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (uint64_t attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp-%08llx",
                      static_cast<unsigned long long>((seed + attempt * 7919) & 0xFFFFFFFFu));
        *tmpName = path + suffix;
        errno = 0;
        if (std::FILE* fp = openExclusive(*tmpName, alsoRead)) return fp;
        if (errno != EEXIST) break;
    }
    throw fileError(path, std::string("cannot create a temporary file beside it: ") + std::strerror(errno));
}

}  // namespace

namespace {

#ifndef _WIN32
// The temporary a signal must remove, kept where a handler may read it.
char gPendingTemporary[PATH_MAX + 64];
volatile sig_atomic_t gHavePendingTemporary = 0;

extern "C" void removeTemporaryAndDie(int signal) {
    if (gHavePendingTemporary) unlink(gPendingTemporary);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

void watchSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

void setPendingTemporary(const std::string& name) {
    gHavePendingTemporary = 0;
    if (name.empty() || name.size() >= sizeof gPendingTemporary) return;
    std::memcpy(gPendingTemporary, name.c_str(), name.size() + 1);
    gHavePendingTemporary = 1;
}

// The file a path finally names: symbolic links followed one at a time,
// relative ones from the link's own directory. A dangling link names the
// file it would point to.
std::string followLinks(const std::string& path) {
    std::string p = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[PATH_MAX];
        const ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n < 0) return p;
        std::string target(buf, static_cast<size_t>(n));
        const size_t slash = p.rfind('/');
        if (target[0] != '/' && slash != std::string::npos) target = p.substr(0, slash + 1) + target;
        p = target;
    }
    throw fileError(path, "too many levels of symbolic links");
}

// Whether this process may write the file, from its mode bits alone (so
// that the answer is the same for the superuser).
bool modeLetsWrite(const struct stat& st) {
    if (geteuid() == 0) return (st.st_mode & 0222) != 0;
    if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) != 0;
    if (st.st_gid == getegid()) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}
#endif

}  // namespace

OutputFile::OutputFile(const std::string& path, bool force) : path_(path), target_(path) {
#ifndef _WIN32
    target_ = followLinks(path);  // cppcheck-suppress useInitializationList ; Windows keeps the path as given
    struct stat st {};
    if (stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        existed_ = true;
        mode_ = st.st_mode & 07777;
        owner_ = static_cast<long>(st.st_uid);
        group_ = static_cast<long>(st.st_gid);
        if (!force && !modeLetsWrite(st)) throw fileError(path, "is read-only; use --force to replace it");
    } else if (S_ISDIR(st.st_mode)) {
        throw fileError(path, "is a directory");
    }
    watchSignals();
#else
    (void)force;
#endif
    fp_ = createTemporaryBeside(target_, &tmp_);
#ifndef _WIN32
    setPendingTemporary(tmp_);
#endif
}

OutputFile::~OutputFile() { discard(); }

std::FILE* OutputFile::openScratch() {
#ifdef _WIN32
    return std::tmpfile();
#else
    // Removed at once: the open stream keeps it until it is closed, and
    // nothing is left behind however the run ends.
    std::string name;
    std::FILE* fp = createTemporaryBeside(target_ + ".scratch", &name, true);
    unlink(name.c_str());
    return fp;
#endif
}

void OutputFile::discard() {
    if (fp_) std::fclose(fp_);
    fp_ = nullptr;
    if (!tmp_.empty()) std::remove(tmp_.c_str());
    tmp_.clear();
#ifndef _WIN32
    setPendingTemporary({});
#endif
}

void OutputFile::commit() {
    if (std::fflush(fp_) != 0 || std::ferror(fp_)) {
        const int e = errno;
        discard();
        throw fileError(path_, std::string("cannot write: ") + std::strerror(e));
    }
#ifndef _WIN32
    if (existed_) {
        const int fd = fileno(fp_);
        // The owner first: changing it may clear set-id bits, which the mode
        // then restores. A user may only give the file a group of theirs.
        if (fchown(fd, static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0 &&
            fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group_)) != 0) {
            // Kept as this user's file: the system does not permit more.
        }
        if (fchmod(fd, static_cast<mode_t>(mode_)) != 0) {
            const int e = errno;
            discard();
            throw fileError(path_, std::string("cannot set the mode of the new file: ") + std::strerror(e));
        }
    }
#endif
    std::FILE* fp = fp_;
    fp_ = nullptr;
    if (std::fclose(fp) != 0) {
        const int e = errno;
        discard();
        throw fileError(path_, std::string("cannot write: ") + std::strerror(e));
    }
    const std::string refused = replaceFile(tmp_, target_);
    if (!refused.empty()) {
        discard();
        throw fileError(path_, "cannot replace it: " + refused);
    }
    tmp_.clear();
#ifndef _WIN32
    setPendingTemporary({});
#endif
}

namespace {

namespace fs = std::filesystem;

// A name beside `path` that nothing has yet: path + ".SUFFIX-XXXXXXXX".
std::string unusedNameBeside(const std::string& path, const char* suffix) {
    const auto seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (uint64_t attempt = 0; attempt < 100; ++attempt) {
        char tail[48];
        std::snprintf(tail, sizeof tail, ".%s-%08llx", suffix,
                      static_cast<unsigned long long>((seed + attempt * 7919) & 0xFFFFFFFFu));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path + tail, ec))) return path + tail;
    }
    throw fileError(path, std::string("cannot find a free name beside it for a temporary folder"));
}

// The folder a signal removes before the run ends: the temporary tree until
// it is committed, then the old OUT while it is removed. The lock makes a
// commit's renames whole as far as a signal is concerned.
std::mutex gTreeLock;
std::string gPendingTree;

void setPendingTree(const std::string& path) {
    const std::lock_guard<std::mutex> lock(gTreeLock);
    gPendingTree = path;
}

// Tiles may still be written while the tree goes, so removal is tried a few
// times until nothing is left.
void removeTree(const std::string& path) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (!fs::exists(fs::symlink_status(path, ec))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

#ifndef _WIN32
// A folder cannot be removed from inside a signal handler, so while a tree
// is written the signals are blocked in every thread but one, which waits
// for them, removes what is pending and ends the run with the signal.
// Threads started before the first tree keep their signals; the tool
// starts none before it.
void watchTreeSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread([set] {
            int caught = 0;
            if (sigwait(&set, &caught) != 0) return;
            {
                const std::lock_guard<std::mutex> lock(gTreeLock);
                if (!gPendingTree.empty()) removeTree(gPendingTree);
                if (gHavePendingTemporary) unlink(gPendingTemporary);
                ::signal(caught, SIG_DFL);
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, caught);
                pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
                raise(caught);
            }
        }).detach();
    });
}
#else
// Ctrl-C, Ctrl-Break or a closed console: the handler runs on a thread of
// its own, removes the pending tree and lets the default handler end the
// process.
BOOL WINAPI removeTreeOnConsoleEvent(DWORD) {
    const std::lock_guard<std::mutex> lock(gTreeLock);
    if (!gPendingTree.empty()) removeTree(gPendingTree);
    return FALSE;
}

void watchTreeSignals() {
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(removeTreeOnConsoleEvent, TRUE); });
}
#endif

}  // namespace

OutputTree::OutputTree(const std::string& path, bool force) : path_(path), target_(path) {
#ifndef _WIN32
    target_ = followLinks(path);  // cppcheck-suppress useInitializationList ; Windows keeps the path as given
#endif
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(target_, ec);
    if (fs::exists(st) && !force) {
        if (!fs::is_directory(st)) throw fileError(path, "exists and is not a folder; use --force to replace it");
        if (!fs::is_empty(target_, ec)) throw fileError(path, "exists; use --force to replace it whole");
    }
    watchTreeSignals();
    tmp_ = unusedNameBeside(target_, "tmp");
    if (!fs::create_directory(tmp_, ec))
        throw fileError(path, "cannot create a temporary folder beside it: " + ec.message());
    setPendingTree(tmp_);
}

OutputTree::~OutputTree() { discard(); }

void OutputTree::discard() {
    if (tmp_.empty()) return;
    removeTree(tmp_);
    setPendingTree({});
    tmp_.clear();
}

void OutputTree::commit() {
    std::string old;
    {
        const std::lock_guard<std::mutex> lock(gTreeLock);
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(target_, ec);
        // An empty folder is replaced by the rename itself; anything else
        // moves aside first.
        if (fs::exists(st) && !(fs::is_directory(st) && fs::is_empty(target_, ec))) {
            old = unusedNameBeside(target_, "old");
            fs::rename(target_, old, ec);
            if (ec) throw fileError(path_, "cannot move it aside to replace it: " + ec.message());
        }
        fs::rename(tmp_, target_, ec);
        if (ec) {
            std::error_code back;
            if (!old.empty()) fs::rename(old, target_, back);
            throw fileError(path_, "cannot replace it: " + ec.message());
        }
        tmp_.clear();
        gPendingTree = old;
    }
    if (!old.empty()) removeTree(old);
    setPendingTree({});
}

void refuseDirectory(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw fileError(path, "is a directory");
}

ResultSize resultSize(FileFormat format, const OutputShape& shape) {
    ResultSize size;
    size.samples = shape.rowBytes() * shape.height;
    // Low-depth grey packs its samples; PNG adds a filter byte a row.
    const int64_t stored = shape.bitDepth < 8 ? (shape.rowBytes() * shape.bitDepth + 7) / 8 : shape.rowBytes();
    const int64_t rows = (stored + (format == FileFormat::Png ? 1 : 0)) * shape.height;
    int64_t ratio = 1032;
    if (format == FileFormat::Netpbm) ratio = 1;
    if (format == FileFormat::Tiff) {
        const TiffCompression c = shape.tiffOutput.compression;
        ratio = c == TiffCompression::None   ? 1
                : c == TiffCompression::Lzw  ? 2048
                : c == TiffCompression::Zstd ? 32768
                                             : 1032;
    }
    size.leastFile = rows / ratio;
    return size;
}

std::string describeBytes(int64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double v = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (v >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        v /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", v, kUnits[unit]);
    return text;
}

void checkResultFits(const std::string& name, const std::string& target, const ResultSize& size, int64_t maxOutput) {
    std::error_code ec;
    const fs::path folder = fs::absolute(fs::path(target), ec).parent_path();
    const fs::space_info space = fs::space(folder, ec);
    const int64_t needed = size.leastFile + size.scratch;
    if (!ec && space.available < static_cast<uintmax_t>(INT64_MAX) && needed > static_cast<int64_t>(space.available)) {
        std::string what = describeBytes(size.samples) + " of samples";
        if (size.leastFile != size.samples) what += ", at least " + describeBytes(size.leastFile) + " written";
        if (size.scratch > 0) what += ", and " + describeBytes(size.scratch) + " of scratch space";
        throw fileError(name, "the result (" + what + ") cannot fit in the " +
                                  describeBytes(static_cast<int64_t>(space.available)) + " free on its file system");
    }
    if (maxOutput > 0 && size.samples > maxOutput)
        throw fileError(name, "the result is " + describeBytes(size.samples) + " of samples, more than --max-output " +
                                  describeBytes(maxOutput) + " (give a larger --max-output, or 0 for no limit)");
}

void writeImageFile(OutputFile& out, const Raster& raster) {
    checkOutputPossible(out.name(), raster.channels);
    OutputShape shape;
    shape.width = raster.width;
    shape.height = raster.height;
    shape.channels = raster.channels;
    shape.sampleBytes = raster.depth / 8;
    shape.bitDepth = raster.depth;
    shape.maxval = raster.maxval;
    const std::unique_ptr<RowWriter> writer = openRowWriter(out.stream(), outputFormat(out.name()), shape, out.name());
    const size_t perRow = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.channels);
    std::vector<uint8_t> row(perRow * static_cast<size_t>(shape.sampleBytes));
    for (size_t y = 0; y < static_cast<size_t>(raster.height); ++y) {
        if (raster.depth == 8) {
            std::memcpy(row.data(), raster.samples8.data() + y * perRow, perRow);
        } else {
            for (size_t i = 0; i < perRow; ++i) {
                row[2 * i] = static_cast<uint8_t>(raster.samples16[y * perRow + i] >> 8);
                row[2 * i + 1] = static_cast<uint8_t>(raster.samples16[y * perRow + i] & 0xFF);
            }
        }
        writer->writeRows(row.data(), 1);
    }
    writer->finish({});
    out.commit();
}

void writeImageFile(const std::string& path, const Raster& raster) {
    checkOutputPossible(path, raster.channels);
    OutputFile out(path, false);
    writeImageFile(out, raster);
}

}  // namespace imageio
