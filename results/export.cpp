#include "results/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include "sim/numbers.h"

namespace pellanor {

namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::string_view filler = ",,,,,,,,,";
constexpr std::size_t piece_size = 1 << 16;

constexpr std::string_view note_line =
    "Adult and chick values are the number of seconds into their life that they achieved "
    "(if > 0) equilibrium (adult) and chick-fed (chick)";

// The parameter lines of a record: label and header slot, in file order.
struct ParameterLine {
    std::string_view label;
    int slot;
    bool unit_suffix;  // the label ends in the unit letter
};
constexpr ParameterLine parameter_lines[] = {
    {"Foraging food energy value J", 0, false},
    {"Foraging food energy value 2 J", 9, false},
    {"Foraging upper energy limit J", 10, false},
    {"Time to reach foraging area", 11, false},
    {"Sigmoid constant", 12, false},
    {"Foraging costs of foraging value J/", 1, true},
    {"Not foraging overall cost J", 2, false},
    {"Not foraging costs J/", 3, true},
    {"Foraging catch probability", 4, false},
    {"Foraging catch probability 2", 8, false},
    {"Upper energy limit J", 7, false},
    {"Final mean energy J", 13, false},
    {"Time to ingest food 1", 14, false},
    {"Time to ingest food 2", 15, false},
};
constexpr std::string_view mean_label =
    "Mean time to equilibrate energy each day (for days that achieved - all days / all "
    "repeats) ";

// Collects the text and hands it to the sink in pieces of about
// piece_size bytes.
class PieceWriter {
public:
    explicit PieceWriter(const std::function<void(std::string_view)>& sink) : sink_(sink) {
        text_.reserve(piece_size + 256);
    }
    ~PieceWriter() { flush(); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    PieceWriter& operator<<(std::string_view s) {
        text_ += s;
        if (text_.size() >= piece_size) flush();
        return *this;
    }
    PieceWriter& operator<<(char c) { return *this << std::string_view(&c, 1); }
    void flush() {
        if (!text_.empty()) sink_(text_);
        text_.clear();
    }

private:
    const std::function<void(std::string_view)>& sink_;
    std::string text_;
};

std::int32_t stored_records(const ResultsBuffer& buffer, std::int32_t counter) {
    if (!buffer.exists || counter < 0) return 0;
    return std::min(counter, buffer.N);
}

void write_record(PieceWriter& out, const ResultsBuffer& buffer, std::int32_t k, TimeUnit unit) {
    const double* record = buffer.record(k);
    const char letter = unit_letter(unit);
    for (const ParameterLine& line : parameter_lines) {
        out << line.label;
        if (line.unit_suffix) out << letter;
        out << filler << format_g6(record[line.slot]) << line_end;
    }
    out << mean_label << letter << filler;
    if (const auto mean = mean_equilibration_time(buffer, k, unit))
        out << std::to_string(*mean);
    out << line_end;

    // Loops over days and repeats run zero times for counts below 1.
    const std::int64_t R = buffer.R;
    const std::int64_t C = buffer.C;
    out << ',';
    for (std::int64_t n = 1; n <= C; ++n) {
        const std::string day = std::to_string(n);
        out << "Day " << day << ",Energy at end of day " << day << ',';
    }
    out << ",,";
    for (std::int64_t n = 1; n <= C; ++n) out << "Day " << std::to_string(n) << ',';
    out << line_end;

    const double* equilibrium = record + 16;
    const double* chick_fed = record + 16 + R * C;
    const double* energy = record + 16 + 2 * R * C;
    for (std::int64_t r = 0; r < R; ++r) {
        out << "Adult,";
        for (std::int64_t d = 0; d < C; ++d)
            out << format_g6(equilibrium[r * C + d]) << ", " << format_g6(energy[r * C + d]) << ", ";
        out << ",Chick,";
        for (std::int64_t d = 0; d < C; ++d) out << format_g6(chick_fed[r * C + d]) << ", ";
        out << line_end;
    }
    out << line_end;
}

// The folder part of a path ("." when it has none).
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows symbolic links from path to the name they finally lead to,
// which need not exist yet. Empty when the chain does not end.
std::string resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return {};
        link.resize(static_cast<std::size_t>(n));
        path = (!link.empty() && link[0] == '/') ? link : folder_of(path) + "/" + link;
    }
    return {};
}

mode_t new_file_mode() {
    // umask can only be read by setting it; the program has no other
    // thread creating files at this point.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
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

std::optional<std::int64_t> mean_equilibration_time(const ResultsBuffer& buffer, std::int32_t k,
                                                    TimeUnit unit) {
    if (!buffer.exists || k < 0 || k >= buffer.N) return std::nullopt;
    const double* equilibrium = buffer.record(k) + 16;
    const std::int64_t R = buffer.R;
    const std::int64_t C = buffer.C;
    const std::int64_t S = steps_per_24h_day(unit);
    std::int64_t total = 0;
    std::int64_t count = 0;
    for (std::int64_t r = 0; r < R; ++r) {
        for (std::int64_t d = 0; d < C; ++d) {
            const double v = equilibrium[r * C + d];
            if (!(v > 0)) continue;
            total = trunc_to_int64(v - static_cast<double>(d * S) + static_cast<double>(total));
            count += 1;
        }
    }
    if (count == 0) return std::nullopt;
    return total / count;
}

std::string format_g6(double value) {
    char text[64];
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
    for (const ParameterLine& line : parameter_lines) {
        labels.emplace_back(line.label);
        if (line.unit_suffix) labels.back() += unit_letter(unit);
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
    const bool exists = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    close(fd);
    return exists;
}

std::optional<PendingFile> write_pending_file(const std::string& path,
                                              const std::function<void(const ByteSink&)>& produce) {
    PendingFile file;
    file.target = resolve_links(path);
    if (file.target.empty()) return std::nullopt;

    // An existing target must be a regular file that may be written: the
    // rename would otherwise replace what the user may not change.
    mode_t mode = 0;
    struct stat st {};
    if (stat(file.target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return std::nullopt;
        const int fd = open(file.target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        close(fd);
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return std::nullopt;
    } else {
        mode = new_file_mode();
    }

    std::string name = folder_of(file.target) + "/.pellanor-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return std::nullopt;
    file.temporary = name;

    bool ok = fchmod(fd, mode) == 0;
    FILE* stream = ok ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        close(fd);
        unlink(file.temporary.c_str());
        return std::nullopt;
    }
    produce([&](std::string_view piece) {
        if (ok && !piece.empty() && std::fwrite(piece.data(), 1, piece.size(), stream) != piece.size())
            ok = false;
    });
    ok = ok && std::fflush(stream) == 0;
    ok = ok && fsync(fileno(stream)) == 0;
    ok = (std::fclose(stream) == 0) && ok;
    if (!ok) {
        unlink(file.temporary.c_str());
        return std::nullopt;
    }
    return file;
}

bool commit_pending_file(const PendingFile& file) {
    if (std::rename(file.temporary.c_str(), file.target.c_str()) == 0) return true;
    unlink(file.temporary.c_str());
    return false;
}

void discard_pending_file(const PendingFile& file) { unlink(file.temporary.c_str()); }

bool write_export_file(const std::string& path, const ResultsBuffer& buffer, std::int32_t counter,
                       TimeUnit unit) {
    const auto file = write_pending_file(
        path, [&](const ByteSink& sink) { write_export(buffer, counter, unit, sink); });
    return file && commit_pending_file(*file);
}

}  // namespace pellanor
