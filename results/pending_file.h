// Writing one file safely: the new content goes to a temporary file in
// the target's own folder, is synced, and is renamed over the target only
// when complete, so that a failed or interrupted write never leaves a
// half-written file under the target's name.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sim/error.h"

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
// An existing path is opened for writing as results/links_and_modes.h
// tells; the temporary file is made in the folder of the file that was
// opened and carries its permission bits (rwx only: never set-user-ID,
// set-group-ID or sticky). A new file gets 0666 less the umask. When that
// folder cannot be written but the file can, the content is kept for an
// in-place rewrite (results/rewrite_file.h). Every write, the flush, the
// sync and the close are checked; on any error the temporary file is
// removed and the Error names path and the system's reason.
Expected<PendingFile> write_pending_file(const std::string& path,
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
    // Why the writer failed (the path it was given and the system's
    // reason); meaningful once ok() is false.
    const Error& error() const { return error_; }
    void write(std::string_view bytes);
    // Flushes, syncs and closes the file: the pending file, or the Error
    // of the first failure (nothing is then left). The writer is done
    // either way.
    Expected<PendingFile> finish();

private:
    void abandon();
    // Records the first failure, with errno_value (EIO when 0).
    void fail(int errno_value);

    std::string path_;  // as given, for the Error
    PendingFile file_;
    std::FILE* stream_ = nullptr;
    bool ok_ = false;
    Error error_;        // the first failure; code 0 while none
    bool open_ = false;  // a temporary file (or in-place content) is held
};

// Puts the new content in place (rename, or the in-place rewrite) and
// syncs the folder; on failure removes the temporary file and returns
// the Error (naming the target), the target as it was (an in-place
// rewrite that fails midway may leave the target partly written).
Expected<void> commit_pending_file(const PendingFile& file);

// Removes the temporary file (and a file created through a dangling link).
void discard_pending_file(const PendingFile& file);

// ------------------------------------------- shared with the set commit

// Keeps errno as it is for the life of the scope: the reason of a failure
// outlives the cleanup after it.
struct KeepErrno {
    int saved = errno;
    ~KeepErrno() { errno = saved; }
};

// Removes the temporary file of file and takes it out of the registry.
void remove_temporary(const PendingFile& file);
// Removes the empty file a dangling link made the open create, if it is
// still that file.
void remove_created_target(const PendingFile& file);
// Syncs a folder after a rename in it; best effort.
void sync_folder(const std::string& folder);
// The Error of a failed step on path: errno_value (EIO when 0) and its
// reason.
Error file_error(std::string what, const std::string& path, int errno_value);

}  // namespace pellanor
