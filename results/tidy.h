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

namespace pellanor {

// Columns: record, seed, time_unit, the given field names, repeat, day,
// equilibrium_time, end_of_day_energy_J, chick_fed_time,
// final_mean_energy_J. Repeats and days count from 1; times are in time
// steps from the start of the animal's life, as in the export file.
void write_tidy_header(const std::vector<std::string>& field_names,
                       const std::function<void(std::string_view)>& sink);
void write_tidy_record(const std::vector<std::string>& field_names, const FinishedRecord& record,
                       const std::function<void(std::string_view)>& sink);

// A cell as RFC 4180 writes it: in double quotes (with inner quotes
// doubled) when it holds a comma, a quote, CR or LF, else unchanged.
std::string csv_cell(std::string_view text);

// The shortest text that reads back as exactly value ("nan", "inf",
// "-inf" for the non-finite ones).
std::string shortest_number(double value);

}  // namespace pellanor
