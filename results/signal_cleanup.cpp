// The sections the cleanup signal handler (results/cleanup_handlers.cpp)
// waits for, and the holding back of its signals.
#include "results/signal_cleanup.h"

#include <pthread.h>
#include <time.h>

#include <atomic>

namespace pellanor {

namespace {

sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : cleanup_signal_numbers) sigaddset(&set, sig);
    return set;
}

std::atomic<int> sections_in_progress{0};
std::atomic<bool> cleaning_up{false};
// The handler reads these and the registry's slots: no lock may hide in them.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<char*>::is_always_lock_free);

// The commits that passed their point of no return and are not over yet,
// or -1 once a cleanup signal has begun to end the process.
std::atomic<int> commits_going_on{0};

}  // namespace

bool commit_lets_signal_go() noexcept {
    for (int going_on = commits_going_on.load();;) {
        if (going_on > 0) return true;
        if (going_on < 0 || commits_going_on.compare_exchange_weak(going_on, -1)) return false;
    }
}

bool commit_may_go_on() {
    // A signal held back on this thread has struck as well, unless the
    // process ignores it (a held signal stays pending even then).
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0) {
        for (const int sig : cleanup_signal_numbers) {
            struct sigaction action {};
            if (sigismember(&pending, sig) == 1 && sigaction(sig, nullptr, &action) == 0 &&
                action.sa_handler != SIG_IGN)
                return false;
        }
    }
    for (int going_on = commits_going_on.load();;) {
        if (going_on < 0) return false;
        if (commits_going_on.compare_exchange_weak(going_on, going_on + 1)) return true;
    }
}

void commit_finished() {
    for (int going_on = commits_going_on.load(); going_on > 0;)
        if (commits_going_on.compare_exchange_weak(going_on, going_on - 1)) break;
}

void end_file_sections() noexcept {
    cleaning_up.store(true);
    // A section on another thread is never long (a commit's renames and
    // syncs); give it up to a minute.
    const timespec pause{0, 1000000};
    for (int i = 0; i < 60000 && sections_in_progress.load() > 0; ++i) nanosleep(&pause, nullptr);
}

SignalHold::SignalHold() {
    const sigset_t set = cleanup_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SignalHold::~SignalHold() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void wait_if_a_cleanup_signal_ends_the_process() {
    if (!cleaning_up.load() && commits_going_on.load() >= 0) return;
    // The handler ends the process within its minute of waiting for the
    // sections in progress.
    const timespec pause{0, 10000000};
    for (;;) nanosleep(&pause, nullptr);
}

FileSection::FileSection() {
    sections_in_progress.fetch_add(1);
    if (cleaning_up.load()) {
        // The handler runs on another thread (this one holds the signals
        // back) and no longer waits for sections.
        sections_in_progress.fetch_sub(1);
        wait_if_a_cleanup_signal_ends_the_process();
    }
}

FileSection::~FileSection() { sections_in_progress.fetch_sub(1); }

}  // namespace pellanor
