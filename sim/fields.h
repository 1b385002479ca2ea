// The table of fields: every text field of the main window with its facts
// written once. The defaults of FieldTexts, the run's readings, fallbacks
// and write-backs, the sixteen header slots of a results record with their
// export labels, and the batch tool's names all come from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/culture.h"
#include "sim/field_texts.h"

namespace pellanor {

// How a field's text is read (the number readings of sim/numbers.h).
enum class Reading {
    integer,         // integer parse; the fallback when it fails
    decimal,         // decimal parse; the fallback when it fails
    strict_decimal,  // decimal parse; a text that fails ends the run
    strict_integer,  // integer parse; a text that fails ends the run (graph limits)
    text,            // taken as it is
};

// What a run writes back into the field after reading it.
enum class WriteBack {
    none,
    integer,  // the value used, in plain decimal digits
    general,  // the value used, in the culture's general 15-digit form
};

// One use of a field in the 16-value header of a results record.
struct HeaderUse {
    int slot = -1;                  // 0 to 15; -1: the field is not in the header
    std::string_view export_label;  // the export's label of the slot; empty: not exported
    bool unit_letter = false;       // the label ends in the unit letter (s, m, h)
    int export_line = 0;            // 1 to 14: the slot's line in a record of the export
    // The slot's own reading, when it is not the field's (the upper
    // limit's whole-number slot); fallback belongs to it.
    std::optional<Reading> reading;
    double fallback = 0;
};

struct FieldInfo {
    std::string_view control;       // control name, e.g. "foraging_repeats_tb"
    std::string_view short_name;    // the batch tool's name, e.g. "runs"; empty: none
    // What the field is, for listings: the text of the window's label
    // beside it (with the column, "(Food 1)", where two fields share one).
    std::string label;
    std::string_view label_control;  // the window's label beside it; empty: none
    std::string_view default_text;  // the text at start-up
    Reading reading = Reading::text;
    double fallback = 0;            // for Reading::integer and Reading::decimal
    WriteBack write_back = WriteBack::none;
    std::string_view unit;          // unit of the value; "step" is one time step
    HeaderUse header;               // the field's header slot, if any
    HeaderUse second_header;        // a second slot (the upper limit is stored twice)
    // Where the text lives in FieldTexts: a member, or day (1 to 15) of
    // foraging_day_tb.
    std::string FieldTexts::*member = nullptr;
    int day = 0;
};

// A label of the main window: its control name and its text at start-up
// (the four unit labels start with the seconds texts).
struct WindowLabel {
    std::string_view control;  // e.g. "label656"
    std::string_view text;     // e.g. "Energy value of food items, J"
};
// Every label of the window, in the window's order.
std::span<const WindowLabel> window_labels();
// The start-up text of a label of the window; an unknown name is a
// programming error and throws std::logic_error.
std::string_view window_label(std::string_view control);

// Names for listing the table: "integer", "decimal", "strict decimal",
// "strict integer", "text"; "none", "integer", "general".
std::string_view reading_name(Reading reading);
std::string_view write_back_name(WriteBack write_back);

// Every field, in the window's order (file row, model parameters, daily
// food, run, results buffer, plot settings, outputs, hidden).
std::span<const FieldInfo> field_table();

// The row of a control name or short name ("runs", "day3"); nullptr for an
// unknown name.
const FieldInfo* find_field(std::string_view name);
// The row of a control name that the program itself uses (never nullptr;
// an unknown name is a programming error and throws std::logic_error).
const FieldInfo& field(std::string_view control);

// A field named in code by its member of FieldTexts, so that a wrong name
// does not compile: field(&FieldTexts::foraging_repeats_tb).
using FieldMember = std::string FieldTexts::*;
const FieldInfo& field(FieldMember member);

// The text of a field in texts.
std::string& text_of(FieldTexts& texts, const FieldInfo& info);
const std::string& text_of(const FieldTexts& texts, const FieldInfo& info);

// A field whose text did not read, so that its fallback was used.
struct FieldFallback {
    std::string_view control;  // the field's control name
    double value = 0;          // the fallback the reading gave
    // For the user: "Not a number: this run used 10", "Not a whole number:
    // this run used 10"; a written-back field's note quotes the typed text:
    // "Not a number (\"x\"): this run used 12".
    std::string note;
    std::string text;  // the text that did not read
};

// The field's reading with its fallback (Reading::integer or decimal).
// When fallbacks is given and the text does not read, the field and its
// fallback are added to it.
std::int32_t read_integer(const FieldTexts& texts, const FieldInfo& info, const Culture& culture,
                          std::vector<FieldFallback>* fallbacks = nullptr);
double read_decimal(const FieldTexts& texts, const FieldInfo& info, const Culture& culture,
                    std::vector<FieldFallback>* fallbacks = nullptr);

// The field's default text in the culture's notation: a number default
// (integer or decimal reading) is read as the invariant culture writes it
// and written as the culture writes it, so that it means the same value
// in every culture ("0.09" becomes "0,09" where "," is the decimal
// separator). Other defaults are taken as they are.
std::string default_text(const FieldInfo& info, const Culture& culture);

// The text a field receives back when a run used value (its WriteBack).
std::string write_back_text(const FieldInfo& info, double value, const Culture& culture);

// One slot of the record header, as the table defines it.
struct HeaderSlot {
    const FieldInfo* field = nullptr;
    const HeaderUse* use = nullptr;
    Reading reading = Reading::decimal;
    double fallback = 0;
};
// The sixteen slots, indexed by slot.
const std::array<HeaderSlot, record_header_values>& header_slots();
// The exported slots in the order of their lines in a record (14 of them).
std::span<const HeaderSlot* const> export_lines();

}  // namespace pellanor
