// The listing of the table of fields that pellanor-batch --list-fields
// prints: a Markdown page (docs/parameters.md is this output) or
// tab-separated values.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/fields.h"

namespace pellanor::batch {

enum class ListFormat {
    markdown,  // a page: heading, the key to the columns, one table
    tsv,       // a header line and one line per field, tab-separated, plain names
};

// The format of a --format name ("markdown", "tsv"); nullopt for others.
std::optional<ListFormat> list_format(std::string_view name);

// Text as the content of a Markdown table cell: every character that
// Markdown or a table could take for markup (| \ ` * _ [ ] < > ~ & $) is
// escaped with a backslash, and line breaks become spaces.
std::string markdown_cell(std::string_view text);

// Text as a code span in a Markdown table cell: fenced with one more
// backtick than its longest run of backticks, | escaped, line breaks
// become spaces. Empty text gives an empty cell.
std::string markdown_code(std::string_view text);

// The listing of fields, one row per field in their order.
std::string list_fields(std::span<const FieldInfo> fields, ListFormat format);

}  // namespace pellanor::batch
