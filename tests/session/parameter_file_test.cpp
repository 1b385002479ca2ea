// Parameter files: what a saved file holds, that it reads back, and that
// every kind of bad file is refused with its reason.
#include <gtest/gtest.h>

#include <string>

#include "session/batch_texts.h"
#include "session/parameter_file.h"
#include "sim/fields.h"
#include "test_cultures.h"

namespace pellanor {
namespace {

TEST(ParameterFile, SavedTextReadsBackAsTheSameSet) {
    FieldTexts texts;
    texts.time_unit = TimeUnit::minutes;
    // Quotes and a line break must be escaped in JSON, so this text would come back changed if
    // either step got the escapes wrong.
    texts.foraging_catch_probability_tb = "say \"hi\"\n";
    const ParameterSet set = parameter_set(texts, 4, 4294967295u);
    const std::string text = parameter_file_text(set);
    // 66 is the length of the expected opening, so this fixes the order of the first keys and the
    // two-space indent without depending on the fields after them.
    EXPECT_EQ(text.substr(0, 66), "{\n  \"format\": \"pellanor-parameters\",\n  \"version\": 1,\n  \"time_unit\"");
    const Expected<ParameterSet> read = read_parameter_text(text, "p.json");
    // An assertion that ends the test, because the lines below reach into the value, which is
    // absent after a failed read.
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->unit, TimeUnit::minutes);
    EXPECT_EQ(read->thickness, 4);
    EXPECT_EQ(read->seed, 4294967295u);
    EXPECT_EQ(read->fields, set.fields);
    FieldTexts back;
    // Goes into texts with default values, so the changed probability and the minutes can only
    // have come from the file.
    apply_parameter_set(*read, back);
    EXPECT_EQ(back.foraging_catch_probability_tb, "say \"hi\"\n");
    EXPECT_EQ(back.time_unit, TimeUnit::minutes);
    // No seed: none is written, and none is read.
    EXPECT_FALSE(read_parameter_text(parameter_file_text(parameter_set(texts, 1, std::nullopt)), "p")->seed);
}

TEST(ParameterFile, ABadFileSaysWhichRuleItBreaks) {
    // Holds valid leading keys and ends with a comma, so a case adds just the part that breaks a
    // rule. Cases that break one of these keys, or leave out "fields", spell out the whole object.
    const std::string head = R"({"format": "pellanor-parameters", "version": 1, "time_unit": "s", "thickness": 1, )";
    // Limits are tried one step outside: seed 4294967296 is 2^32, thickness 11 is one over 10, and
    // 1001 characters one over 1000. A bare 10 is refused although "10" would be a fine text, as
    // fields hold strings.
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"{\"format\": ", "it is not JSON"},
        {"[1, 2]", "it is not a JSON object"},
        {R"({"format": "pellanor-manifest", "version": 1, "time_unit": "s", "thickness": 1, "fields": {}})",
         "\"format\" is not \"pellanor-parameters\""},
        {R"({"format": "pellanor-parameters", "version": 2, "time_unit": "s", "thickness": 1, "fields": {}})",
         "\"version\" is not 1, the only version this program reads"},
        {head + R"("fields": {"no_such_tb": "1"}})", "unknown field \"no_such_tb\""},
        {head + R"("fields": {"textBox1": "x"}})", "unknown field \"textBox1\""},
        {head + R"("fields": {"foraging_repeats_tb": 10}})", "the text of \"foraging_repeats_tb\" is not a string"},
        {head + R"("fields": {"foraging_repeats_tb": ")" + std::string(1001, '1') + "\"}}",
         "the text of \"foraging_repeats_tb\" is longer than 1000 characters"},
        {head + R"("fields": {}, "colour": 1})", "unknown key \"colour\""},
        {head + R"("seed": 4294967296, "fields": {}})", "\"seed\" is not a whole number from 0 to 4294967295"},
        {R"({"format": "pellanor-parameters", "version": 1, "time_unit": "d", "thickness": 1, "fields": {}})",
         "\"time_unit\" is not \"s\", \"m\" or \"h\""},
        {R"({"format": "pellanor-parameters", "version": 1, "time_unit": "s", "thickness": 11, "fields": {}})",
         "\"thickness\" is not a whole number from 1 to 10"},
        {R"({"format": "pellanor-parameters", "version": 1, "time_unit": "s", "thickness": 1})", "no \"fields\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        const Expected<ParameterSet> read = read_parameter_text(c.text, "p.json");
        ASSERT_FALSE(read);
        // The name passed in comes back as the subject, apart from the reason, so a caller can say
        // which file was refused.
        EXPECT_EQ(read.error().subject, "p.json");
        EXPECT_EQ(read.error().reason, c.reason);
    }
    // A text of exactly 1000 characters is fine.
    EXPECT_TRUE(read_parameter_text(head + R"("fields": {"foraging_repeats_tb": ")" + std::string(1000, '1') + "\"}}",
                                    "p.json"));
}

// The window's texts go into the batch's notation and back with every
// reading unchanged.
TEST(BatchTexts, EveryReadingStaysTheSameInTheInvariantNotation) {
    const Culture german = testing::german();
    // In German the comma is the decimal sign and the dot groups digits, so "1.200" is 1200. It is
    // written "1200.0" because plain "1200" would also read as a whole number, which the German
    // text did not. Brackets keep "0.09" from turning into a valid number on the way.
    const struct {
        const char* german_text;
        const char* batch_text;
    } cases[] = {
        {"0,09", "0.09"},      // a decimal
        {"1.200", "1200.0"},   // read by groups: still no whole number
        {"120", "120"},        // the same in both
        {"0.09", "[0.09]"},    // does not read under German: must not read in the batch either
        {"abc", "abc"},        // reads nowhere
        {"-1,5e3", "-1500.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.german_text);
        // Built with the German culture, so the fields not set here hold their defaults in German
        // notation.
        FieldTexts texts(german);
        texts.foraging_upper_energy_limit_J_tb = c.german_text;
        const FieldTexts batch = batch_texts(texts, german);
        EXPECT_EQ(batch.foraging_upper_energy_limit_J_tb, c.batch_text);
        EXPECT_EQ(batch.foraging_costs_of_foraging_value_Js_tb, "0.09");  // the German default "0,09"
        const FieldInfo& limit = field("foraging_upper_energy_limit_J_tb");
        // Equal values alone could hide a text that reads in one notation and falls back to a
        // default in the other, so the fallbacks are counted on both sides.
        std::vector<FieldFallback> german_fallbacks, batch_fallbacks;
        EXPECT_EQ(read_decimal(texts, limit, german, &german_fallbacks),
                  read_decimal(batch, limit, invariant_culture(), &batch_fallbacks));
        EXPECT_EQ(german_fallbacks.size(), batch_fallbacks.size());
        // The way back is compared by what the text reads as, not letter by letter, since the
        // notation may differ from what was typed.
        const FieldTexts back = texts_in_culture(batch, invariant_culture(), german);
        EXPECT_EQ(read_decimal(back, limit, german), read_decimal(texts, limit, german));
    }
}

}  // namespace
}  // namespace pellanor
