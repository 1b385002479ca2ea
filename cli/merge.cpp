#include "cli/merge.h"

#include <charconv>
#include <istream>
#include <ostream>

#include "cli/line_reader.h"
#include "cli/manifest_reader.h"
#include "results/tidy.h"

namespace pellanor::batch {

namespace {

// The header row of a tidy table: the columns before the fields and,
// after them, the results.
std::string tidy_header_part(bool start) {
    const std::vector<TidyColumn> columns = tidy_columns({}, TimeUnit::seconds);
    const std::size_t results = columns.size() - tidy_result_columns;
    std::string text;
    for (std::size_t i = start ? 0 : results; i < (start ? results : columns.size()); ++i)
        text += start ? columns[i].name + ',' : ',' + columns[i].name;
    return text;
}
const std::string& tidy_start() {
    static const std::string text = tidy_header_part(true);
    return text;
}
const std::string& tidy_end() {
    static const std::string text = tidy_header_part(false);
    return text;
}

// A whole number of plain digits (a sign when negative allowed), within
// int64.
std::optional<std::int64_t> whole(std::string_view text, bool negative_allowed) {
    if (text.empty() || text.front() == '+' || (!negative_allowed && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (text.size() > 1 && (text.front() == '0' || (text.front() == '-' && text[1] == '0'))) return std::nullopt;
    return value;
}

// A number exactly as the given writer writes the value it reads as.
template <typename Format>
bool written_number(std::string_view text, Format format) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size() || text.empty()) return false;
    if (error != std::errc{}) return false;
    return format(value) == text;
}
bool g6_number(std::string_view text) { return written_number(text, format_g6); }
bool shortest(std::string_view text) { return written_number(text, shortest_number); }

std::string problem_at(const std::string& name, std::int64_t line, const std::string& what) {
    return name + ":" + std::to_string(std::max<std::int64_t>(line, 1)) + ": " + what;
}

// The common end of a reader that ran out of lines.
std::string ending_problem(const LineReader& lines, const std::string& line, const std::string& name,
                           const std::string& kind) {
    if (lines.too_long()) return problem_at(name, lines.number(), "not " + kind + ": the line is too long");
    if (!line.empty() && !lines.ended())
        return problem_at(name, lines.number(), "not " + kind + ": the last line has no line end");
    return problem_at(name, lines.number() + 1, "not " + kind + ": the file ends early");
}

// The day header line for C days, without its line end.
std::string day_header(std::int64_t C) {
    std::string text = ",";
    for (std::int64_t n = 1; n <= C; ++n)
        text += "Day " + std::to_string(n) + ",Energy at end of day " + std::to_string(n) + ',';
    text += ",,";
    for (std::int64_t n = 1; n <= C; ++n) text += "Day " + std::to_string(n) + ',';
    return text;
}

// The number of days of a day header line, or nullopt.
std::optional<std::int64_t> days_of_header(std::string_view line) {
    std::int64_t C = 0;
    for (std::size_t at = line.find(",Energy at end of day "); at != std::string_view::npos;
         at = line.find(",Energy at end of day ", at + 1))
        ++C;
    if (day_header(C) != line) return std::nullopt;
    return C;
}

// A repeat line of C days without its CR: "Adult," C x (time, ", ",
// energy, ", "), ",Chick," C x (time, ", ").
bool repeat_line(std::string_view line, std::int64_t C) {
    if (!line.starts_with("Adult,")) return false;
    line.remove_prefix(6);
    const auto cell = [&](std::string_view end) {
        const std::size_t at = line.find(end);
        if (at == std::string_view::npos || !g6_number(line.substr(0, at))) return false;
        line.remove_prefix(at + end.size());
        return true;
    };
    for (std::int64_t d = 0; d < C; ++d)
        if (!cell(", ") || !cell(", ")) return false;
    if (!line.starts_with(",Chick,")) return false;
    line.remove_prefix(7);
    for (std::int64_t d = 0; d < C; ++d)
        if (!cell(", ")) return false;
    return line.empty();
}

MergeProblem export_input(LineReader& lines, const std::string& name, MergeState& state, const ByteSink& sink) {
    const std::string kind = "an export file";
    std::string line;
    const auto bad = [&](const std::string& what) {
        return MergeProblem{false, problem_at(name, lines.number(), "not " + kind + ": " + what)};
    };
    const auto next = [&] { return lines.next(line) && lines.ended(); };
    const auto end_early = [&] { return MergeProblem{false, ending_problem(lines, line, name, kind)}; };
    const auto crlf = [&] {
        if (line.empty() || line.back() != '\r') return false;
        line.pop_back();
        return true;
    };
    if (!next()) return end_early();
    if (!crlf() || line != export_note_line()) return bad("the first line must be the note line");
    if (!state.wrote_head) {
        sink(std::string(export_note_line()) + "\r\n");
        state.wrote_head = true;
    }
    std::string block;
    for (;;) {
        block.clear();
        if (!lines.next(line)) {
            if (lines.too_long() || !line.empty()) return end_early();
            return {};  // the end of the file between records
        }
        if (!lines.ended()) return end_early();
        // The unit from line 6 of the record, the label of the costs of
        // foraging; every label must then be that unit's.
        std::optional<char> unit;
        std::vector<std::string> record_lines;
        for (int i = 0; i < 15; ++i) {
            if (i > 0 && !next()) return end_early();
            if (!crlf()) return bad("lines must end with CR LF");
            record_lines.push_back(line);
            if (i == 5) {
                constexpr std::string_view label = "Foraging costs of foraging value J/";
                if (!line.starts_with(label) || line.size() <= label.size()) return bad("expected the costs of foraging");
                unit = line[label.size()];
                if (*unit != 's' && *unit != 'm' && *unit != 'h') return bad("the time unit must be s, m or h");
            }
        }
        const TimeUnit time_unit = *unit == 's' ? TimeUnit::seconds : *unit == 'm' ? TimeUnit::minutes : TimeUnit::hours;
        const std::vector<std::string> labels = export_record_labels(time_unit);
        const std::int64_t first_line = lines.number() - 14;
        for (int i = 0; i < 15; ++i) {
            const std::string prefix = labels[static_cast<std::size_t>(i)] + ",,,,,,,,,";
            const std::string& text = record_lines[static_cast<std::size_t>(i)];
            const std::string_view value = std::string_view(text).substr(std::min(prefix.size(), text.size()));
            const bool good = text.starts_with(prefix) &&
                              (i < 14 ? g6_number(value) : (value.empty() || whole(value, true).has_value()));
            if (!good)
                return MergeProblem{false, problem_at(name, first_line + i,
                                                      "not " + kind + ": expected \"" + prefix + "\" and a number")};
        }
        if (state.unit && *state.unit != *unit)
            return MergeProblem{true, name + ": time unit " + std::string(1, *unit) + " differs from " +
                                          std::string(1, *state.unit) + " of " + state.first_name};
        for (const std::string& text : record_lines) block += text + "\r\n";

        if (!next()) return end_early();
        if (!crlf()) return bad("lines must end with CR LF");
        const auto C = days_of_header(line);
        if (!C) return bad("expected the day header line");
        block += line + "\r\n";
        std::int64_t R = 0;
        for (;;) {
            if (!next()) return end_early();
            if (!crlf()) return bad("lines must end with CR LF");
            if (line.empty()) break;
            if (!repeat_line(line, *C)) return bad("expected a repeat line of " + std::to_string(*C) + " days");
            block += line + "\r\n";
            ++R;
            if (block.size() >= (1 << 16)) {
                sink(block);
                block.clear();
            }
        }
        block += "\r\n";
        if ((state.days && *state.days != *C) || (state.repeats && *state.repeats != R))
            return MergeProblem{true, name + ": " + std::to_string(R) + " repeats of " + std::to_string(*C) +
                                          " days differ from " + std::to_string(*state.repeats) + " repeats of " +
                                          std::to_string(*state.days) + " days of " + state.first_name};
        state.unit = unit;
        state.days = C;
        state.repeats = R;
        sink(block);
    }
}

// The cells of one CSV row (RFC 4180), which may span several lines;
// false when the row is not well formed.
bool csv_row(LineReader& lines, std::string& line, std::vector<std::string>& cells, std::string& raw) {
    cells.assign(1, std::string());
    raw = line + "\n";
    std::size_t i = 0;
    bool quoted = false;
    bool was_quoted = false;
    for (;;) {
        if (i == line.size()) {
            if (!quoted) return true;
            // A quoted cell goes on at the next line.
            if (!lines.next(line) || !lines.ended()) return false;
            raw += line + "\n";
            cells.back() += '\n';
            i = 0;
            continue;
        }
        const char c = line[i++];
        if (quoted) {
            if (c != '"') {
                cells.back() += c;
            } else if (i < line.size() && line[i] == '"') {
                cells.back() += '"';
                ++i;
            } else {
                quoted = false;
                was_quoted = true;
                if (i < line.size() && line[i] != ',') return false;
            }
        } else if (c == ',') {
            cells.emplace_back();
            was_quoted = false;
        } else if (c == '"') {
            if (!cells.back().empty() || was_quoted) return false;
            quoted = true;
        } else if (c == '\r') {
            return false;
        } else {
            if (was_quoted) return false;
            cells.back() += c;
        }
    }
}

MergeProblem tidy_input(LineReader& lines, const std::string& name, MergeState& state, const ByteSink& sink) {
    const std::string kind = "a tidy table";
    std::string line;
    const auto bad = [&](const std::string& what) {
        return MergeProblem{false, problem_at(name, lines.number(), "not " + kind + ": " + what)};
    };
    if (!lines.next(line) || !lines.ended()) return MergeProblem{false, ending_problem(lines, line, name, kind)};
    std::vector<std::string> header;
    std::string raw;
    if (!line.starts_with(tidy_start()) || !line.ends_with(tidy_end()) || !csv_row(lines, line, header, raw))
        return bad("expected the header row");
    if (!state.header.empty() && state.header != raw)
        return MergeProblem{true, name + ": the columns differ from those of " + state.first_name};
    if (state.header.empty()) {
        state.header = raw;
        sink(raw);
    }
    const std::size_t columns = header.size();
    std::vector<std::string> cells;
    std::string rows;
    for (;;) {
        if (!lines.next(line)) {
            if (lines.too_long() || !line.empty())
                return MergeProblem{false, ending_problem(lines, line, name, kind)};
            break;
        }
        if (!lines.ended()) return MergeProblem{false, ending_problem(lines, line, name, kind)};
        const std::int64_t row_line = lines.number();
        if (!csv_row(lines, line, cells, raw) || cells.size() != columns)
            return MergeProblem{false, problem_at(name, row_line, "not " + kind + ": expected a row of " +
                                                                       std::to_string(columns) + " cells")};
        const auto record = whole(cells[0], false);
        const auto seed = whole(cells[1], false);
        const auto repeat = whole(cells[columns - 6], false);
        const auto day = whole(cells[columns - 5], false);
        bool numbers = record && seed && *seed <= 4294967295 && repeat && day;
        // The two times are empty when not reached.
        for (std::size_t c = columns - 4; c < columns && numbers; ++c)
            numbers = shortest(cells[c]) || (cells[c].empty() && (c == columns - 4 || c == columns - 2));
        if (!numbers || cells[2].size() != 1 || !unit_from_text(cells[2]))
            return MergeProblem{false, problem_at(name, row_line, "not " + kind + ": a number or unit is malformed")};
        if (state.unit && *state.unit != cells[2][0])
            return MergeProblem{true, name + ": time unit " + cells[2] + " differs from " + std::string(1, *state.unit) +
                                          " of " + state.first_name};
        if (*record < state.last_record)
            return MergeProblem{false, problem_at(name, row_line, "not " + kind + ": the record numbers go back")};
        state.unit = cells[2][0];
        state.last_record = *record;
        rows += raw;
        if (rows.size() >= (1 << 16)) {
            sink(rows);
            rows.clear();
        }
    }
    if (!rows.empty()) sink(rows);
    return {};
}

MergeProblem manifest_input(std::istream& in, const std::string& name, MergeState& state, const ByteSink& sink) {
    std::optional<MergeProblem> mismatch;
    ManifestCallbacks callbacks;
    callbacks.head = [&](const ManifestHead& head, const std::vector<std::string>& head_lines) -> std::optional<std::string> {
        if (state.unit && *state.unit != unit_letter(head.unit)) {
            mismatch = MergeProblem{true, name + ": time unit " + unit_text(head.unit) + " differs from " +
                                              std::string(1, *state.unit) + " of " + state.first_name};
            return mismatch->message;
        }
        if (!state.version.empty() && state.version != head.version) {
            mismatch = MergeProblem{true, name + ": version " + head.version + " differs from " + state.version +
                                              " of " + state.first_name};
            return mismatch->message;
        }
        state.unit = unit_letter(head.unit);
        state.version = head.version;
        if (!state.wrote_head) {
            // The merged manifest is that of the whole batch: no part.
            for (const std::string& line : head_lines)
                if (!line.starts_with("\"part\": ")) sink(line);
            state.wrote_head = true;
        }
        return std::nullopt;
    };
    callbacks.record = [&](const ManifestRecord& record) -> std::optional<std::string> {
        if (record.number <= state.last_record) {
            mismatch = MergeProblem{true, name + ": record " + std::to_string(record.number) +
                                              " does not follow record " + std::to_string(state.last_record) +
                                              " (give the parts in order)"};
            return mismatch->message;
        }
        state.last_record = record.number;
        sink((state.wrote_record ? ",\n" : "") + record.json);
        state.wrote_record = true;
        return std::nullopt;
    };
    const ManifestRead read = read_manifest(in, name, callbacks);
    if (mismatch) return *mismatch;
    return MergeProblem{false, read.message};
}

}  // namespace

std::optional<FileKind> file_kind(std::string_view first_line) {
    if (first_line == std::string(export_note_line()) + "\r") return FileKind::export_file;
    if (first_line.starts_with(tidy_start())) return FileKind::tidy;
    if (first_line == "{") return FileKind::manifest;
    return std::nullopt;
}

MergeProblem merge_input(std::istream& in, const std::string& name, MergeState& state, const ByteSink& sink) {
    // The kind from the first line, which the reader then reads again.
    std::string first;
    const std::streampos start = in.tellg();
    {
        LineReader peek(in);
        peek.next(first);
        if (peek.too_long()) return {false, problem_at(name, 1, "not a file of this tool: the line is too long")};
    }
    const auto kind = file_kind(first);
    if (!kind) return {false, problem_at(name, 1, "not an export file, tidy table or manifest of this tool")};
    if (state.kind && *state.kind != *kind)
        return {true, name + ": not the same kind of file as " + state.first_name};
    in.clear();
    in.seekg(start);
    if (!in) return {false, name + ": cannot read the file again"};
    if (!state.kind) {
        state.kind = kind;
        state.first_name = name;
    }
    LineReader lines(in);
    switch (*kind) {
        case FileKind::export_file: return export_input(lines, name, state, sink);
        case FileKind::tidy: return tidy_input(lines, name, state, sink);
        case FileKind::manifest: return manifest_input(in, name, state, sink);
    }
    return {};
}

void merge_finish(const MergeState& state, const ByteSink& sink) {
    // The whole-file hashes of the merged files are not known here; the
    // records' own hashes are.
    if (state.kind == FileKind::manifest) sink((state.wrote_record ? "\n" : "") + std::string("],\n\"files\": {}\n}\n"));
}

}  // namespace pellanor::batch
