// Joining the files of the parts of a batch, and the readers that check
// each file before any of it is used. Files made by others are hostile
// input: a reader refuses what does not match, naming the file and the
// line, and never writes a partial result.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/export.h"
#include "sim/error.h"

namespace pellanor::batch {

enum class FileKind { export_file, tidy, manifest };

// The kind of a file from its first line, nullopt when it is none of them.
std::optional<FileKind> file_kind(std::string_view first_line);

// A record the merged file must hold, from the parts' manifests (merge
// --check): the SHA-256 of its export block and tidy rows as hexadecimal
// digits (tidy empty when the manifest has none). About 150 bytes each.
struct CheckedRecord {
    std::int64_t number = 0;
    std::array<char, 64> export_sha256{}, tidy_sha256{};
    std::uint32_t manifest = 0;  // the index of its manifest's name
};
struct RecordChecks {
    std::vector<std::string> manifests;  // their names
    std::vector<CheckedRecord> records;  // every record of the manifests, in order
    std::size_t matched = 0;             // the records found in the merged file so far
};

// What the files of one merge must share; filled by the first file.
struct MergeState {
    std::optional<FileKind> kind;
    std::string first_name;          // the file that set the rest
    std::optional<std::int64_t> repeats, days;  // export files
    std::optional<char> unit;        // 's', 'm' or 'h'
    std::string header;              // tidy: the header row
    std::string version;             // manifest
    std::int64_t last_record = -1;   // tidy, manifest: the highest record number so far
    bool wrote_head = false;
    bool wrote_record = false;       // manifest: a record line was written
    std::int64_t part = 0, parts = 0;  // manifest: "K/N" of the last file (0: none yet)
    std::string last_name;             // the file read before this one
    RecordChecks* collect = nullptr;   // manifest: takes every record's hashes
    RecordChecks* checks = nullptr;    // export file, tidy table: each record is checked against these
};

// Why a merge's input was refused: it is not a file of its kind
// (malformed: the Error names the line), or it is well formed but unlike
// the first file or out of its order (mismatch).
enum class MergeFault { malformed, mismatch };

// Success, or the Error ("NAME:LINE" or "NAME" as its subject) and its
// fault.
struct MergeResult {
    Expected<void> status;
    MergeFault fault = MergeFault::malformed;

    MergeResult() = default;
    MergeResult(Error error, MergeFault kind) : status(std::move(error)), fault(kind) {}
    bool ok() const { return status.ok(); }
    const Error& error() const { return status.error(); }
};

// Reads one input of a merge from in, checks it against state, and sends
// what the merged file takes from it to sink.
MergeResult merge_input(std::istream& in, const std::string& name, MergeState& state, const ByteSink& sink);
// The failure of a merge whose files were all good but which lacks
// something at its end (the last parts of the batch, records of the
// manifests of --check): a mismatch.
MergeResult merge_end(const MergeState& state);
// The end of the merged file (the manifest's closing lines).
void merge_finish(const MergeState& state, const ByteSink& sink);

// pellanor-batch merge OUT IN... [--check MANIFEST...]
// (cli/merge_command.cpp): the exit code. A merged file for "-" goes to
// out.
int merge_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pellanor::batch
