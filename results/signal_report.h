// What the cleanup signal handlers (results/cleanup_handlers.cpp) keep
// and say besides removing the temporary files: files they sync before
// the process ends (a journal kept for a later run) and one line for the
// user (how many records the journal holds).
#pragma once

#include <atomic>
#include <cstdint>

namespace pellanor {

// A file the handler syncs before the process ends (at most 8 at once);
// and taken off again.
void sync_on_cleanup_signal(int fd);
void stop_syncing_on_cleanup_signal(int fd);
// A line the handler writes to stderr before the process ends: before,
// the value of count, after (which ends the line). The texts and count
// must live until the report is taken off with nulls.
void report_on_cleanup_signal(const char* before, const std::atomic<std::int64_t>* count, const char* after);

// For the handlers: syncs the files, and writes the line. Async-signal-safe:
// atomics, fdatasync and write only.
void sync_kept_files() noexcept;
void write_cleanup_report() noexcept;

}  // namespace pellanor
