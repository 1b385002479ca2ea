#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/field_list.h"
#include "sim/fields.h"

namespace pellanor {
namespace {

using batch::ListFormat;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of the Markdown table (they start with "|").
std::vector<std::string> table_lines(const std::string& page) {
    std::vector<std::string> rows;
    for (const std::string& line : lines_of(page))
        if (line.starts_with("|")) rows.push_back(line);
    return rows;
}

// The column separators of a table line: the | not escaped by a backslash.
int separators(const std::string& line) {
    int count = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') ++i;
        else if (line[i] == '|') ++count;
    }
    return count;
}

TEST(FieldList, MarkdownCellsEscapeMarkupAndLineBreaks) {
    const std::pair<std::string, std::string> cases[] = {
        {"Runs", "Runs"},
        {"a|b", "a\\|b"},
        {"Probability (0.0 -> 1.0)", "Probability (0.0 -\\> 1.0)"},
        {"x_y*z~w", "x\\_y\\*z\\~w"},
        {"[link](x) <b>", "\\[link\\](x) \\<b\\>"},
        {"`code` $x$ &amp;", "\\`code\\` \\$x\\$ \\&amp;"},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines\r\n", "two lines  "},
    };
    for (const auto& [text, cell] : cases) EXPECT_EQ(batch::markdown_cell(text), cell) << text;
}

TEST(FieldList, MarkdownCodeSpansOutFenceTheirBackticks) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"foraging_repeats_tb", "`foraging_repeats_tb`"},
        {"a|b", "`a\\|b`"},
        {"a`b", "``a`b``"},
        {"a``b", "```a``b```"},
        {"`x", "`` `x ``"},
        {"two\nlines", "`two lines`"},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(batch::markdown_code(text), code) << text;
}

TEST(FieldList, MarkdownRowOfAFieldWithMarkupAndOwnSlotReading) {
    const FieldInfo rows[] = {
        {.control = "odd_tb", .short_name = "o|d", .label = "A | B, J/s", .default_text = "",
         .reading = Reading::decimal, .fallback = 0.25, .write_back = WriteBack::general, .unit = "J/step",
         .header = {.slot = 3},
         .second_header = {.slot = 10, .reading = Reading::integer, .fallback = 10}},
        {.control = "day_tb", .label = "Day", .default_text = "5", .reading = Reading::strict_decimal, .unit = "J"},
        {.control = "name_tb", .label = "Name", .default_text = "x", .write_back = WriteBack::integer},
    };
    const std::vector<std::string> table = table_lines(batch::list_fields(rows, ListFormat::markdown));
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0], "| Label | Control name | Short name | Default | Unit | Reading | Fallback | Written back |");
    EXPECT_EQ(table[2],
              "| A \\| B, J/s | `odd_tb` | `o\\|d` | (empty) | J/step | decimal; for slot 10 of a record: integer"
              " | 0.25; for slot 10 of a record: 10 | yes, in the general form (15 significant digits) |");
    EXPECT_EQ(table[3], "| Day | `day_tb` |  | 5 | J | strict decimal | none: the run ends | no |");
    EXPECT_EQ(table[4], "| Name | `name_tb` |  | x |  | text |  | yes, as a whole number |");
}

TEST(FieldList, EveryFieldIsOneRowInOrder) {
    const auto fields = field_table();
    const std::vector<std::string> table = table_lines(batch::list_fields(fields, ListFormat::markdown));
    ASSERT_EQ(table.size(), fields.size() + 2);
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(separators(table[i]), 9) << table[i];
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_NE(table[i + 2].find(batch::markdown_code(fields[i].control)), std::string::npos) << table[i + 2];

    const std::vector<std::string> tsv = lines_of(batch::list_fields(fields, ListFormat::tsv));
    ASSERT_EQ(tsv.size(), fields.size() + 1);
    EXPECT_EQ(tsv[0], "label\tcontrol\tshort_name\tdefault\tunit\treading\tfallback\twrite_back");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& line = tsv[i + 1];
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 7) << line;
        EXPECT_TRUE(line.starts_with(std::string(fields[i].label) + '\t' + std::string(fields[i].control) + '\t'))
            << line;
    }
    EXPECT_NE(tsv[1 + (find_field("limit") - fields.data())].find("\tdecimal\t0\tgeneral"), std::string::npos);
}

TEST(FieldList, BatchToolPrintsTheListingWithoutAnOutFile) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err_names;
    };
    const Case cases[] = {
        {{"--list-fields"}, batch::exit_ok, batch::list_fields(field_table(), ListFormat::markdown), ""},
        {{"--list-fields", "--format", "markdown"}, batch::exit_ok,
         batch::list_fields(field_table(), ListFormat::markdown), ""},
        {{"--format=tsv", "--list-fields"}, batch::exit_ok, batch::list_fields(field_table(), ListFormat::tsv), ""},
        {{"--list-fields", "--format", "csv"}, batch::exit_usage, "", "markdown or tsv"},
        {{"--list-fields", "--format"}, batch::exit_usage, "", "--format needs a value"},
        {{"--format", "tsv", "--out", "x.csv"}, batch::exit_usage, "", "--list-fields"},
        {{"--list-fields=yes"}, batch::exit_usage, "", "--list-fields takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        std::ostringstream out, err;
        EXPECT_EQ(batch::main(c.args, out, err), c.code);
        EXPECT_EQ(out.str(), c.out);
        if (c.err_names.empty())
            EXPECT_EQ(err.str(), "");
        else
            EXPECT_NE(err.str().find(c.err_names), std::string::npos) << err.str();
    }
    EXPECT_NE(batch::usage().find("--list-fields"), std::string::npos);
}

}  // namespace
}  // namespace pellanor
