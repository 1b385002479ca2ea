// The process's cleanup signal handlers: they sync the files kept for a
// later run, remove every registered temporary file, say what was kept
// and end the process. Async-signal-safe: atomics, nanosleep, fdatasync,
// unlink, write and _exit only. Only programs install them (the batch
// tool); the R package leaves this file out, as R's own handlers serve there.
#include <unistd.h>

#include <csignal>

#include "results/cleanup_registry.h"
#include "results/signal_cleanup.h"
#include "results/signal_report.h"

namespace pellanor {

namespace {

extern "C" void on_cleanup_signal(int sig) {
    // A commit past its point of no return completes: the signal is let
    // go, and the tool ends as it would have, every file new.
    if (commit_lets_signal_go()) return;
    end_file_sections();
    sync_kept_files();
    remove_registered_temporaries();
    write_cleanup_report();
    _exit(128 + sig);
}

}  // namespace

void install_cleanup_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_cleanup_signal;
    sigfillset(&action.sa_mask);
    for (const int sig : cleanup_signal_numbers) sigaction(sig, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace pellanor
