// What the journal's two source files share: the parts of a record, the
// names of its files, the clock and the journal's errors.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "results/journal.h"
#include "sim/error.h"

namespace pellanor::journal_parts {

inline constexpr std::size_t part_count = 4;  // export block, tidy rows, manifest entry, plot
inline constexpr const char* part_names[part_count] = {"export block", "tidy rows", "manifest entry", "plot file"};

inline std::array<const std::string*, part_count> parts_of(const JournalRecord& record) {
    return {&record.export_block, &record.tidy_rows, &record.manifest_entry, &record.plot};
}

inline std::string path_in(const std::string& folder, std::string_view name) { return folder + "/" + std::string(name); }

// The steady clock, in ns.
inline std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A failure of the journal in folder; with errno_value, the system's reason.
inline Error journal_error(std::string what, const std::string& folder, int errno_value = 0) {
    return errno_value != 0 ? Error::from_errno(std::move(what), folder, errno_value)
                            : Error{std::move(what), folder, {}, 0};
}

}  // namespace pellanor::journal_parts
