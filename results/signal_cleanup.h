// The cleanup on a signal: handlers for SIGINT, SIGTERM, SIGHUP and
// SIGPIPE remove every registered temporary file and end the process, and
// FileSection keeps them from striking while a file is made or moved.
#pragma once

#include <signal.h>

namespace pellanor {

// The signals whose handlers clean up.
inline constexpr int cleanup_signal_numbers[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE that remove
// every registered temporary file and end the process with exit status
// 128 + the signal number, and ignores SIGXFSZ, so that a write past a
// file-size limit fails with EFBIG and counts as a write error. Call it
// from the main thread before any other thread starts. Any thread may
// write files: a thread that is making a temporary file or committing
// holds these signals back, and a handler that runs on another thread
// meanwhile waits until that file is registered or that commit has
// completed or rolled back; once a handler has begun, no file is made.
// Defined in results/cleanup_handlers.cpp: only a program that owns its
// process installs them, never a module loaded into another program (the
// R package, the Python module), whose host has handlers of its own.
void install_cleanup_signal_handlers();

// For the handlers: no section starts from now on, and the call returns
// once every section in progress has ended (waiting at most a minute).
// Async-signal-safe: atomics and nanosleep only.
void end_file_sections() noexcept;

// The point of no return of a commit of a set of files, against the
// cleanup signals: a commit that has replaced every target asks to go on.
// True: no cleanup signal has struck (nor waits on this thread), and
// until commit_finished() a cleanup signal is let go without ending the
// process, so that the commit completes and the tool ends as it would
// have (every file is new). False: a signal struck during the commit,
// which must roll back (the signal then ends the process as usual, with
// every target as it was). Call it inside a FileSection.
bool commit_may_go_on();
// The commit that commit_may_go_on() let go on is over; call it after
// its FileSection has ended.
void commit_finished();
// For the handlers, first: true when a commit is past its point of no
// return, so that the signal is to be let go; else from now on no commit
// passes it. Async-signal-safe: atomics only.
bool commit_lets_signal_go() noexcept;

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
// once a handler has begun no section starts: the thread that would start
// one waits, doing nothing more, until the handler has ended the process.
class FileSection {
public:
    FileSection();
    ~FileSection();
    FileSection(const FileSection&) = delete;
    FileSection& operator=(const FileSection&) = delete;

private:
    SignalHold hold_;
};

// When a cleanup signal's handler has begun to end the process on another
// thread, waits until it has (so that this thread neither says nor does
// anything more, nor ends the process another way); else returns at once.
// A commit the signal rolled back calls it once its section is over.
void wait_if_a_cleanup_signal_ends_the_process();

}  // namespace pellanor
