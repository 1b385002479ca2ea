// A record's field texts read once: the run's parameters with the
// fallbacks and write-backs, the daily food, and the header its results
// are stored under. The plan, the run, the results buffer, the tidy table
// and the manifest take this reading; none of them parses the texts again.
#pragma once

#include <array>
#include <string_view>

#include "sim/culture.h"
#include "sim/field_texts.h"
#include "sim/fields.h"
#include "sim/run_parameters.h"

namespace pellanor {

// The parameter values at the start of every results record, slot by slot
// (the header slots of the table of fields, sim/fields.h).
using RecordHeader = std::array<double, record_header_values>;

struct RecordReading : ParameterReading {
    FieldTexts texts;  // the texts as given, before the write-backs
    Culture culture;   // the culture they were read in
    // Food the young need on days 1 to 15, J; when a day failed
    // (failed_day), only the days before it were read.
    std::array<double, days_with_food> day_food{};
    // The header of the record's results, read as the run leaves the fields
    // (the upper limit from its write-back), each slot by its reading in
    // the table of fields; a slot of a parameter holds the parameter's
    // value. The final mean's slot holds the reading of the "Final mean"
    // text until the run's own summary replaces it (set_final_mean).
    // Only valid when ok().
    RecordHeader header{};

    // The days of day_food that were read (15 unless a day failed).
    std::size_t days_read() const;
};

// Reads texts once in culture (a day whose food does not convert ends
// the reading: failed_day).
RecordReading read_record(FieldTexts texts, const Culture& culture);

// A header slot's value from a text, by the slot's reading and fallback.
double read_header_slot(const HeaderSlot& slot, std::string_view text, const Culture& culture);

// The final mean's slot of header from a run's summary text, as the
// "Final mean" field shows it after the run.
void set_final_mean(RecordHeader& header, std::string_view summary_text, const Culture& culture);

// The sixteen header values read from texts as they are, each slot by
// its reading and fallback.
RecordHeader read_record_header(const FieldTexts& texts, const Culture& culture);

}  // namespace pellanor
