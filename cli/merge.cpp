// The readers of tidy tables and manifests among merge's inputs, and the
// one entry that tells the kind of an input and reads it.
#include "cli/merge.h"

#include <charconv>
#include <istream>
#include <ostream>

#include "cli/line_reader.h"
#include "cli/merge_readers.h"
#include "cli/manifest_reader.h"
#include "results/sha256.h"
#include "results/tidy.h"

namespace pellanor::batch {

using namespace merge_readers;

namespace {

// The header row of a tidy table: the columns before the fields and,
// after them, the results.
std::string tidy_header_part(bool start) {
    // With no fields given, the last tidy_result_columns columns are the results and the rest come
    // before the fields. The commas are kept at the inner edges, so a start of "a,b," and an end
    // of ",x,y" match "a,b,f,x,y" and also "a,b,x,y", where both claim the same comma.
    const std::vector<TidyColumn> columns = tidy_columns({}, TimeUnit::seconds);
    const std::size_t results = columns.size() - tidy_result_columns;
    std::string text;
    for (std::size_t i = start ? 0 : results; i < (start ? results : columns.size()); ++i)
        text += start ? columns[i].name + ',' : ',' + columns[i].name;
    return text;
}
// Built on the first call and kept for the life of the program, so the reference stays valid.
const std::string& tidy_start() {
    static const std::string text = tidy_header_part(true);
    return text;
}
const std::string& tidy_end() {
    static const std::string text = tidy_header_part(false);
    return text;
}
// The cells of one CSV row (RFC 4180), which may span several lines;
// false when the row is not well formed.
bool csv_row(LineReader& lines, std::string& line, std::vector<std::string>& cells, std::string& raw) {
    // There is one cell from the start, so an empty line gives one empty cell, not none. raw
    // gathers the row's exact text with its line ends, for the caller to compare, hash and write.
    cells.assign(1, std::string());
    raw = line + "\n";
    std::size_t i = 0;
    bool quoted = false;
    bool was_quoted = false;
    for (;;) {
        if (i == line.size()) {
            // The end of the line ends the row unless a quote is still open; the line break then
            // belongs to the cell.
            if (!quoted) return true;
            // A quoted cell goes on at the next line.
            if (!lines.next(line) || !lines.ended()) return false;
            // line now holds the next line, so the scan starts over at 0 while cells and raw keep
            // growing.
            raw += line + "\n";
            cells.back() += '\n';
            i = 0;
            continue;
        }
        const char c = line[i++];
        if (quoted) {
            if (c != '"') {
                // Within quotes a comma or a CR is plain text.
                cells.back() += c;
            } else if (i < line.size() && line[i] == '"') {
                // A doubled quote stands for one: "a""b" gives a"b. The second is skipped so that
                // it does not close the cell.
                cells.back() += '"';
                ++i;
            } else {
                quoted = false;
                was_quoted = true;
                // Only a comma or the end of the line may follow a closing quote, so "a"b is
                // refused.
                if (i < line.size() && line[i] != ',') return false;
            }
        } else if (c == ',') {
            cells.emplace_back();
            was_quoted = false;
        } else if (c == '"') {
            // A quote may open a cell only at its start: a"b" is refused.
            if (!cells.back().empty() || was_quoted) return false;
            quoted = true;
        } else if (c == '\r') {
            // A CR outside quotes is refused, so a table with CRLF line ends does not pass.
            return false;
        } else {
            if (was_quoted) return false;
            cells.back() += c;
        }
    }
}

// Checks the header, then streams the rows to sink while following the record numbers in state,
// which carry on from file to file. On a failure, part of the table may already have gone to sink,
// so the caller has to drop what it received.
MergeResult tidy_input(LineReader& lines, const std::string& name, MergeState& state, const ByteSink& sink) {
    const std::string kind = "a tidy table";
    std::string line;
    // The line number is taken when bad is called. Row errors use row_line instead, since csv_row
    // may have moved on to later lines by then.
    const auto bad = [&](const std::string& what) {
        return malformed(problem_at(name, lines.number(), "not " + kind + ": " + what));
    };
    if (!lines.next(line) || !lines.ended()) return malformed(ending_problem(lines, line, name, kind));
    std::vector<std::string> header;
    std::string raw;
    if (!line.starts_with(tidy_start()) || !line.ends_with(tidy_end()) || !csv_row(lines, line, header, raw))
        return bad("expected the header row");
    // The raw text is compared, so a different quoting of the same names counts as a difference
    // too.
    if (!state.header.empty() && state.header != raw)
        return mismatch(problem_of(name, "the columns differ from those of " + state.first_name));
    // Only the first table's header reaches the merged file; an empty state.header marks that no
    // table came before.
    if (state.header.empty()) {
        state.header = raw;
        sink(raw);
    }
    const std::size_t columns = header.size();
    std::vector<std::string> cells;
    std::string rows;
    // The rows of one record come together, and each record follows the
    // one before it, in this file and from the file before: a part that
    // is missing, repeated or out of order shows in the numbers.
    bool first_row = true;
    Sha256 record_hash;  // of the current record's rows, for --check
    std::int64_t record_line = 0;
    // Closes the record whose rows were just read. It runs when the next record begins and once
    // more after the last row; a table with no rows has nothing to check.
    const auto check_record = [&]() -> MergeResult {
        if (first_row || state.checks == nullptr) return {};
        return checked_record(state, name, record_line, record_hash.hex_digest(), true);
    };
    for (;;) {
        // The table may end only after a complete line: text left in line, or a line that was too
        // long, is malformed rather than a quiet end.
        if (!lines.next(line)) {
            if (lines.too_long() || !line.empty())
                return malformed(ending_problem(lines, line, name, kind));
            break;
        }
        if (!lines.ended()) return malformed(ending_problem(lines, line, name, kind));
        const std::int64_t row_line = lines.number();
        if (!csv_row(lines, line, cells, raw) || cells.size() != columns)
            return malformed(problem_at(name, row_line, "not " + kind + ": expected a row of " +
                                                            std::to_string(columns) + " cells"));
        // The fields vary in number, so the results are found from the end. With 20 columns,
        // repeat is cell 14, day is 15, and 16 to 19 are the four numbers, of which 16 and 18 may
        // be empty.
        const auto record = whole(cells[0], false);
        const auto seed = whole(cells[1], false);
        const auto repeat = whole(cells[columns - 6], false);
        const auto day = whole(cells[columns - 5], false);
        // The seed must fit in 32 unsigned bits, as in ManifestRecord. Each value is tested for
        // presence before it is used.
        bool numbers = record && seed && *seed <= 4294967295 && repeat && day;
        // The two times are empty when not reached.
        for (std::size_t c = columns - 4; c < columns && numbers; ++c)
            numbers = shortest(cells[c]) || (cells[c].empty() && (c == columns - 4 || c == columns - 2));
        if (!numbers || cells[2].size() != 1 || !unit_from_text(cells[2]))
            return malformed(problem_at(name, row_line, "not " + kind + ": a number or unit is malformed"));
        if (state.unit && *state.unit != cells[2][0])
            return mismatch(problem_of(name, "time unit " + cells[2] + " differs from " +
                                                 std::string(1, *state.unit) + " of " + state.first_name));
        // Going back within a file is malformed, as in rows of records 4, 4, 3. A first row that
        // goes back is left to the next test, which calls it a mismatch: the file may be good but
        // out of its order.
        if (*record < state.last_record && !first_row)
            return malformed(problem_at(name, row_line, "not " + kind + ": the record numbers go back"));
        // A repeated number continues the current record, except on a first row: if the last file
        // ended with record 4, one starting with 4 again is refused because 5 is due. last_record
        // starts at -1, so the first file must start at 0.
        if (first_row || *record != state.last_record) {
            if (*record != state.last_record + 1)
                return mismatch(problem_at(name, row_line,
                                           "record " + std::to_string(*record) +
                                               (state.last_record < 0 ? " comes first, not record 0"
                                                                      : " does not follow record " +
                                                                            std::to_string(state.last_record)) +
                                               " (give every part once, in order)"));
            // The finished record is checked before its hash, its line and state.last_record are
            // replaced by those of the new one.
            if (MergeResult checked = check_record(); !checked.ok()) return checked;
            record_hash = Sha256();
            record_line = row_line;
        }
        first_row = false;
        // The hash is over the rows as written, quotes and line ends included, not over the parsed
        // cells.
        record_hash.update(raw);
        state.unit = cells[2][0];
        state.last_record = *record;
        rows += raw;
        // Rows are passed on in blocks of at least 65536 bytes, which bounds the memory and spares
        // a sink call per row. Rows of 200 bytes go out 328 at a time.
        if (rows.size() >= (1 << 16)) {
            sink(rows);
            rows.clear();
        }
    }
    if (!rows.empty()) sink(rows);
    return check_record();
}

// Every stop of the manifest's callbacks is a mismatch: the reader
// itself tells the lines that are malformed.
MergeResult manifest_input(std::istream& in, const std::string& name, MergeState& state, const ByteSink& sink) {
    ManifestCallbacks callbacks;
    // All the tests come before state is changed, so a refused head leaves state as the files
    // before it made it.
    callbacks.head = [&](const ManifestHead& head, const std::vector<std::string>& head_lines) -> Expected<void> {
        if (state.unit && *state.unit != unit_letter(head.unit))
            return problem_of(name, "time unit " + unit_text(head.unit) + " differs from " +
                                        std::string(1, *state.unit) + " of " + state.first_name);
        if (!state.version.empty() && state.version != head.version)
            return problem_of(name, "version " + head.version + " differs from " + state.version + " of " +
                                        state.first_name);
        // The parts of one batch, each once and in order; a whole batch is
        // its only part.
        const auto [part, parts] = head.part.empty() ? std::make_pair(std::int64_t{1}, std::int64_t{1})
                                                     : *manifest_part(head.part);
        const std::string given = std::to_string(part) + "/" + std::to_string(parts);
        // parts is 0 until a first manifest has been accepted, which sets the count for the rest.
        if (state.parts != 0 && parts != state.parts)
            return problem_of(name, "part " + given + " is not one of the " + std::to_string(state.parts) +
                                        " parts of " + state.first_name);
        // state.part starts at 0, so the first manifest must be part 1. After 1/3, a 3/3 gives
        // "part 3/3 where part 2/3 was expected"; after 3/3, a 1/3 gives "part 1/3 after the last
        // part, 3/3".
        if (part != state.part + 1) {
            const std::string expected = state.part == parts ? "after the last part, " + std::to_string(state.part) + "/" + std::to_string(parts)
                                                             : "where part " + std::to_string(state.part + 1) + "/" +
                                                                   std::to_string(parts) + " was expected";
            return problem_of(name, "part " + given + " " + expected + " (give every part once, in order)");
        }
        state.part = part;
        state.parts = parts;
        state.unit = unit_letter(head.unit);
        state.version = head.version;
        // The heads of later manifests serve only for the tests above; their lines are not
        // written.
        if (!state.wrote_head) {
            // The merged manifest is that of the whole batch: no part.
            for (const std::string& line : head_lines)
                if (!line.starts_with("\"part\": ")) sink(line);
            state.wrote_head = true;
        }
        return {};
    };
    callbacks.record = [&](const ManifestRecord& record) -> Expected<void> {
        // Record numbers run on across the parts: if one ends with record 9, the next must begin
        // with 10.
        if (record.number != state.last_record + 1)
            return problem_of(name, "record " + std::to_string(record.number) + " does not follow record " +
                                        std::to_string(state.last_record) + " (give the parts in order)");
        state.last_record = record.number;
        if (state.collect != nullptr) {
            CheckedRecord checked;
            checked.number = record.number;
            // The arrays hold 64 digits, which the texts must not exceed. An empty tidy hash
            // copies nothing and leaves its array zeroed.
            std::copy(record.hashes.export_sha256.begin(), record.hashes.export_sha256.end(),
                      checked.export_sha256.begin());
            std::copy(record.hashes.tidy_sha256.begin(), record.hashes.tidy_sha256.end(), checked.tidy_sha256.begin());
            // The caller must add this manifest's name to collect->manifests before reading it, as
            // merge_main does, so that the last index is the current file's. With an empty list
            // the subtraction would wrap round.
            checked.manifest = static_cast<std::uint32_t>(state.collect->manifests.size() - 1);
            state.collect->records.push_back(checked);
        }
        // The separator goes before each record but the first, because whether a record is the
        // last is not known until all the files are read. wrote_record lives in state so that the
        // comma also joins two files.
        sink((state.wrote_record ? ",\n" : "") + record.json);
        state.wrote_record = true;
        return {};
    };
    const ManifestRead read = read_manifest(in, name, callbacks);
    if (read.status) return {};
    return MergeResult(read.status.error(), read.malformed ? MergeFault::malformed : MergeFault::mismatch);
}

}  // namespace

// first_line comes without its LF, but an export file's CR is still on it. A tidy table is told by
// its leading columns alone, since fields follow them; tidy_input tests the end of the header.
std::optional<FileKind> file_kind(std::string_view first_line) {
    if (first_line == std::string(export_note_line()) + "\r") return FileKind::export_file;
    if (first_line.starts_with(tidy_start())) return FileKind::tidy;
    if (first_line == "{") return FileKind::manifest;
    return std::nullopt;
}

MergeResult merge_input(std::istream& in, const std::string& name, MergeState& state, const ByteSink& sink) {
    // The kind from the first line, which the reader then reads again.
    std::string first;
    // The position is remembered rather than taken as 0. The stream must be able to seek back to
    // it.
    const std::streampos start = in.tellg();
    {
        LineReader peek(in);
        // For an empty file, first stays empty, matches no kind and is refused below.
        peek.next(first);
        if (peek.too_long()) return malformed(problem_at(name, 1, "not a file of this tool: the line is too long"));
    }
    const auto kind = file_kind(first);
    if (!kind) return malformed(problem_at(name, 1, "not an export file, tidy table or manifest of this tool"));
    if (state.kind && *state.kind != *kind)
        return mismatch(problem_of(name, "not the same kind of file as " + state.first_name));
    // The peek may have run into the end of a short file, and seekg does nothing while the stream
    // is in a failed state, so the flags are cleared first.
    in.clear();
    in.seekg(start);
    if (!in) return malformed(problem_of(name, "cannot read the file again"));
    // The first file of a known kind sets the kind and the name that later mismatches refer to,
    // before its contents are read.
    if (!state.kind) {
        state.kind = kind;
        state.first_name = name;
    }
    // manifest_input reads in directly, so making this reader must not take anything from the
    // stream.
    LineReader lines(in);
    MergeResult result;
    switch (*kind) {
        case FileKind::export_file: result = export_input(lines, name, state, sink); break;
        case FileKind::tidy: result = tidy_input(lines, name, state, sink); break;
        case FileKind::manifest: result = manifest_input(in, name, state, sink); break;
    }
    // Set after the reading, so that during it last_name still names the file before.
    state.last_name = name;
    return result;
}

// Meant to be called once every input was read with success, since it looks only at what state has
// gathered.
MergeResult merge_end(const MergeState& state) {
    // Each head has already been held to the order, so only missing last parts remain to be found:
    // ending at 2/3 reports part 3/3.
    if (state.kind == FileKind::manifest && state.part != state.parts)
        return mismatch(Error{"part " + std::to_string(state.part + 1) + "/" + std::to_string(state.parts) +
                                  " is missing: the parts end with " + state.last_name +
                                  " (give every part once, in order)",
                              {}, {}});
    // matched is both the count of records found and the index of the next one due, so
    // records[matched] is the first that is missing.
    if (state.checks != nullptr && state.checks->matched < state.checks->records.size()) {
        const CheckedRecord& record = state.checks->records[state.checks->matched];
        return mismatch(problem_of(state.checks->manifests[record.manifest],
                                   "record " + std::to_string(record.number) +
                                       " is not in the merged files (give every part once, in order)"));
    }
    return {};
}

// To be called last, after merge_end succeeded. For export files and tidy tables it writes
// nothing.
void merge_finish(const MergeState& state, const ByteSink& sink) {
    // The whole-file hashes of the merged files are not known here; the
    // records' own hashes are.
    if (state.kind == FileKind::manifest) sink((state.wrote_record ? "\n" : "") + std::string("],\n\"files\": {}\n}\n"));
}

}  // namespace pellanor::batch
