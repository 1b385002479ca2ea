/*
 * Turns finished records into CSV text and describes a table's columns as JSON. The header takes
 * its names from tidy_columns, but write_tidy_record puts its cells together by hand, so the two
 * orders must be changed together. A caller writes the header once, then each record with the same
 * field names. No state is kept between calls; text goes out through the caller's sink.
 */
#include "results/tidy.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace pellanor {

namespace {

constexpr std::size_t piece_size = 1 << 16;

// A time step of the results, empty for 0: the model's "not reached".
std::string reached(double step) { return step == 0 ? std::string() : shortest_number(step); }

}  // namespace

std::string csv_cell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string cell = "\"";
    // Quotes are doubled inside the outer pair: a"b becomes "a""b".
    for (char c : text) {
        if (c == '"') cell += '"';
        cell += c;
    }
    cell += '"';
    return cell;
}

std::string shortest_number(double value) {
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room and its error code needs no test.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

void write_tidy_header(const std::vector<std::string>& field_names,
                       const std::function<void(std::string_view)>& sink) {
    std::string line;
    // Only the names are used, and they do not depend on the unit, so any unit serves here.
    for (const TidyColumn& column : tidy_columns(field_names, TimeUnit::seconds))
        line += (line.empty() ? "" : ",") + column.name;
    sink(line + '\n');
}

void write_tidy_record(const std::vector<std::string>& field_names, const FinishedRecord& record,
                       const std::function<void(std::string_view)>& sink) {
    const ResultsBuffer& buffer = *record.buffer;
    // A slot outside the buffer yields no rows and no error.
    if (record.slot < 0 || record.slot >= buffer.N) return;
    // Everything before the repeat and after the day is the same on every
    // row of the record.
    std::string front = std::to_string(record.number) + ',' + std::to_string(record.seed) + ',' +
                        unit_letter(record.unit);
    for (const std::string& name : field_names) {
        const std::string* text = field_text(*record.texts, name);
        front += ',';
        // A field without a text still gets its comma, so the later cells stay under their
        // headings.
        if (text != nullptr) front += csv_cell(*text);
    }
    front += ',';
    const std::string back = ',' + shortest_number(record.final_mean) + '\n';

    const std::int64_t R = buffer.R;
    const std::int64_t C = buffer.C;
    // Three blocks of R * C values follow the first 16, one value per repeat and day. With R = 2
    // and C = 3 they start at 0, 6 and 12 from values; repeat 2, day 3 is r = 1, d = 2, so i = 5
    // in each.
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
            // The cell order differs from the block order: energy comes second. An energy of 0 is
            // a real value and is written as 0, while a time of 0 becomes an empty cell.
            text += reached(equilibrium[i]) + ',' + shortest_number(energy[i]) + ',' + reached(chick_fed[i]);
            text += back;
            // Tested after a whole row, so the sink gets complete rows, in pieces that may run
            // slightly past piece_size.
            if (text.size() >= piece_size) {
                sink(text);
                text.clear();
            }
        }
    }
    if (!text.empty()) sink(text);
}

std::string tidy_schema(const std::vector<TidyColumn>& columns, const std::vector<bool>& as_text) {
    using Json = nlohmann::ordered_json;
    Json fields = Json::array();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TidyColumn& column = columns[i];
        // Columns beyond the end of as_text keep their own type.
        const bool text = i < as_text.size() && as_text[i];
        Json field = Json::object();
        field["name"] = column.name;
        field["type"] = column_type_name(text ? ColumnType::string : column.type);
        field["description"] = column.description;
        if (!column.unit.empty()) field["unit"] = column.unit;
        Json constraints = Json::object();
        // Field columns are not required even though may_be_missing is false for them, because a
        // record without that text writes an empty cell.
        if (!column.may_be_missing && column.field == nullptr) constraints["required"] = true;
        if (column.name == "time_unit") constraints["enum"] = {"s", "m", "h"};
        if (!constraints.empty()) field["constraints"] = std::move(constraints);
        fields.push_back(std::move(field));
    }
    Json schema = Json::object();
    schema["fields"] = std::move(fields);
    schema["missingValues"] = {""};
    schema["primaryKey"] = {"record", "repeat_no", "day"};
    // Non-ASCII characters are escaped, and invalid UTF-8 is replaced where dump would otherwise
    // throw.
    return schema.dump(2, ' ', true, Json::error_handler_t::replace) + '\n';
}

std::string tidy_schema_path(const std::string& tidy_path) {
    const std::size_t slash = tidy_path.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    // The 5 asks for at least one character before .csv. For out/a.csv name is 4 and the size 9,
    // which gives out/a.schema.json; out/.csv has size 8 and becomes out/.csv.schema.json.
    const bool csv = tidy_path.size() >= name + 5 && tidy_path.ends_with(".csv");
    return (csv ? tidy_path.substr(0, tidy_path.size() - 4) : tidy_path) + ".schema.json";
}

}  // namespace pellanor
