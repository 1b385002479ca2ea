// Joining the files of the parts of a batch, and the readers that check
// each file before any of it is used. Files made by others are hostile
// input: a reader refuses what does not match, naming the file and the
// line, and never writes a partial result.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/export.h"

namespace pellanor::batch {

enum class FileKind { export_file, tidy, manifest };

// The kind of a file from its first line, nullopt when it is none of them.
std::optional<FileKind> file_kind(std::string_view first_line);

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
};

struct MergeProblem {
    bool mismatch = false;  // well formed, but unlike the first file
    std::string message;    // "NAME:LINE: ..." or "NAME: ..."
};

// Reads one input of a merge from in, checks it against state, and sends
// what the merged file takes from it to sink. An empty message when the
// file is good.
MergeProblem merge_input(std::istream& in, const std::string& name, MergeState& state, const ByteSink& sink);
// The end of the merged file (the manifest's closing lines).
void merge_finish(const MergeState& state, const ByteSink& sink);

// pellanor-batch merge OUT IN... (cli/merge_command.cpp): the exit code.
// A merged file for "-" goes to out.
int merge_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pellanor::batch
