#include "results/tidy.h"

#include <charconv>

namespace pellanor {

namespace {

constexpr std::size_t piece_size = 1 << 16;

}  // namespace

std::string csv_cell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string cell = "\"";
    for (char c : text) {
        if (c == '"') cell += '"';
        cell += c;
    }
    cell += '"';
    return cell;
}

std::string shortest_number(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

void write_tidy_header(const std::vector<std::string>& field_names,
                       const std::function<void(std::string_view)>& sink) {
    std::string line = "record,seed,time_unit";
    for (const std::string& name : field_names) line += ',' + csv_cell(name);
    line += ",repeat,day,equilibrium_time,end_of_day_energy_J,chick_fed_time,final_mean_energy_J\n";
    sink(line);
}

void write_tidy_record(const std::vector<std::string>& field_names, const FinishedRecord& record,
                       const std::function<void(std::string_view)>& sink) {
    const ResultsBuffer& buffer = *record.buffer;
    if (record.slot < 0 || record.slot >= buffer.N) return;
    // Everything before the repeat and after the day is the same on every
    // row of the record.
    std::string front = std::to_string(record.number) + ',' + std::to_string(record.seed) + ',' +
                        unit_letter(record.unit);
    for (const std::string& name : field_names) {
        const std::string* text = field_text(*record.texts, name);
        front += ',';
        if (text != nullptr) front += csv_cell(*text);
    }
    front += ',';
    const std::string back = ',' + shortest_number(record.final_mean) + '\n';

    const std::int64_t R = buffer.R;
    const std::int64_t C = buffer.C;
    const double* values = buffer.record(record.slot) + 16;
    const double* equilibrium = values;
    const double* chick_fed = values + R * C;
    const double* energy = values + 2 * R * C;
    std::string text;
    for (std::int64_t r = 0; r < R; ++r) {
        for (std::int64_t d = 0; d < C; ++d) {
            const std::int64_t i = r * C + d;
            text += front;
            text += std::to_string(r + 1) + ',' + std::to_string(d + 1) + ',';
            text += shortest_number(equilibrium[i]) + ',' + shortest_number(energy[i]) + ',' +
                    shortest_number(chick_fed[i]);
            text += back;
            if (text.size() >= piece_size) {
                sink(text);
                text.clear();
            }
        }
    }
    if (!text.empty()) sink(text);
}

}  // namespace pellanor
