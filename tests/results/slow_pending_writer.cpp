// Test helper: writes pending files the way the batch tool does, slowly,
// so that a test can interrupt it.
//   slow_pending_writer signal TARGET PLOT: a finished pending PLOT, then
//     TARGET growing by 64 KiB every few milliseconds until a signal ends
//     the process ("r" on stdout once both temporary files exist).
//   slow_pending_writer limit TARGET: a 1 MiB TARGET under a 100000-byte
//     file-size limit; exit 1 when the write fails.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "results/safe_file.h"

int main(int argc, char** argv) {
    using namespace pellanor;
    if (argc < 3) return 2;
    install_cleanup_signal_handlers();
    const std::string mode = argv[1];
    const std::string chunk(1 << 16, 'x');
    if (mode == "signal" && argc == 4) {
        const auto plot = write_pending_file(argv[3], [](const ByteSink& sink) { sink("png"); });
        if (!plot) return 3;
        const auto out = write_pending_file(argv[2], [&](const ByteSink& sink) {
            sink(chunk);
            if (write(STDOUT_FILENO, "r", 1) != 1) _exit(4);
            for (int i = 0; i < 10000; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                sink(chunk);
            }
        });
        return 5;  // the signal never came
    }
    if (mode == "limit") {
        if (write(STDOUT_FILENO, "r", 1) != 1) return 4;
        const rlimit limit{100000, 100000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        const auto out = write_pending_file(argv[2], [&](const ByteSink& sink) {
            for (int i = 0; i < 16; ++i) sink(chunk);
        });
        return out ? 0 : 1;
    }
    return 2;
}
