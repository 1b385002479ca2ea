// The cleanup signal handler and the sections it waits for. The handler
// is async-signal-safe: atomics, nanosleep, fdatasync, unlink, write and
// _exit only.
#include "results/signal_cleanup.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "results/cleanup_registry.h"

namespace pellanor {

namespace {

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : cleanup_signals) sigaddset(&set, sig);
    return set;
}

std::atomic<int> sections_in_progress{0};
std::atomic<bool> cleaning_up{false};
// The handler reads these and the registry's slots: no lock may hide in them.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<char*>::is_always_lock_free);

// The files to sync (-1: a free place) and the report.
constexpr int synced_places = 8;
std::atomic<int> synced_fds[synced_places] = {-1, -1, -1, -1, -1, -1, -1, -1};
std::atomic<const char*> report_before{nullptr}, report_after{nullptr};
std::atomic<const std::atomic<std::int64_t>*> report_count{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<const std::atomic<std::int64_t>*>::is_always_lock_free);

void write_text(const char* text) {
    std::size_t size = 0;
    while (text[size] != '\0') ++size;
    while (size > 0) {
        const ssize_t n = write(STDERR_FILENO, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Writes the report, the count in decimal digits.
void write_report() {
    const char* before = report_before.load();
    const char* after = report_after.load();
    const std::atomic<std::int64_t>* count = report_count.load();
    if (before == nullptr || after == nullptr || count == nullptr) return;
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

extern "C" void on_cleanup_signal(int sig) {
    cleaning_up.store(true);
    // A section on another thread is never long (a commit's renames and
    // syncs); give it up to a minute.
    const timespec pause{0, 1000000};
    for (int i = 0; i < 60000 && sections_in_progress.load() > 0; ++i) nanosleep(&pause, nullptr);
    for (const std::atomic<int>& fd : synced_fds)
        if (const int value = fd.load(); value >= 0) fdatasync(value);
    remove_registered_temporaries();
    write_report();
    _exit(128 + sig);
}

}  // namespace

SignalHold::SignalHold() {
    const sigset_t set = cleanup_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SignalHold::~SignalHold() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

FileSection::FileSection() {
    sections_in_progress.fetch_add(1);
    if (cleaning_up.load()) {
        sections_in_progress.fetch_sub(1);
        open_ = false;
    }
}

FileSection::~FileSection() {
    if (open_) sections_in_progress.fetch_sub(1);
}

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
    report_before = nullptr;
    report_count = count;
    report_after = after;
    report_before = before;
}

void install_cleanup_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_cleanup_signal;
    sigfillset(&action.sa_mask);
    for (const int sig : cleanup_signals) sigaction(sig, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace pellanor
