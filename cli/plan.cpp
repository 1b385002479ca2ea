/*
 * Sizes a batch before it runs. estimate_record renders one sample record through the real text
 * writers and scales the lengths up; its memory figure is the kind default_jobs weighs against
 * free_memory, and its file sizes are what check_space multiplies by the number of records. A
 * limit or a free size that cannot be read comes back empty and then restricts nothing. The only
 * state kept between calls is the test probe, guarded by its mutex.
 */
#include "cli/plan.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <limits>
#include <mutex>
#include <sstream>

#include "results/record_outputs.h"
#include "results/standard_streams.h"
#include "cli/whole_number.h"
#include "results/record_outputs.h"
#include "plot/plot.h"
#include "results/file_paths.h"
#include "results/tidy.h"
#include "sim/quote_text.h"

namespace pellanor::batch {

namespace {

// A number of a /proc or /sys file: whole, with its line's end.
std::optional<std::int64_t> whole(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return whole_number<std::int64_t>(text, 0, std::numeric_limits<std::int64_t>::max());
}

// A file that cannot be opened gives the same empty text as an empty one, which free_memory relies
// on for groups without memory files.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// Guards free_space_probe, which free_space reads and the test hook replaces.
std::mutex probe_mutex;
std::function<std::optional<std::int64_t>(const std::string&)> free_space_probe;

// A plot's PNG grows with the segments it draws: about 40 kB for a few
// hundred, about 1.1 MB for the default parameters' 8.6 million. A guess
// only: the first record's plot gives the real size.
std::int64_t typical_plot_bytes(std::int64_t segments) {
    // Below 320,000 segments the result stays at 40,000 bytes, and from 12 million on at
    // 1,500,000; 8.6 million give 1,075,000.
    return std::clamp<std::int64_t>(segments / 8, 40'000, 1'500'000);
}

}  // namespace

// A plot dominates the memory figure: with R = 10 and T = 1,000,000 the traces take 240 MB,
// against 80 bytes of final energies without one. If the reading failed or the sample cannot be
// allocated, the sizes stay zero, which default_jobs takes as unknown.
RecordEstimate estimate_record(const RecordReading& reading, bool tidy, bool manifest, bool plot) {
    RecordEstimate estimate;
    if (!reading.ok()) return estimate;
    const std::int64_t R = std::max<std::int64_t>(reading.params.repeats, 0);
    const std::int64_t C = std::max<std::int64_t>(reading.params.cycles, 0);
    const std::int64_t T = std::max<std::int64_t>(reading.params.total_steps, 0);
    estimate.steps = T;

    // The text of a sample record of at most 100,000 days in all, scaled
    // up to the whole record's days.
    const std::int64_t sample_R = std::clamp<std::int64_t>(R, 1, 100'000);
    // Repeats are capped first and cycles share what is left: R = 1000 and C = 500 give a sample
    // of 1000 by 100. Both are at least 1, so the division for the scale below never meets a zero.
    const std::int64_t sample_C = std::clamp<std::int64_t>(C, 1, std::max<std::int64_t>(1, 100'000 / sample_R));
    ResultsBuffer sample;
    sample.R = static_cast<std::int32_t>(sample_R);
    sample.C = static_cast<std::int32_t>(sample_C);
    sample.N = 1;
    sample.values.reset(static_cast<double*>(std::calloc(static_cast<std::size_t>(sample.record_size()), sizeof(double))));
    if (!sample.values) return estimate;
    sample.exists = true;
    // The header goes in first because the loop after it overwrites some of these slots.
    std::copy(reading.header.begin(), reading.header.end(), sample.values.get());
    // The plan has always sized the slots of a written-back field (the
    // upper limit) from its text as given, which the plan line shows.
    for (std::size_t i = 0; i < record_header_values; ++i) {
        const HeaderSlot& slot = header_slots()[i];
        if (slot.field->write_back != WriteBack::none)
            sample.values[i] = read_header_slot(slot, text_of(reading.texts, *slot.field), reading.culture);
    }
    // Values of a typical width: times of several digits, energies with
    // decimals.
    for (std::int64_t i = record_header_values; i < sample.record_size(); ++i)
        sample.values[static_cast<std::size_t>(i)] = -1234.56;
    // For R = 1000 and C = 500 this is 500,000 / 100,000 = 5. It is 0 when the record has no
    // repeats or no cycles, and then the text sizes are 0 too. The products are taken in double so
    // that large counts do not overflow.
    const double scale = static_cast<double>(R) * static_cast<double>(C) / static_cast<double>(sample_R * sample_C);
    const auto scaled = [&](std::size_t bytes) { return static_cast<std::int64_t>(static_cast<double>(bytes) * scale); };

    // The record points at sample and at the reading's texts, so both must live until the text and
    // the manifest line have been made.
    const FinishedRecord record{1234, 4'000'000'000u, reading.texts.time_unit, &reading.texts, &sample, 0,
                                -1234.5678901234, &reading};
    const RecordText text = record_text(record, tidy);
    estimate.export_bytes = scaled(text.export_block.size());
    if (tidy) estimate.tidy_bytes = scaled(text.tidy_rows.size());
    if (manifest) {
        std::size_t bytes = 0;
        // The sink only counts bytes and keeps no text. What the constructor writes is noted in
        // head and subtracted, leaving the record's own line.
        ManifestWriter writer(ManifestHead{}, [&](std::string_view piece) { bytes += piece.size(); });
        const std::size_t head = bytes;
        RecordHashes hashes;
        // A SHA-256 in hexadecimal has 64 digits, so zeros of that length give the line its real
        // width.
        hashes.export_sha256 = hashes.tidy_sha256 = hashes.plot_sha256 = std::string(64, '0');
        writer.record(record, hashes);
        estimate.manifest_bytes = static_cast<std::int64_t>(bytes - head) + 200;  // and the plot's name
    }
    if (plot) estimate.plot_bytes = typical_plot_bytes(R * T);

    // The run arrays as allocated (with a plot the traces three times
    // over, without one only their final energies), the record in its
    // buffer and as text, and the plot image with its PNG.
    std::int64_t memory = (plot ? R * T * 3 : R) * 8 + (C + 1) * R * 3 * 8 + T * 4;
    // Uses the text sizes found above, since a finished record's text also occupies memory until
    // it is written.
    memory += 4 * (R * C + 4) * 8 + estimate.export_bytes + estimate.tidy_bytes;
    if (plot) memory += std::int64_t{image_width} * image_height * 3 * 2;
    estimate.memory = memory + 4'000'000;  // the session, the thread's stack and heap
    return estimate;
}

std::optional<std::int64_t> memory_left(std::string_view memory_max, std::string_view memory_current) {
    const std::optional<std::int64_t> limit = whole(memory_max);
    if (!limit) return std::nullopt;
    // An unreadable usage counts as 0, leaving the whole limit; usage above the limit gives 0, not
    // a negative room.
    const std::int64_t used = whole(memory_current).value_or(0);
    return std::max<std::int64_t>(*limit - used, 0);
}

std::optional<std::int64_t> free_memory() {
    std::optional<std::int64_t> free;
    // Keeps the smallest bound seen. A source without a value changes nothing, so the result is
    // empty only if none of them had one.
    const auto lower = [&](std::optional<std::int64_t> value) {
        if (value) free = free ? std::min(*free, *value) : *value;
    };
    {
        std::ifstream meminfo("/proc/meminfo");
        for (std::string line; std::getline(meminfo, line);)
            if (line.starts_with("MemAvailable:")) {
                long long kb = 0;
                // The kernel's kB here are units of 1024 bytes.
                if (std::sscanf(line.c_str(), "MemAvailable: %lld kB", &kb) == 1) lower(kb * 1024);
            }
    }
    // cgroup v2: "0::/path".
    const std::string groups = file_text("/proc/self/cgroup");
    for (std::size_t at = 0; at < groups.size();) {
        std::size_t end = groups.find('\n', at);
        if (end == std::string::npos) end = groups.size();
        const std::string_view line = std::string_view(groups).substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("0::")) continue;
        std::string path(line.substr(3));
        // Climbs from the process's group to the root, because a limit on a parent binds its
        // children too: "/a/b" is followed by "/a" and then "/", where the loop ends after reading
        // the root folder itself.
        for (;;) {
            const std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
            lower(memory_left(file_text(folder + "/memory.max"), file_text(folder + "/memory.current")));
            if (path.empty() || path == "/") break;
            const std::size_t slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // What the process has already mapped is not free.
        long long pages = 0;
        std::ifstream statm("/proc/self/statm");
        // The first number of statm is the total mapped size in pages. If it cannot be read, pages
        // stays 0 and the full limit counts as free.
        statm >> pages;
        const std::int64_t mapped = pages * 4096;
        lower(std::max<std::int64_t>(static_cast<std::int64_t>(limit.rlim_cur) - mapped, 0));
    }
    return free;
}

int default_jobs(int cpus, std::optional<std::int64_t> free, std::int64_t record_memory, std::int64_t records) {
    std::int64_t jobs = std::max(cpus, 1);
    // With 16 CPUs, 8 GB free and 500 MB a record this gives 6 GB / 1 GB = 6 jobs. A record memory
    // of 0 skips the step, which would otherwise divide by zero. The result can be 0 here; the
    // last line raises it to 1.
    if (free && record_memory > 0) jobs = std::min(jobs, *free * 3 / 4 / (2 * record_memory));
    jobs = std::min(jobs, records);
    return static_cast<int>(std::max<std::int64_t>(jobs, 1));
}

std::optional<std::int64_t> free_space(const std::string& folder) {
    {
        // The lock is held while the probe runs, so a probe must not call free_space or the hook
        // that sets it.
        const std::lock_guard lock(probe_mutex);
        if (free_space_probe) return free_space_probe(folder);
    }
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    const unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    // Capped before the cast, so that a huge file system does not turn into a negative size.
    return static_cast<std::int64_t>(std::min<unsigned long long>(bytes, std::numeric_limits<std::int64_t>::max()));
}

void set_free_space_for_testing(std::function<std::optional<std::int64_t>(const std::string&)> probe) {
    const std::lock_guard lock(probe_mutex);
    free_space_probe = std::move(probe);
}

std::string byte_text(double bytes) {
    static constexpr const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
    std::size_t unit = 0;
    // 12,345,678 is divided twice and prints as "12.3 MB"; the last unit takes whatever is left,
    // however large.
    while (bytes >= 1000 && unit + 1 < std::size(units)) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

Expected<void> check_space(const OutputFiles& options, std::int64_t records, const RecordEstimate& estimate) {
    struct Need {
        std::string folder;
        double bytes = 0;
    };
    // Keyed by device, so files in different folders of one file system add up: 3 GB and 2 GB with
    // 4 GB free are refused although each alone would fit.
    std::map<dev_t, Need> needs;
    const auto add = [&](const std::string& path, double bytes) {
        if (path.empty()) return;
        // Standard output's file waits in a spool first.
        const std::string folder = is_standard_stream(path) ? spool_folder() : folder_of(path);
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0) return;  // the file's own error comes later
        Need& need = needs[st.st_dev];
        if (need.folder.empty()) need.folder = folder;
        need.bytes += bytes;
    };
    // Counts become double here, as records times bytes could overflow an integer.
    const auto n = static_cast<double>(records);
    add(options.out, n * static_cast<double>(estimate.export_bytes) + 200);
    add(options.tidy, n * static_cast<double>(estimate.tidy_bytes) + 2000);
    add(options.manifest, n * static_cast<double>(estimate.manifest_bytes) + 2000);
    add(options.plot, n * static_cast<double>(estimate.plot_bytes));
    add(options.journal, n * static_cast<double>(estimate.export_bytes + estimate.tidy_bytes +
                                                 estimate.manifest_bytes + estimate.plot_bytes));
    for (const auto& [device, need] : needs) {
        const std::optional<std::int64_t> free = free_space(need.folder);
        // Unknown free space lets the batch through; otherwise the first file system that is too
        // small ends the check.
        if (free && need.bytes > static_cast<double>(*free))
            return Error{"the outputs need about " + byte_text(need.bytes) + " but the file system of " +
                             quoted_for_message(need.folder) + " has " + byte_text(static_cast<double>(*free)) +
                             " free",
                         {}, {}};
    }
    return {};
}

}  // namespace pellanor::batch
