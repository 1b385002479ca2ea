// Parameter files: the texts of the main window's fields by control name,
// the time unit, the plot thickness and optionally a seed, as JSON
// ({"format": "pellanor-parameters", "version": 1, ...}). The window saves
// and opens them; the batch tool reads them with --params.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/error.h"
#include "sim/field_texts.h"
#include "sim/time_unit.h"

namespace pellanor {

struct ParameterSet {
    TimeUnit unit = TimeUnit::seconds;
    int thickness = 1;                  // plot line thickness, 1 to 10
    std::optional<std::uint32_t> seed;  // absent: a fresh random seed
    // Control name and text, in the order of the field table.
    std::vector<std::pair<std::string, std::string>> fields;
};

// The longest field text a parameter file may hold, in bytes.
constexpr std::size_t parameter_text_limit = 1000;

// The fields a parameter file holds: those a run reads (the file row, the
// buffer's fields and the run's outputs are no parameters).
ParameterSet parameter_set(const FieldTexts& texts, int thickness, std::optional<std::uint32_t> seed);

// The file's text: one JSON object, two-space indented, ending in LF.
std::string parameter_file_text(const ParameterSet& set);

// Reads a parameter file's text; path names it in errors. An Error says
// which rule the text breaks: not JSON, another format or version, a
// missing or unknown key, an unknown field, a text that is not a string
// or longer than parameter_text_limit, a unit, thickness or seed out of
// range.
Expected<ParameterSet> read_parameter_text(std::string_view text, const std::string& path);
Expected<ParameterSet> read_parameter_file(const std::string& path);
// Writes the file safely (a complete new file or the old one unchanged).
Expected<void> write_parameter_file(const std::string& path, const ParameterSet& set);

// The fields of set written into texts, with its unit.
void apply_parameter_set(const ParameterSet& set, FieldTexts& texts);

}  // namespace pellanor
