// The reader of an export file among merge's inputs: every line of every
// record checked, each record's block sent on (and checked with --check).
#include <algorithm>
#include <vector>

#include "cli/merge_readers.h"
#include "results/export.h"
#include "results/sha256.h"

namespace pellanor::batch::merge_readers {

namespace {

// The day header line for C days, without its line end.
std::string day_header(std::int64_t C) {
    // For C = 1 this gives ",Day 1,Energy at end of day 1,,,Day 1,". Split at commas it has the
    // cells of a repeat line: the empty first cell stands over "Adult", and the two empty ones
    // before the second "Day 1" over the blank cell and "Chick".
    std::string text = ",";
    for (std::int64_t n = 1; n <= C; ++n)
        text += "Day " + std::to_string(n) + ",Energy at end of day " + std::to_string(n) + ',';
    text += ",,";
    for (std::int64_t n = 1; n <= C; ++n) text += "Day " + std::to_string(n) + ',';
    return text;
}

// The number of days of a day header line, or nullopt.
std::optional<std::int64_t> days_of_header(std::string_view line) {
    // The count of energy labels is only a guess at C. Building the whole header for that C and
    // comparing it then checks the numbering, the order and both ends at once. A line without such
    // a label counts 0 and passes only as ",,,".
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
    // Takes one number and its separator off the front of line, so each call goes on where the
    // last one stopped: "12.5, 3, " leaves "3, ". It stops at the first separator, and the text
    // before it must be a number as the export file writes it.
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
    // Text left over means more cells than the header's days allow.
    return line.empty();
}

}  // namespace

// Reads the input once, front to back: the note line, then records until the file ends between two
// of them. Each line is checked before it joins block, but a long record goes to sink in pieces,
// so sink may already hold part of a record when a malformed or mismatch result comes back.
MergeResult export_input(LineReader& lines, const std::string& name, MergeState& state, const ByteSink& sink) {
    const std::string kind = "an export file";
    std::string line;
    const auto bad = [&](const std::string& what) {
        return malformed(problem_at(name, lines.number(), "not " + kind + ": " + what));
    };
    // Inside a record a line must be there and have its line end.
    const auto next = [&] { return lines.next(line) && lines.ended(); };
    const auto end_early = [&] { return malformed(ending_problem(lines, line, name, kind)); };
    // Strips the CR so that the checks compare bare text; "\r\n" is put back when the line joins
    // block, which keeps the bytes as they were read.
    const auto crlf = [&] {
        if (line.empty() || line.back() != '\r') return false;
        line.pop_back();
        return true;
    };
    if (!next()) return end_early();
    if (!crlf() || line != export_note_line()) return bad("the first line must be the note line");
    // The flag lives in state, shared by the inputs, so the output gets one note line however many
    // files are joined.
    if (!state.wrote_head) {
        sink(std::string(export_note_line()) + "\r\n");
        state.wrote_head = true;
    }
    std::string block;
    Sha256 block_hash;  // of the record's block, for --check
    const auto send = [&] {
        if (state.checks != nullptr) block_hash.update(block);
        sink(block);
        block.clear();
    };
    for (;;) {
        block.clear();
        block_hash = Sha256();
        // Plain lines.next rather than next(): here, and only here, running out of lines may be a
        // proper end. An overlong line or leftover text still makes it a failure.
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
                // The length test makes sure there is a character after the label before it is
                // read as the unit.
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
            // The start is clamped because substr throws when it lies past the end of a shorter
            // line.
            const std::string_view value = std::string_view(text).substr(std::min(prefix.size(), text.size()));
            // The first 14 lines need a number in the export file's form; the 15th may be empty or
            // hold a whole number, also a negative one.
            const bool good = text.starts_with(prefix) &&
                              (i < 14 ? g6_number(value) : (value.empty() || whole(value, true).has_value()));
            if (!good)
                return malformed(problem_at(name, first_line + i,
                                            "not " + kind + ": expected \"" + prefix + "\" and a number"));
        }
        if (state.unit && *state.unit != *unit)
            return mismatch(problem_of(name, "time unit " + std::string(1, *unit) + " differs from " +
                                                 std::string(1, *state.unit) + " of " + state.first_name));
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
            // A line of CR LF alone ends the record.
            if (line.empty()) break;
            if (!repeat_line(line, *C)) return bad("expected a repeat line of " + std::to_string(*C) + " days");
            block += line + "\r\n";
            ++R;
            // Sending at 64 KiB keeps a record of many repeats out of memory; the hash takes the
            // pieces in turn and comes out as for the whole block.
            if (block.size() >= (1 << 16)) send();
        }
        block += "\r\n";
        if ((state.days && *state.days != *C) || (state.repeats && *state.repeats != R))
            return mismatch(problem_of(name, std::to_string(R) + " repeats of " + std::to_string(*C) +
                                                 " days differ from " + std::to_string(*state.repeats) +
                                                 " repeats of " + std::to_string(*state.days) + " days of " +
                                                 state.first_name));
        // Set together, once the record has agreed with the earlier ones, so the message above can
        // read both days and repeats. Later records are held to these values.
        state.unit = unit;
        state.days = C;
        state.repeats = R;
        // The last piece must go through send before the digest is taken, since send is what feeds
        // the hash.
        send();
        if (state.checks != nullptr)
            if (MergeResult checked = checked_record(state, name, first_line, block_hash.hex_digest(), false);
                !checked.ok())
                return checked;
    }
}

}  // namespace pellanor::batch::merge_readers
