// Test helper: writes pending files the way the batch tool does, slowly,
// so that a test can interrupt it.
//   slow_pending_writer signal TARGET PLOT: a finished pending PLOT, then
//     TARGET growing by 64 KiB every few milliseconds until a signal ends
//     the process ("r" on stdout once both temporary files exist).
//   slow_pending_writer limit TARGET: a 1 MiB TARGET under a 100000-byte
//     file-size limit; exit 1 when the write fails.
//   slow_pending_writer commit FOLDER TEXT COUNT SIG POINT THREAD: commits
//     FOLDER/file0 ... FOLDER/file<COUNT-1>, each holding TEXT, as one set,
//     sending itself SIG at the POINT-th point of the commit (0: none),
//     with a second thread that takes the signal when THREAD is 1; exit 0
//     when the set went in, 1 when it did not.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
    if (mode == "commit" && argc == 8) {
        const std::string folder = argv[2], text = argv[3];
        const int count = std::stoi(argv[4]), sig = std::stoi(argv[5]), point = std::stoi(argv[6]);
        // A thread that does not hold the signals back takes a signal sent
        // to the process while the main thread commits.
        std::thread idle;
        if (std::string(argv[7]) == "1") idle = std::thread([] { pause(); });
        std::vector<PendingFile> files;
        for (int i = 0; i < count; ++i) {
            auto file = write_pending_file(folder + "/file" + std::to_string(i), [&](const ByteSink& sink) { sink(text); });
            if (!file) return 3;
            files.push_back(std::move(*file));
        }
        raise_at_file_set_point_for_testing(point, sig);
        const bool committed = bool(commit_file_set(files));
        _exit(committed ? 0 : 1);  // the idle thread never ends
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
