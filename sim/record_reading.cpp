/*
 * Builds a RecordReading from the field texts: the run's parameters, the texts and culture they
 * came from, and a header of numbers. The header slots follow header_slots(), and read_header_slot
 * turns a text into a slot's number in all three functions that fill them.
 */
#include "sim/record_reading.h"

#include <utility>

#include "sim/numbers.h"

namespace pellanor {

// After a failure this counts the days before failed_day, so 3 gives 2. failed_day must then be at
// least 1, as 0 would become a huge unsigned count.
std::size_t RecordReading::days_read() const {
    return ok() ? days_with_food : static_cast<std::size_t>(failed_day - 1);
}

// An unreadable text gives the slot's fallback, cut to a whole number for integer slots.
double read_header_slot(const HeaderSlot& slot, std::string_view text, const Culture& culture) {
    return slot.reading == Reading::integer
               ? static_cast<double>(integer_or(text, culture, static_cast<std::int32_t>(slot.fallback)))
               : decimal_or(text, culture, slot.fallback);
}

RecordReading read_record(FieldTexts texts, const Culture& culture) {
    RecordReading reading;
    // Assigns only the base part of reading. It must come before the move below, which empties
    // texts.
    static_cast<ParameterReading&>(reading) = read_run_parameters(texts, culture, reading.day_food);
    reading.texts = std::move(texts);
    reading.culture = culture;
    if (!reading.ok()) return reading;

    // A slot of a field the run reads by the slot's own reading holds the
    // run's value; the others read the text the run leaves in their field:
    // its write-back, else the text as given.
    for (std::size_t i = 0; i < reading.header.size(); ++i) {
        const HeaderSlot& slot = header_slots()[i];
        const std::string* write_back = write_back_of(reading, slot.field->member);
        const std::optional<double> value = !slot.use->reading && write_back == nullptr
                                                ? parameter_value(reading.params, *slot.field)
                                                : std::nullopt;
        reading.header[i] =
            value ? *value
                  : read_header_slot(slot, write_back ? *write_back : text_of(reading.texts, *slot.field), culture);
    }
    return reading;
}

void set_final_mean(RecordHeader& header, std::string_view summary_text, const Culture& culture) {
    // The slot number is used directly as an index, so this field must have a slot in the header.
    const auto slot = static_cast<std::size_t>(field(&FieldTexts::foraging_final_mean_tb).header.slot);
    header[slot] = read_header_slot(header_slots()[slot], summary_text, culture);
}

// Works from the texts alone, without run values or write-backs, so its result can differ from the
// header read_record builds.
RecordHeader read_record_header(const FieldTexts& texts, const Culture& culture) {
    RecordHeader header{};
    for (std::size_t i = 0; i < header.size(); ++i)
        header[i] = read_header_slot(header_slots()[i], text_of(texts, *header_slots()[i].field), culture);
    return header;
}

}  // namespace pellanor
