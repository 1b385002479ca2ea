// The pieces the readers of merge's inputs share.
#include "cli/merge_readers.h"

#include <algorithm>
#include <charconv>

#include "results/export.h"
#include "results/tidy.h"

namespace pellanor::batch::merge_readers {

namespace {

// A number exactly as the given writer writes the value it reads as.
template <typename Format>
bool written_number(std::string_view text, Format format) {
    // Reads the text and writes the value back: only the same characters pass. "1.50" reads as
    // 1.5, is written "1.5" and so is refused, as are trailing characters and empty text.
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size() || text.empty()) return false;
    // A number such as "1e999" is consumed to its end and still out of range, so the end test
    // alone does not do.
    if (error != std::errc{}) return false;
    return format(value) == text;
}

}  // namespace

// The empty test comes first because front() needs a character. Refused are a leading plus,
// anything after the digits, and values beyond int64.
std::optional<std::int64_t> whole(std::string_view text, bool negative_allowed) {
    if (text.empty() || text.front() == '+' || (!negative_allowed && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // One spelling per value: "0" passes, "007", "-0" and "-5" written as "-05" do not. A lone "-"
    // has already failed to read.
    if (text.size() > 1 && (text.front() == '0' || (text.front() == '-' && text[1] == '0'))) return std::nullopt;
    return value;
}

bool g6_number(std::string_view text) { return written_number(text, format_g6); }
bool shortest(std::string_view text) { return written_number(text, shortest_number); }

// A line number below 1 is given as 1, so the subject names a line that can exist.
Error problem_at(const std::string& name, std::int64_t line, const std::string& what) {
    return Error{what, name + ":" + std::to_string(std::max<std::int64_t>(line, 1)), {}};
}

Error problem_of(const std::string& name, const std::string& what) { return Error{what, name, {}}; }

MergeResult malformed(Error error) { return MergeResult(std::move(error), MergeFault::malformed); }
MergeResult mismatch(Error error) { return MergeResult(std::move(error), MergeFault::mismatch); }

Error ending_problem(const LineReader& lines, const std::string& line, const std::string& name,
                           const std::string& kind) {
    if (lines.too_long()) return problem_at(name, lines.number(), "not " + kind + ": the line is too long");
    if (!line.empty() && !lines.ended())
        return problem_at(name, lines.number(), "not " + kind + ": the last line has no line end");
    return problem_at(name, lines.number() + 1, "not " + kind + ": the file ends early");
}

// The problem of a record of the merged file (its export block or tidy
// rows, whose digest is given, from line of name) that is not the next
// record of the manifests of --check; success when it is.
MergeResult checked_record(MergeState& state, const std::string& name, std::int64_t line,
                                           const std::string& digest, bool tidy) {
    // matched is the index of the record expected next. It moves on only after a match, so the
    // records must come in the manifests' order, without gaps or repeats.
    RecordChecks* checks = state.checks;
    if (checks == nullptr) return {};
    const std::string what = tidy ? "the rows of a record" : "the block of a record";
    // Tested before indexing: once every record is matched, one more is a mismatch.
    if (checks->matched == checks->records.size())
        return mismatch(problem_at(name, line, what + " beyond the last record of the manifests"));
    const CheckedRecord& record = checks->records[checks->matched];
    const std::array<char, 64>& expected = tidy ? record.tidy_sha256 : record.export_sha256;
    // A NUL in the first place marks a manifest record without a digest of tidy rows. The subject
    // is then the manifest, not the input being read.
    if (tidy && expected[0] == '\0')
        return mismatch(problem_of(checks->manifests[record.manifest], "the manifest gives no hashes of tidy rows"));
    // The 64 characters carry no terminator, hence the explicit size.
    if (std::string_view(expected.data(), expected.size()) != digest)
        return mismatch(problem_at(name, line, what + " is not record " + std::to_string(record.number) +
                                                   " of " + checks->manifests[record.manifest] +
                                                   " (its SHA-256 differs; give every part once, in order)"));
    ++checks->matched;
    return {};
}

}  // namespace pellanor::batch::merge_readers
