// Safe file writing: a file is rewritten through a temporary file in its
// own folder that is renamed over it, so that a failed or interrupted
// write never leaves a half-written file under the target's name. A set
// of files can be committed together: every target gets its new content,
// or every target keeps its old one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellanor {

using ByteSink = std::function<void(std::string_view)>;

// A file whose new content is complete and synced but not yet in place.
struct PendingFile {
    std::string temporary;  // the new content under a hidden name in the target's folder;
                            // empty for an in-place rewrite
    std::string target;     // the file that gets the content: the file a link at the given
                            // path leads to, when this process may open it for writing
    // The target's folder cannot be written (no temporary file can be made
    // there) but the target itself can: the content waits in memory and
    // the commit truncates and writes the file in place. Not atomic.
    bool in_place = false;
    std::string content;    // the bytes of an in-place rewrite
    dev_t device = 0;       // the existing target's identity when it was opened,
    ino_t inode = 0;        // checked again before an in-place rewrite
    // A dangling link made the open for writing create the (empty) file it
    // names: discarding removes that file again.
    bool created_through_link = false;
};

// Writes what produce sends to its sink as the new content of path.
//
// An existing path is opened for writing (without truncating it, and
// without waiting on a pipe or taking a terminal) exactly as the kernel
// lets this process open it, so that a link is followed only where the
// kernel would follow it for this process; what was opened must be a
// regular file. The temporary file is made in the folder of the file that
// was opened and carries its permission bits (rwx only: never set-user-ID,
// set-group-ID or sticky). A new file gets 0666 less the umask. When that
// folder cannot be written but the file can, the content is kept for an
// in-place rewrite. Every write, the flush, the sync and the close are
// checked; on any error the temporary file is removed and nullopt
// returned, errno telling the reason.
std::optional<PendingFile> write_pending_file(const std::string& path,
                                              const std::function<void(const ByteSink&)>& produce);

// The same written piece by piece over time: the temporary file is made
// (and registered for the cleanup on a signal) when the writer opens, and
// every piece goes straight to it, so that a long file never waits in
// memory (but for the in-place case, whose content waits in memory as
// above). A writer destroyed without finish() removes its temporary file.
class PendingFileWriter {
public:
    // Opens the temporary file for path as write_pending_file does; ok()
    // is false when that failed.
    explicit PendingFileWriter(const std::string& path);
    ~PendingFileWriter();
    PendingFileWriter(const PendingFileWriter&) = delete;
    PendingFileWriter& operator=(const PendingFileWriter&) = delete;

    // False once opening or any write failed.
    bool ok() const { return ok_; }
    void write(std::string_view bytes);
    // Flushes, syncs and closes the file: the pending file, or nullopt on
    // any error (nothing is then left; errno tells the reason, as it does
    // after a failed open). The writer is done either way.
    std::optional<PendingFile> finish();

private:
    void abandon();

    PendingFile file_;
    std::FILE* stream_ = nullptr;
    bool ok_ = false;
    int error_ = 0;      // errno of the first write or close that failed
    bool open_ = false;  // a temporary file (or in-place content) is held
};

// Puts the new content in place (rename, or the in-place rewrite) and
// syncs the folder; on failure removes the temporary file and returns
// false (errno telling the reason), the target as it was (an in-place rewrite that fails midway may
// leave the target partly written).
bool commit_pending_file(const PendingFile& file);

// Removes the temporary file (and a file created through a dangling link).
void discard_pending_file(const PendingFile& file);

// Commits every file of the set as one: nothing is replaced before the
// call (each file was complete and synced by write_pending_file); each
// existing target is kept under a hidden name while its new file is
// renamed into place; when a replacement fails, the targets already
// replaced get their old contents back and targets that did not exist
// before are removed. The backups are removed once the whole set is in
// place, and every folder touched is synced. A cleanup signal waits
// until the commit has completed or rolled back. In-place rewrites come
// last and cannot be rolled back once begun. On return, whatever the outcome, no temporary file of the set is
// left and the set is emptied. Returns the index of the file whose
// replacement failed, or nullopt when all went in.
std::optional<std::size_t> commit_file_set(std::vector<PendingFile>& files);

// Test hook: the step-th step of later file-set commits (counted from 1
// over the backups and renames that move files into place) fails as if
// the file system refused it. 0 turns the failure off.
void fail_file_set_step_for_testing(int step);

// ---------------------------------------------------------------- cleanup

// Every temporary file this process makes is registered until it is
// renamed into place or removed; the registry lives in storage that is
// set aside before the file is made, so that a signal handler can walk
// it without allocating.

// Removes every registered temporary file. Async-signal-safe: unlink
// only, no allocation, no lock.
void remove_registered_temporaries() noexcept;

// The number of temporary files registered now.
std::size_t registered_temporary_count();

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE that remove
// every registered temporary file and end the process with exit status
// 128 + the signal number, and ignores SIGXFSZ, so that a write past a
// file-size limit fails with EFBIG and counts as a write error. Call it
// from the main thread before any other thread starts. Any thread may
// write files: a thread that is making a temporary file or committing
// holds these signals back, and a handler that runs on another thread
// meanwhile waits until that file is registered or that commit has
// completed or rolled back; once a handler has begun, no file is made.
void install_cleanup_signal_handlers();

}  // namespace pellanor
