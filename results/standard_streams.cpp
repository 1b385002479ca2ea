// Standard output through a spool, standard input read from its start.
#include "results/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>

#include "results/file_io.h"
#include "results/signal_cleanup.h"

namespace pellanor {

namespace {

// A file without a name in folder, open for reading and writing; -1 and
// errno on failure.
int unnamed_file(const std::string& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Some file systems and kernels refuse O_TMPFILE with one of these three errors. Any other
    // failure, such as a missing folder or no permission, would hit the fallback too, so it goes
    // back to the caller with errno as open left it.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without O_TMPFILE: a hidden file, removed at once;
    // no signal comes between.
    const SignalHold hold;
    std::string name = folder + "/.pellanor-spool-XXXXXX";
    // mkostemp writes the chosen letters over the Xs in name itself, so name must be a writable
    // string, and the unlink below removes the name actually made.
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) unlink(name.c_str());
    return named;
}

}  // namespace

std::string stream_name(const std::string& path, bool input) {
    if (!is_standard_stream(path)) return path;
    return input ? "standard input" : "standard output";
}

std::string spool_folder() {
    const char* folder = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR, such as "spool", falls back to /tmp; the null test must
    // come first.
    return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

// ok_ starts false and is set only at the end, so each early return leaves a failed spool with its
// reason in error_.
Spool::Spool() {
    const std::string folder = spool_folder();
    const int fd = unnamed_file(folder);
    if (fd < 0) {
        error_ = Error::from_errno("cannot make a temporary file", folder, errno);
        return;
    }
    file_ = fdopen(fd, "w+");
    // Once fdopen succeeds, file_ owns fd and fclose closes it; until then fd must be closed here,
    // after errno has been read.
    if (file_ == nullptr) {
        error_ = Error::from_errno("cannot make a temporary file", folder, errno);
        close(fd);
        return;
    }
    ok_ = true;
}

Spool::~Spool() {
    if (file_ != nullptr) std::fclose(file_);
}

// Keeps the first failure only: ok_ is false from then on, so later ones change nothing. An errno
// of 0 becomes EIO, so that the Error never reports success as its reason.
void Spool::fail(std::string what, int errno_value) {
    if (ok_) error_ = Error::from_errno(std::move(what), spool_folder(), errno_value != 0 ? errno_value : EIO);
    ok_ = false;
}

void Spool::write(std::string_view bytes) {
    // A failed spool drops further bytes, which lets a caller write on and test ok() later; file_
    // may be null then.
    if (!ok_ || bytes.empty()) return;
    // stdio buffers the bytes, so a full disk may show up only at a later write or at the fflush
    // in copy_to() or reader().
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        fail("cannot write a temporary file", errno);
}

Expected<void> Spool::copy_to(std::ostream& out) {
    // The loop below reads the descriptor directly and would miss bytes still in stdio's buffer.
    if (ok_ && std::fflush(file_) != 0) fail("cannot write a temporary file", errno);
    if (!ok_) return error_;
    const int fd = fileno(file_);
    char buffer[1 << 16];
    errno = 0;  // what a failed write of out leaves here is its reason
    // pread takes its own offset and leaves the position of file_ alone, so writing can continue
    // after a copy. Short reads are fine, since at advances by what was got.
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Error::from_errno("cannot read a temporary file", spool_folder(), errno);
        if (got == 0) break;
        // A failed write leaves out in a failed state, so the flush test after the loop reports
        // it.
        if (!out.write(buffer, got)) break;
        at += got;
    }
    if (!out.flush()) return Error::from_errno("cannot write standard output", {}, errno != 0 ? errno : EIO);
    return {};
}

// Finish writing before calling this: the duplicate shares one file position with file_, so
// rewinding it also moves where later writes would land.
Expected<std::unique_ptr<std::istream>> Spool::reader() {
    if (ok_ && std::fflush(file_) != 0) fail("cannot write a temporary file", errno);
    if (!ok_) return error_;
    const int fd = fcntl(fileno(file_), F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) {
        // close may change errno, so the reason is saved first.
        const int error = errno;
        if (fd >= 0) close(fd);
        return Error::from_errno("cannot read a temporary file", spool_folder(), error);
    }
    return std::unique_ptr<std::istream>(std::make_unique<FdStream>(fd));
}

Expected<std::unique_ptr<std::istream>> open_standard_input() {
    const auto failure = [](int errno_value) { return Error::from_errno("cannot read standard input", {}, errno_value); };
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) return failure(errno);
    if (S_ISREG(st.st_mode)) {
        // With a duplicate, closing the stream's descriptor cannot close descriptor 0.
        const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return failure(errno);
        return std::unique_ptr<std::istream>(std::make_unique<FdStream>(fd));
    }
    // A pipe, a terminal: read once, to its end.
    Spool spool;
    char buffer[1 << 16];
    while (spool.ok()) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failure(errno);
        // spool is destroyed on return, but the reader's duplicate descriptor keeps the unnamed
        // file alive.
        if (got == 0) return spool.reader();
        spool.write(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    return spool.error();
}

// Exactly one of the two members is set here, and the other methods choose by which one it is.
OutputWriter::OutputWriter(const std::string& path) {
    if (is_standard_stream(path))
        spool_ = std::make_unique<Spool>();
    else
        file_ = std::make_unique<PendingFileWriter>(path);
}

void OutputWriter::write(std::string_view bytes) {
    if (file_)
        file_->write(bytes);
    else if (spool_)
        spool_->write(bytes);
}

}  // namespace pellanor
