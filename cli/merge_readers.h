// What the readers of merge's inputs share: the checks of numbers and
// lines, the messages naming a file and line, and the --check of a record.
// For cli/merge*.cpp only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/line_reader.h"
#include "cli/merge.h"

namespace pellanor::batch::merge_readers {

// A whole number of plain digits (a sign when negative allowed), within
// int64.
std::optional<std::int64_t> whole(std::string_view text, bool negative_allowed);
// A number exactly as the export file ("%g") or the tidy table (shortest
// round trip) writes the value it reads as.
bool g6_number(std::string_view text);
bool shortest(std::string_view text);

// The Error of what, at line of name (subject "NAME:LINE").
Error problem_at(const std::string& name, std::int64_t line, const std::string& what);
// The same, of the whole file (subject "NAME").
Error problem_of(const std::string& name, const std::string& what);
// A malformed input, or one unlike the first, from its Error.
MergeResult malformed(Error error);
MergeResult mismatch(Error error);
// The common end of a reader that ran out of lines.
Error ending_problem(const LineReader& lines, const std::string& line, const std::string& name,
                           const std::string& kind);

// The problem of a record of the merged file (its export block or tidy
// rows, whose digest is given, from line of name) that is not the next
// record of the manifests of --check (a mismatch); success when it is,
// or unchecked.
MergeResult checked_record(MergeState& state, const std::string& name, std::int64_t line,
                                           const std::string& digest, bool tidy);

// The reader of an export file.
MergeResult export_input(LineReader& lines, const std::string& name, MergeState& state, const ByteSink& sink);

}  // namespace pellanor::batch::merge_readers
