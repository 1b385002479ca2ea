// Times the safe file writing: one rewrite of an export-sized file, and a
// set of small files (the plots of a sweep) committed one by one and as
// one set with backups, in a temporary folder. Each figure is the median
// of a few rounds.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "results/safe_file.h"

using namespace pellanor;
namespace fs = std::filesystem;

namespace {

constexpr int rounds = 5;

using pellanor::bench::seconds_since;

template <typename Fn>
double median_seconds(Fn&& fn) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(seconds_since(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::vector<PendingFile> pending(const fs::path& folder, int count, const std::string& text) {
    std::vector<PendingFile> files;
    for (int i = 0; i < count; ++i) {
        auto file = write_pending_file(folder / ("p_" + std::to_string(i + 1) + ".png"),
                                       [&](const ByteSink& sink) { sink(text); });
        if (file) files.push_back(std::move(*file));
    }
    return files;
}

}  // namespace

int main() {
    std::string name = (fs::temp_directory_path() / "pellanor-bench-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) return 1;
    const fs::path folder = name;

    const std::string big(8 << 20, 'x');
    const double rewrite = median_seconds([&] {
        const auto file = write_pending_file(folder / "out.csv", [&](const ByteSink& sink) { sink(big); });
        if (!file || !commit_pending_file(*file)) std::puts("rewrite failed");
    });
    std::printf("rewrite of an 8 MiB file (write, sync, rename): %.1f ms\n", rewrite * 1e3);

    constexpr int count = 100;
    const std::string png(20000, 'p');
    double one_by_one = 0;
    double as_set = 0;
    for (int round = 0; round < 2; ++round) {  // the second round replaces existing files
        std::vector<PendingFile> files = pending(folder, count, png);
        auto start = std::chrono::steady_clock::now();
        for (const PendingFile& file : files) (void)commit_pending_file(file);
        one_by_one = seconds_since(start);
        files = pending(folder, count, png);
        start = std::chrono::steady_clock::now();
        if (!commit_file_set(files)) std::puts("set commit failed");
        as_set = seconds_since(start);
    }
    std::printf("commit of %d existing 20 kB files: one by one %.2f ms, as one set %.2f ms\n", count,
                one_by_one * 1e3, as_set * 1e3);
    fs::remove_all(folder);
    return 0;
}
