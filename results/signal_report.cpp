// The files the cleanup signal handlers sync and the line they write, in
// lock-free atomics that a handler may read at any moment.
#include "results/signal_report.h"

#include <unistd.h>

#include <cstddef>

namespace pellanor {

namespace {

constexpr int synced_places = 8;
std::atomic<int> synced_fds[synced_places] = {-1, -1, -1, -1, -1, -1, -1, -1};  // -1: a free place
std::atomic<const char*> report_before{nullptr}, report_after{nullptr};
std::atomic<const std::atomic<std::int64_t>*> report_count{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<const std::atomic<std::int64_t>*>::is_always_lock_free);

void write_text(const char* text) noexcept {
    std::size_t size = 0;
    while (text[size] != '\0') ++size;
    while (size > 0) {
        const ssize_t n = write(STDERR_FILENO, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void sync_on_cleanup_signal(int fd) {
    for (std::atomic<int>& place : synced_fds) {
        int free = -1;
        if (place.compare_exchange_strong(free, fd)) return;
    }
}

void stop_syncing_on_cleanup_signal(int fd) {
    for (std::atomic<int>& place : synced_fds) {
        int held = fd;
        if (place.compare_exchange_strong(held, -1)) return;
    }
}

void report_on_cleanup_signal(const char* before, const std::atomic<std::int64_t>* count, const char* after) {
    // before goes last: a handler that sees it sees the others.
    report_before = nullptr;
    report_count = count;
    report_after = after;
    report_before = before;
}

void sync_kept_files() noexcept {
    for (const std::atomic<int>& fd : synced_fds)
        if (const int value = fd.load(); value >= 0) fdatasync(value);
}

void write_cleanup_report() noexcept {
    const char* before = report_before.load();
    const char* after = report_after.load();
    const std::atomic<std::int64_t>* count = report_count.load();
    if (before == nullptr || after == nullptr || count == nullptr) return;
    // The count in decimal digits, without a library call.
    char digits[24];
    char* start = digits + sizeof digits - 1;
    *start = '\0';
    std::int64_t value = count->load();
    if (value < 0) value = 0;
    do {
        *--start = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    write_text(before);
    write_text(start);
    write_text(after);
}

}  // namespace pellanor
