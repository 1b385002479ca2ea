// The tidy table: one CSV row per record, repeat and day, with the
// record's seed and field texts, for analysis tools. LF line ends, a
// header row, numbers in their shortest round-trip form, RFC 4180 quoting
// of cells that need it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "results/finished_record.h"
#include "results/tidy_columns.h"

namespace pellanor {

// The columns of tidy_columns for the given fields (control names).
// Repeats and days count from 1; times are in time steps from the start
// of the animal's life, as in the export file, and a time that was not
// reached (0 in the export file) is an empty cell.
void write_tidy_header(const std::vector<std::string>& field_names,
                       const std::function<void(std::string_view)>& sink);
void write_tidy_record(const std::vector<std::string>& field_names, const FinishedRecord& record,
                       const std::function<void(std::string_view)>& sink);

// The Frictionless Table Schema of a tidy table of these columns: every
// column with its name, type, unit and description, "" as the missing
// value, record, repeat_no and day as primary key. A column marked in
// as_text (by index; may be shorter) is given as a string, for field
// texts that are not numbers. LF line ends.
std::string tidy_schema(const std::vector<TidyColumn>& columns, const std::vector<bool>& as_text = {});

// The schema file beside a tidy table: NAME.csv gives NAME.schema.json,
// any other name gets ".schema.json" added.
std::string tidy_schema_path(const std::string& tidy_path);

// A cell as RFC 4180 writes it: in double quotes (with inner quotes
// doubled) when it holds a comma, a quote, CR or LF, else unchanged.
std::string csv_cell(std::string_view text);

// The shortest text that reads back as exactly value ("nan", "inf",
// "-inf" for the non-finite ones).
std::string shortest_number(double value);

}  // namespace pellanor
