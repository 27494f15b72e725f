// Format detection, output-format choice and the replace-on-success writer.
// The temporary file is created exclusively beside OUT, so the final rename
// stays on one file system; on any failure it is removed and OUT is left as
// it was.
#include "imagefile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "netpbm.h"
#include "pngio.h"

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

#  include <climits>
#endif

namespace cli {

// Both kinds of source meet here: without a stream the bytes come from memory, and min keeps the
// copy inside what is left, so at the end it returns 0 just as fread does. peek, get and read rely
// on 0 meaning the end.
size_t Reader::readMore(unsigned char* out, size_t n) {
    if (!fp_) {
        const size_t got = std::min(n, size_ - position_);
        std::memcpy(out, data_ + position_, got);
        position_ += got;
        return got;
    }
    const size_t got = std::fread(out, 1, n, fp_);
    // A short count from fread may be an error or the end. The error is thrown here, so callers
    // can take 0 as the end without asking again.
    if (std::ferror(fp_)) throw fileError(name_, std::string("cannot read: ") + std::strerror(errno));
    return got;
}

int64_t Reader::remaining() const {
    // Bytes that peek took from the source but nobody has consumed still count as remaining. For a
    // 100-byte file after an 8-byte peek the stream stands at 8, so the result is 92 + 8 = 100.
    const auto ahead = static_cast<int64_t>(aheadLength_ - aheadPosition_);
    if (!fp_) return static_cast<int64_t>(size_ - position_) + ahead;
    struct stat st {};
    // Only a regular file has a size that means anything here; for a pipe or a terminal the answer
    // is -1, unknown.
    if (fstat(fileno(fp_), &st) != 0 || (st.st_mode & S_IFMT) != S_IFREG) return -1;
#ifdef _WIN32
    const int64_t at = _ftelli64(fp_);
#else
    const int64_t at = ftello(fp_);
#endif
    // The clamp covers a stream position beyond the size fstat gave, which would otherwise make
    // the count negative.
    return at < 0 ? -1 : std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - at) + ahead;
}

// Copies from the start of the look-ahead buffer whatever has been consumed, so call it before get
// or read. Repeated calls return the same bytes, and a request above the buffer's size is cut to
// it.
size_t Reader::peek(unsigned char* out, size_t n) {
    n = std::min(n, sizeof ahead_);
    // One call may bring fewer bytes than asked for, so it keeps filling until the buffer holds n
    // or the source ends.
    while (aheadLength_ < n) {
        const size_t got = readMore(ahead_ + aheadLength_, n - aheadLength_);
        if (got == 0) break;
        aheadLength_ += got;
    }
    const size_t have = std::min(n, aheadLength_);
    std::memcpy(out, ahead_, have);
    return have;
}

int Reader::get() {
    // The buffer holds unsigned chars, so a byte 0xFF comes back as 255 and cannot be mistaken for
    // the -1 of the end.
    if (aheadPosition_ < aheadLength_) return ahead_[aheadPosition_++];
    unsigned char c = 0;
    return readMore(&c, 1) == 1 ? c : -1;
}

size_t Reader::read(void* out, size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    // Peeked bytes are handed out first, since the source has already moved past them. The rest
    // goes straight into the caller's buffer.
    size_t done = 0;
    while (done < n && aheadPosition_ < aheadLength_) p[done++] = ahead_[aheadPosition_++];
    while (done < n) {
        const size_t got = readMore(p + done, n - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Detection only peeks, so the chosen reader still gets the file from its first byte, signature
// included.
std::unique_ptr<RowReader> openRowReader(Reader& reader, const ReadOptions& options) {
    unsigned char sig[8];
    const size_t n = reader.peek(sig, sizeof sig);
    if (n == 0) throw fileError(reader.name(), "empty file");
    if (isPngSignature(sig, n)) return openPngReader(reader, options);
    // All of P1 to P7 goes to the Netpbm reader, which is left to judge the variant; the message
    // below is for files with neither magic.
    if (n >= 2 && sig[0] == 'P' && sig[1] >= '1' && sig[1] <= '7') return openNetpbmReader(reader);
    throw fileError(reader.name(), "not a binary PGM/PPM or PNG file (bad magic)");
}

std::unique_ptr<RowWriter> openRowWriter(std::FILE* fp, FileFormat format, const OutputShape& shape,
                                         const std::string& name) {
    if (format == FileFormat::Png) return openPngWriter(fp, shape, name);
    return openNetpbmWriter(fp, shape, name);
}

// Returns the reason as text, or an empty string when the shape is acceptable, so that the caller
// decides how to report it.
std::string checkRowShape(int64_t width, int64_t height, int channels, int sampleBytes) {
    if (width <= 0 || height <= 0) return "empty image (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    if (width > INT32_MAX || height > INT32_MAX)
        return "dimensions " + std::to_string(width) + "x" + std::to_string(height) + " beyond 2147483647";
    // The width check above must come first, as it bounds this product. A 16-bit RGBA row of 1000
    // pixels gives 1000 * 4 * 2 = 8000 bytes.
    const int64_t rowBytes = width * channels * sampleBytes;  // below 2^34
    if (rowBytes > kMaxRowBytes)
        return "dimensions " + std::to_string(width) + "x" + std::to_string(height) + " with " +
               std::to_string(channels) + " channel(s) of " + std::to_string(8 * sampleBytes) + " bits: rows of " +
               std::to_string(rowBytes) + " bytes exceed the limit of " + kMaxRowText + " per row";
    return {};
}

namespace {

// Returns the extension with its dot, in lower case: "a/B.PNG" gives ".png".
std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a directory: "dir.v2/out" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Creates and opens a file that must not exist yet.
std::FILE* openExclusive(const std::string& name, bool alsoRead) {
#ifdef _WIN32
    // The binary flag stops the C runtime from turning each newline byte of the image data into
    // two bytes.
    const int fd = _open(name.c_str(), (alsoRead ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_EXCL | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* fp = _fdopen(fd, alsoRead ? "w+b" : "wb");
    // The stream takes over the descriptor only when _fdopen succeeds; otherwise it must be closed
    // here or it leaks.
    if (!fp) _close(fd);
#else
    // O_EXCL also refuses a name that is a symbolic link, so no other file is opened through it.
    // Scratch files, which are read back, are private to the user (0600); an output starts with
    // 0666 less the umask.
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
    // rename replaces an existing target in one step, so other processes see either the old file
    // or the complete new one.
    if (std::rename(tmp.c_str(), path.c_str()) == 0) return {};
    return std::strerror(errno);
#endif
}

// Opens a new file beside path that did not exist before.
std::FILE* createTemporaryBeside(const std::string& path, std::string* tmpName, bool alsoRead = false) {
    // The clock only makes a clash of names unlikely; the exclusive creation is what guarantees a
    // new file.
    const auto seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (uint64_t attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // The mask keeps eight hex digits, so the suffix is always 13 characters. Each attempt
        // moves the number on by 7919 and so tries another name.
        std::snprintf(suffix, sizeof suffix, ".tmp-%08llx",
                      static_cast<unsigned long long>((seed + attempt * 7919) & 0xFFFFFFFFu));
        *tmpName = path + suffix;
        errno = 0;
        if (std::FILE* fp = openExclusive(*tmpName, alsoRead)) return fp;
        // Only a name already taken is worth another attempt. Other causes, such as a missing
        // directory, would fail for the next name too.
        if (errno != EEXIST) break;
    }
    throw fileError(path, std::string("cannot create a temporary file beside it: ") + std::strerror(errno));
}

}  // namespace

FileFormat outputFormat(const std::string& path) {
    const std::string ext = lowerExtension(path);
    // An empty extension matches none of these, so a path without one ends in the usage error.
    if (ext == ".pgm" || ext == ".ppm" || ext == ".pnm") return FileFormat::Netpbm;
    if (ext == ".png") return FileFormat::Png;
    throw usageError(path + ": unknown output format '" + ext + "' (use .pgm, .ppm, .pnm or .png)");
}

void checkOutputPossible(const std::string& path, int channels) {
    if (outputFormat(path) == FileFormat::Png) {
        if (!pngSupported())
            throw fileError(path, "PNG support was not built in; this zempelc writes binary PGM/PPM only");
        return;
    }
    // The extension .pnm passes both tests below, so it takes one channel or three.
    const std::string ext = lowerExtension(path);
    if (channels == 2 || channels == 4)
        throw fileError(path, std::string("PGM/PPM cannot hold the alpha channel of this ") + channelName(channels) +
                                  " image (write .png)");
    if (ext == ".pgm" && channels != 1)
        throw fileError(path, std::string("a PGM holds grey only, this image is ") + channelName(channels) +
                                  " (write .ppm or .png)");
    if (ext == ".ppm" && channels != 3)
        throw fileError(path, std::string("a PPM holds RGB only, this image is ") + channelName(channels) +
                                  " (write .pgm or .png)");
}

namespace {

#ifndef _WIN32
// The temporary a signal must remove, kept where a handler may read it.
char gPendingTemporary[PATH_MAX + 64];
// This is the type the language lets a handler read while the main program writes it.
volatile sig_atomic_t gHavePendingTemporary = 0;

// Uses only calls that are permitted inside a signal handler; std::remove and anything that
// allocates must stay out.
extern "C" void removeTemporaryAndDie(int signal) {
    if (gHavePendingTemporary) unlink(gPendingTemporary);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // The signal is blocked while its handler runs, so this one is delivered on return, now with
    // the default action. The parent then sees a process ended by that signal, not an ordinary
    // exit.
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
    // The flag is lowered before the name changes and raised after it is whole, so a signal in
    // between never removes a half-written name.
    gHavePendingTemporary = 0;
    // An empty name just clears the slot. A name that does not fit is not registered, so a signal
    // leaves that temporary behind.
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
        // A path that does not exist ends the walk as well, which is how a new OUT comes through
        // unchanged.
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[PATH_MAX];
        const ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n < 0) return p;
        std::string target(buf, static_cast<size_t>(n));
        const size_t slash = p.rfind('/');
        // For a link "a/link" holding "b/out.png" the next path is "a/b/out.png"; an absolute
        // target replaces the path whole.
        if (target[0] != '/' && slash != std::string::npos) target = p.substr(0, slash + 1) + target;
        p = target;
    }
    // Reached after 40 links, which is how a cycle of links ends.
    throw fileError(path, "too many levels of symbolic links");
}

// Whether this process may write the file, from its mode bits alone (so
// that the answer is the same for the superuser).
bool modeLetsWrite(const struct stat& st) {
    // The superuser passes when any write bit is set, so mode 0444 counts as read-only for root as
    // well.
    if (geteuid() == 0) return (st.st_mode & 0222) != 0;
    // Only the first class that matches decides: with mode 0464 the owner is refused even though
    // the group may write.
    if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) != 0;
    if (st.st_gid == getegid()) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}
#endif

}  // namespace

// Whatever can refuse OUT comes before the temporary is created. A constructor that throws gets no
// destructor call, so a later throw would leave the file behind.
OutputFile::OutputFile(const std::string& path, bool force) : path_(path), target_(path) {
#ifndef _WIN32
    target_ = followLinks(path);  // cppcheck-suppress useInitializationList ; Windows keeps the path as given
    struct stat st {};
    // Only a regular file passes on its mode and owner, set-id and sticky bits included. For
    // anything else existed_ stays false and commit leaves the new file's own.
    if (stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        existed_ = true;
        mode_ = st.st_mode & 07777;
        owner_ = static_cast<long>(st.st_uid);
        group_ = static_cast<long>(st.st_gid);
        if (!force && !modeLetsWrite(st)) throw fileError(path, "is read-only; use --force to replace it");
    }
    watchSignals();
#else
    (void)force;
#endif
    // Placed beside the resolved target and not beside the link, which may lie on another file
    // system where a rename could not reach.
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

// May be called repeatedly: each step resets its member. After a successful commit both are
// already empty, so the destructor does not touch the new OUT.
void OutputFile::discard() {
    if (fp_) std::fclose(fp_);
    fp_ = nullptr;
    if (!tmp_.empty()) std::remove(tmp_.c_str());
    tmp_.clear();
#ifndef _WIN32
    setPendingTemporary({});
#endif
}

// To be called once, after the last write: the stream is closed here whether it succeeds or
// throws. Each failure saves errno before discard, whose own calls may change it.
void OutputFile::commit() {
    // ferror also reports an earlier write that failed unnoticed, even when this last flush
    // succeeds.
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
        // Unlike the mode given at creation, this one is not reduced by the umask, so the new file
        // gets the old bits exactly.
        if (fchmod(fd, static_cast<mode_t>(mode_)) != 0) {
            const int e = errno;
            discard();
            throw fileError(path_, std::string("cannot set the mode of the new file: ") + std::strerror(e));
        }
    }
#endif
    // fclose ends the stream even when it fails, so fp_ is cleared first; otherwise discard would
    // close it twice.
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
    // The temporary's name no longer exists after the rename, so there is nothing left for discard
    // or a signal to remove.
    tmp_.clear();
#ifndef _WIN32
    setPendingTemporary({});
#endif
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
    // Counted in samples, not bytes. The factors are widened before multiplying so that the
    // product is not formed in a narrower type.
    const size_t perRow = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.channels);
    std::vector<uint8_t> row(perRow * static_cast<size_t>(shape.sampleBytes));
    for (size_t y = 0; y < static_cast<size_t>(raster.height); ++y) {
        if (raster.depth == 8) {
            std::memcpy(row.data(), raster.samples8.data() + y * perRow, perRow);
        } else {
            for (size_t i = 0; i < perRow; ++i) {
                // Two-byte samples are handed on high byte first, as PNG and Netpbm store them:
                // 0x1234 becomes 0x12, 0x34.
                row[2 * i] = static_cast<uint8_t>(raster.samples16[y * perRow + i] >> 8);
                row[2 * i + 1] = static_cast<uint8_t>(raster.samples16[y * perRow + i] & 0xFF);
            }
        }
        writer->writeRows(row.data(), 1);
    }
    // The writer must finish before the commit, which closes the stream it writes to.
    writer->finish({});
    out.commit();
}

void writeImageFile(const std::string& path, const Raster& raster) {
    // Checked here as well as in the call below, so that an impossible output fails before a
    // temporary is created.
    checkOutputPossible(path, raster.channels);
    OutputFile out(path, false);
    writeImageFile(out, raster);
}

const char* formatName(FileFormat format) { return format == FileFormat::Png ? "PNG" : "Netpbm"; }

void writeBytes(std::FILE* fp, const void* data, size_t n, const std::string& name) {
    // A zero count skips fwrite, so data may then be null.
    if (n && std::fwrite(data, 1, n, fp) != n)
        throw fileError(name, std::string("cannot write: ") + std::strerror(errno));
}

}  // namespace cli
