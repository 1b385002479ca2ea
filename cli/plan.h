// The plan of a batch before it runs: how large one record is (in memory
// while it runs, and in each output file), how many records may run at
// once in the memory that is free, and whether the outputs fit the free
// space of their file systems.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sim/error.h"
#include "sim/record_reading.h"

namespace pellanor::batch {

// Estimates for one record of a batch, bytes unless said.
struct RecordEstimate {
    std::int64_t steps = 0;          // time steps per repeat, steps
    std::int64_t memory = 0;         // in memory while it runs and waits to be written
    std::int64_t export_bytes = 0;   // its block of the export file
    std::int64_t tidy_bytes = 0;     // its rows of the tidy table (with one)
    std::int64_t manifest_bytes = 0; // its line of the manifest (with one)
    std::int64_t plot_bytes = 0;     // its plot file (with one); a guess from its size
};

// The estimate for records like the one of reading (runs and cycles are
// the same for every record of a batch); zeros where its texts cannot be
// read.
RecordEstimate estimate_record(const RecordReading& reading, bool tidy, bool manifest, bool plot);

// The memory this process may still take: MemAvailable of /proc/meminfo,
// lowered to what a control group's memory.max leaves (cgroup v2, the
// process's group and every group above it) and to the address-space
// limit (ulimit -v); nothing when none can be read.
std::optional<std::int64_t> free_memory();

// The room under a cgroup v2 memory.max ("max": none) given its
// memory.current; nothing without a limit or for a text that is not one.
std::optional<std::int64_t> memory_left(std::string_view memory_max, std::string_view memory_current);

// The records run at once by default: one per usable CPU, lowered so that
// that many records in flight (twice the jobs: the ones running and the
// finished ones waiting for an earlier one) fit in three quarters of the
// free memory; at least 1 and at most the records.
int default_jobs(int cpus, std::optional<std::int64_t> free, std::int64_t record_memory, std::int64_t records);

// The free space for an unprivileged writer of the file system holding
// folder; nothing when it cannot be read.
std::optional<std::int64_t> free_space(const std::string& folder);

// Test hook: replaces free_space (an empty function restores it).
void set_free_space_for_testing(std::function<std::optional<std::int64_t>(const std::string&)> probe);

// The output files of a batch; empty: not written.
struct OutputFiles {
    std::string out, tidy, manifest, plot;  // the export file, tidy table, manifest, plot name
    std::string journal;  // a file of the journal, which holds a copy of all of them; empty: none
};

// Whether the outputs of records like the estimate's fit the free space
// of their file systems; the error says why they do not.
Expected<void> check_space(const OutputFiles& files, std::int64_t records, const RecordEstimate& estimate);

// "12.3 MB" and the like, in units of 1000.
std::string byte_text(double bytes);

}  // namespace pellanor::batch
