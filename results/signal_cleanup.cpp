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

}  // namespace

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

}  // namespace pellanor
