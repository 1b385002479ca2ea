// The cleanup on a signal: handlers for SIGINT, SIGTERM, SIGHUP and
// SIGPIPE remove every registered temporary file (and sync the files
// kept, and report them) and end the process, and
// FileSection keeps them from striking while a file is made or moved.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>

namespace pellanor {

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

// A file the handler syncs before the process ends (a journal kept for a
// later run; at most 8 at once); and taken off again.
void sync_on_cleanup_signal(int fd);
void stop_syncing_on_cleanup_signal(int fd);
// A line the handler writes to stderr before the process ends: before,
// the value of count, after (which ends the line). The texts and count
// must live until the report is taken off with nulls.
void report_on_cleanup_signal(const char* before, const std::atomic<std::int64_t>* count, const char* after);

// Holds the cleanup signals back on this thread while it lives.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t old_;
};

// A section that makes or moves files: the file it makes is registered
// before the section ends, and a commit in it completes or rolls back.
// The cleanup signals are held back on the thread in the section; a
// handler running on another thread waits for every section to end, and
// once a handler has begun no section starts.
class FileSection {
public:
    FileSection();
    ~FileSection();
    FileSection(const FileSection&) = delete;
    FileSection& operator=(const FileSection&) = delete;
    // False when the process is ending: make no file.
    bool open() const { return open_; }

private:
    SignalHold hold_;
    bool open_ = true;
};

}  // namespace pellanor
