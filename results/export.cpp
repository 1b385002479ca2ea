/*
 * Turns a results buffer into CSV text and puts it on disk. Text flows from write_record through a
 * PieceWriter, which batches it for a caller-supplied sink, so the same code serves a string, a
 * file or a caller that takes one record at a time. The file path hands that sink to a pending
 * file, which is committed over the target only after all the text has been written. The record
 * writer and the label list walk the same export_lines(), which keeps their order alike.
 */
#include "results/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <string>

#include "sim/fields.h"
#include "results/safe_file.h"
#include "sim/numbers.h"
#include "sim/quote_text.h"

namespace pellanor {

namespace {

constexpr std::string_view line_end = "\r\n";
// Nine commas after a label leave eight empty cells, so the mean line has its value in the tenth
// column.
constexpr std::string_view filler = ",,,,,,,,,";
constexpr std::size_t piece_size = 1 << 16;

constexpr std::string_view note_line =
    "Adult and chick values are the number of seconds into their life that they achieved "
    "(if > 0) equilibrium (adult) and chick-fed (chick)";

constexpr std::string_view mean_label =
    "Mean time to equilibrate energy each day (for days that achieved - all days / all "
    "repeats) ";

// Collects the text and hands it to the sink in pieces of about
// piece_size bytes.
class PieceWriter {
public:
    // Only a reference to the sink is kept, so the sink must outlive the writer. The extra 256
    // bytes leave room for the append that crosses piece_size before the flush.
    explicit PieceWriter(const std::function<void(std::string_view)>& sink) : sink_(sink) {
        text_.reserve(piece_size + 256);
    }
    // Hands over the last, partly filled piece; the functions below rely on this and never call
    // flush themselves.
    ~PieceWriter() { flush(); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    PieceWriter& operator<<(std::string_view s) {
        text_ += s;
        // The check follows the append, so a text is never split between pieces and a piece can be
        // longer than piece_size.
        if (text_.size() >= piece_size) flush();
        return *this;
    }
    PieceWriter& operator<<(char c) { return *this << std::string_view(&c, 1); }
    void flush() {
        // The sink sees a view of text_, which is cleared right after, so it must use or copy the
        // bytes before it returns.
        if (!text_.empty()) sink_(text_);
        text_.clear();
    }

private:
    const std::function<void(std::string_view)>& sink_;
    std::string text_;
};

std::int32_t stored_records(const ResultsBuffer& buffer, std::int32_t counter) {
    if (!buffer.exists || counter < 0) return 0;
    // The counter may run past the buffer's capacity; only the N records that it holds are
    // exported.
    return std::min(counter, buffer.N);
}

void write_record(PieceWriter& out, const ResultsBuffer& buffer, std::int32_t k, TimeUnit unit) {
    const double* record = buffer.record(k);
    const char letter = unit_letter(unit);
    // The parameter lines: each exported header slot in its line's order.
    for (const HeaderSlot* slot : export_lines()) {
        out << slot->use->export_label;
        if (slot->use->unit_letter) out << letter;
        out << filler << format_g6(record[slot->use->slot]) << line_end;
    }
    out << mean_label << letter << filler;
    if (const auto mean = mean_equilibration_time(buffer, k, unit))
        out << std::to_string(*mean);
    out << line_end;

    // Loops over days and repeats run zero times for counts below 1.
    const std::int64_t R = buffer.R;
    // Both counts are widened to 64 bits so that the products and indexes below are computed in 64
    // bits.
    const std::int64_t C = buffer.C;
    out << ',';
    for (std::int64_t n = 1; n <= C; ++n) {
        const std::string day = std::to_string(n);
        out << "Day " << day << ",Energy at end of day " << day << ',';
    }
    out << ",,";
    for (std::int64_t n = 1; n <= C; ++n) out << "Day " << std::to_string(n) << ',';
    out << line_end;

    // Three blocks of R * C values follow the header, each ordered by repeat, then day. With R = 2
    // and C = 3, equilibrium takes offsets 0 to 5, chick-fed 6 to 11 and energy 12 to 17; repeat
    // 1, day 2 is at 1 * 3 + 2 = 5 within its block.
    const double* equilibrium = record + record_header_values;
    const double* chick_fed = equilibrium + R * C;
    const double* energy = equilibrium + 2 * R * C;
    for (std::int64_t r = 0; r < R; ++r) {
        out << "Adult,";
        for (std::int64_t d = 0; d < C; ++d)
            out << format_g6(equilibrium[r * C + d]) << ", " << format_g6(energy[r * C + d]) << ", ";
        // Keeps the cells under the day headings: with C = 2 the adult pairs fill columns 2 to 5,
        // column 6 is empty, "Chick" is in column 7 and its days start in column 8, as the ",," of
        // the heading line arranges.
        out << ",Chick,";
        for (std::int64_t d = 0; d < C; ++d) out << format_g6(chick_fed[r * C + d]) << ", ";
        out << line_end;
    }
    out << line_end;
}

}  // namespace

std::string export_path(std::string_view directory, std::string_view file_name,
                        std::int32_t suffix) {
    std::string path;
    path.reserve(directory.size() + file_name.size() + 32);
    path.append(directory).append("/foraging_").append(file_name).append("_");
    path.append(std::to_string(suffix)).append(".csv");
    return path;
}

std::string export_path(std::string_view directory, std::string_view file_name, std::int32_t suffix,
                        std::string_view start_folder) {
    return export_path(directory.empty() ? start_folder : directory, file_name, suffix);
}

const std::string& file_creation_error_text() {
    static const std::string text = "File creation error. Disk full?";
    return text;
}

std::string export_failure_message(const Error& error) {
    return file_creation_error_text() + "\n" + quoted_for_message(error.subject) + ": " +
           std::generic_category().message(error.code);
}

std::optional<std::int64_t> mean_equilibration_time(const ResultsBuffer& buffer, std::int32_t k,
                                                    TimeUnit unit) {
    if (!buffer.exists || k < 0 || k >= buffer.N) return std::nullopt;
    const double* equilibrium = buffer.record(k) + record_header_values;
    const std::int64_t R = buffer.R;
    const std::int64_t C = buffer.C;
    const std::int64_t S = steps_per_24h_day(unit);
    std::int64_t total = 0;
    std::int64_t count = 0;
    for (std::int64_t r = 0; r < R; ++r) {
        for (std::int64_t d = 0; d < C; ++d) {
            const double v = equilibrium[r * C + d];
            // Skips days without equilibrium, and NaN too, since the comparison is false for it.
            if (!(v > 0)) continue;
            // Values count from the start of life, so d * S takes off the days before. If S were
            // 86400, 100 on day 0 and 86701 on day 1 would add 100 and 301, giving 401 / 2 = 200.
            // The sum becomes an integer again after each day, so fractions are not carried over.
            total = trunc_to_int64(v - static_cast<double>(d * S) + static_cast<double>(total));
            count += 1;
        }
    }
    if (count == 0) return std::nullopt;
    return total / count;
}

std::string format_g6(double value) {
    char text[64];
    // Six significant digits fit easily in 64 characters, so the result needs no error check.
    // 1234567 gives 1.23457e+06.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

void write_export(const ResultsBuffer& buffer, std::int32_t counter, TimeUnit unit,
                  const std::function<void(std::string_view)>& sink) {
    PieceWriter out(sink);
    out << note_line << line_end;
    const std::int32_t records = stored_records(buffer, counter);
    for (std::int32_t k = 0; k < records; ++k) write_record(out, buffer, k, unit);
}

std::string_view export_note_line() { return note_line; }

std::vector<std::string> export_record_labels(TimeUnit unit) {
    std::vector<std::string> labels;
    for (const HeaderSlot* slot : export_lines()) {
        labels.emplace_back(slot->use->export_label);
        if (slot->use->unit_letter) labels.back() += unit_letter(unit);
    }
    labels.push_back(std::string(mean_label) + unit_letter(unit));
    return labels;
}

void write_export_note(const std::function<void(std::string_view)>& sink) {
    PieceWriter out(sink);
    out << note_line << line_end;
}

void write_export_record(const ResultsBuffer& buffer, std::int32_t k, TimeUnit unit,
                         const std::function<void(std::string_view)>& sink) {
    // Passing N as the counter yields N, or 0 when the buffer does not exist, so one test covers
    // both cases.
    if (k < 0 || k >= stored_records(buffer, buffer.N)) return;
    PieceWriter out(sink);
    write_record(out, buffer, k, unit);
}

std::string export_text(const ResultsBuffer& buffer, std::int32_t counter, TimeUnit unit) {
    std::string text;
    write_export(buffer, counter, unit, [&](std::string_view piece) { text += piece; });
    return text;
}

bool export_target_exists(const std::string& path) {
    // Non-blocking, so that a named pipe does not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // A directory can be opened for reading too, so the type has to be checked.
    const bool exists = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    close(fd);
    return exists;
}

Expected<void> write_export_file(const std::string& path, const ResultsBuffer& buffer, std::int32_t counter,
                                 TimeUnit unit) {
    const auto file = write_pending_file(
        path, [&](const ByteSink& sink) { write_export(buffer, counter, unit, sink); });
    if (!file) return Error{"cannot write the export file", path, file.error().reason, file.error().code};
    // Until this commit the text is only in the pending file. Both failures are reported under the
    // caller's path, which export_failure_message quotes.
    if (const Expected<void> committed = commit_pending_file(*file); !committed)
        return Error{"cannot write the export file", path, committed.error().reason, committed.error().code};
    return {};
}

}  // namespace pellanor
