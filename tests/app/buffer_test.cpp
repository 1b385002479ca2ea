// "Create buffer", "Add to buffer" and "Clear buffer": counter, button
// states and colours, and the failure of a buffer that cannot be made.
#include <vector>

#include <QPushButton>

#include "sim/numbers.h"
#include "sim/run_arrays.h"
#include "support.h"

using namespace apptest;

namespace {

const QColor pale_green(192, 255, 192), pale_pink(255, 192, 192), lime(0, 255, 0), gold(255, 215, 0);

QColor button_colour(QPushButton* button) { return painted_at(button, 3, 3); }

// Enabled state and painted colour of the three buffer buttons and the
// repeats and cycles fields, in the columns of the state table.
struct BufferState {
    bool create_enabled;
    QColor create;
    bool store_enabled;
    QColor store;
    bool export_enabled;
    QColor exporting;
    bool repeats_enabled;
    QColor repeats;
};

void expect_state(Form1& form, const BufferState& s) {
    EXPECT_EQ(form.foraging_create_buffer->isEnabled(), s.create_enabled);
    EXPECT_EQ(button_colour(form.foraging_create_buffer), s.create);
    EXPECT_EQ(form.foraging_store_button->isEnabled(), s.store_enabled);
    EXPECT_EQ(button_colour(form.foraging_store_button), s.store);
    EXPECT_EQ(form.foraging_export_button->isEnabled(), s.export_enabled);
    EXPECT_EQ(button_colour(form.foraging_export_button), s.exporting);
    // The cycles field is locked with the repeats field.
    for (QLineEdit* field : {form.foraging_repeats_tb, form.foraging_max_time_points_tb}) {
        EXPECT_EQ(field->isEnabled(), s.repeats_enabled) << utf8(field->objectName());
        EXPECT_EQ(painted(field), s.repeats) << utf8(field->objectName());
    }
}

const BufferState start{false, gold, false, gold, false, gold, true, pale_green};
const BufferState no_buffer_yet{true, lime, false, gold, false, gold, true, pale_green};
const BufferState buffer_open{true, lime, true, lime, true, lime, false, pale_pink};
const BufferState buffer_full{true, lime, true, gold, true, lime, false, pale_pink};
const BufferState cleared{true, lime, false, gold, false, gold, true, pale_green};

struct CapacityCase {
    const char* capacity_text;
    int capacity;  // records the buffer holds
};

void PrintTo(const CapacityCase& c, std::ostream* os) { *os << '"' << c.capacity_text << '"'; }

class CapacityTest : public FormTest, public ::testing::WithParamInterface<CapacityCase> {};

}  // namespace

TEST_P(CapacityTest, StoresUntilFullThenTurnsGoldAndStoresNothing) {
    const CapacityCase c = GetParam();
    expect_state(*form, start);
    use_small_run(2, 3);
    click(form->forage_run_button);
    expect_state(*form, no_buffer_yet);

    type_into(form->foraging_buffer_columns_tb, c.capacity_text);
    type_into(form->foraging_store_counter_tb, "77");  // the user may type here; it is replaced
    click(form->foraging_create_buffer);
    EXPECT_EQ(form->foraging_results_buffer.N, c.capacity);
    EXPECT_EQ(form->foraging_store_counter_tb->text(), "0");
    expect_state(*form, buffer_open);
    // Typing into the locked fields changes nothing.
    QTest::keyClicks(form->foraging_max_time_points_tb, "5");
    QTest::keyClicks(form->foraging_repeats_tb, "5");
    EXPECT_EQ(form->foraging_max_time_points_tb->text(), "2");
    EXPECT_EQ(form->foraging_repeats_tb->text(), "3");

    for (int press = 1; press <= c.capacity + 1; ++press) {
        SCOPED_TRACE(press);
        const std::vector<double> before(
            form->foraging_results_buffer.values.get(),
            form->foraging_results_buffer.values.get() +
                form->foraging_results_buffer.record_size() * form->foraging_results_buffer.N);
        click(form->foraging_store_button);
        const int expected = std::min(press, c.capacity);
        EXPECT_EQ(form->foraging_buffer_counter, expected);
        EXPECT_EQ(form->foraging_store_counter_tb->text(), QString::number(expected));
        expect_state(*form, expected == c.capacity ? buffer_full : buffer_open);
        if (press > c.capacity) {
            const std::vector<double> after(form->foraging_results_buffer.values.get(),
                                            form->foraging_results_buffer.values.get() + before.size());
            EXPECT_EQ(after, before);
        }
    }
    // A run leaves the buffer state alone.
    click(form->forage_run_button);
    expect_state(*form, buffer_full);
    EXPECT_EQ(form->foraging_buffer_counter, c.capacity);

    // A new buffer starts empty again, once the unexported records may go.
    const std::int32_t stored = form->foraging_buffer_counter;
    if (stored > 0) modal.answers = {QMessageBox::Yes};
    click(form->foraging_create_buffer);
    if (stored > 0) {
        ASSERT_EQ(modal.take().size(), 1u);
    }
    EXPECT_EQ(form->foraging_buffer_counter, 0);
    EXPECT_EQ(form->foraging_store_counter_tb->text(), "0");
    expect_state(*form, buffer_open);

    click(form->foraging_clear_buffer_button);
    EXPECT_EQ(form->foraging_store_counter_tb->text(), "0");
    EXPECT_EQ(form->foraging_buffer_counter, 0);
    expect_state(*form, cleared);
    EXPECT_TRUE(modal.take().empty());
}

INSTANTIATE_TEST_SUITE_P(Capacities, CapacityTest,
                         ::testing::Values(CapacityCase{"3", 3}, CapacityCase{"0", 0},
                                           CapacityCase{"abc", 10}));

TEST_F(FormTest, ClearBufferWithoutABufferOnlySetsTheStates) {
    type_into(form->foraging_store_counter_tb, "5");
    click(form->foraging_clear_buffer_button);
    expect_state(*form, start);
    EXPECT_EQ(form->foraging_store_counter_tb->text(), "0");
    EXPECT_FALSE(form->foraging_results_buffer.exists);
}

TEST_F(FormTest, ABufferThatCannotBeMadeShowsTheMessageAndChangesNothing) {
    use_small_run(2, 3);
    click(form->forage_run_button);
    click(form->foraging_create_buffer);
    click(form->foraging_store_button);
    ASSERT_EQ(form->foraging_buffer_counter, 1);
    const double* values = form->foraging_results_buffer.values.get();

    for (const char* capacity : {"-1", "2147483647"}) {
        SCOPED_TRACE(capacity);
        type_into(form->foraging_buffer_columns_tb, capacity);
        type_into(form->foraging_max_time_points_tb, "2147483647");
        modal.answers = {QMessageBox::Yes};  // the stored record may go
        click(form->foraging_create_buffer);
        auto shown = modal.take();
        ASSERT_EQ(shown.size(), 2u);
        shown.erase(shown.begin());
        EXPECT_EQ(utf8(shown[0].text), pellanor::allocation_failure_message("foraging_results_buffer"));
        EXPECT_EQ(utf8(shown[0].text),
                  "Please lower the number of events you are trying to load. Memory allocation error:  "
                  "foraging_results_buffer");
        EXPECT_TRUE(shown[0].title.isEmpty());
        EXPECT_EQ(shown[0].buttons, QMessageBox::Ok);

        EXPECT_EQ(form->foraging_results_buffer.values.get(), values);
        EXPECT_EQ(form->foraging_buffer_counter, 1);
        EXPECT_EQ(form->foraging_store_counter_tb->text(), "1");
        expect_state(*form, buffer_open);
        EXPECT_TRUE(form->isVisible());
    }
    // The program keeps working with the buffer it has.
    type_into(form->foraging_max_time_points_tb, "2");
    click(form->foraging_store_button);
    EXPECT_EQ(form->foraging_buffer_counter, 2);
}

// A record holds what its run used: fields edited after "Run", or a later
// run that fails before its write-backs, change nothing in the header
// stored with that run's results.
TEST_F(FormTest, AddToBufferStoresTheHeaderOfTheRunWhoseResultsItStores) {
    use_small_run(2, 3);
    type_into(form->foraging_food_energy_value_J_tb, "150");
    type_into(form->foraging_upper_energy_limit_J_tb, "1200.50");
    click(form->forage_run_button);
    click(form->foraging_create_buffer);
    const std::vector<double> first_run(form->foraging_arrays.foraging_data_results.get(),
                                        form->foraging_arrays.foraging_data_results.get() + 6);
    const double first_mean = pellanor::decimal_or(utf8(form->foraging_final_mean_tb->text()), form->culture(), 10);

    // Edited after the run: the record keeps the values the run used.
    type_into(form->foraging_food_energy_value_J_tb, "999");
    type_into(form->sigmoid_constant_tb, "77");
    type_into(form->foraging_upper_energy_limit_J_tb, "5");
    click(form->foraging_store_button);
    ASSERT_EQ(form->foraging_buffer_counter, 1);
    const double* record = form->foraging_results_buffer.record(0);
    EXPECT_EQ(record[0], 150.0);
    EXPECT_EQ(record[12], 10.0);
    EXPECT_EQ(record[7], 1200.5);  // the written-back "1200.5"
    EXPECT_EQ(record[10], 10.0);   // which is no whole number
    EXPECT_EQ(record[13], first_mean);

    // A run that fails at a daily food field writes nothing back and keeps
    // the arrays: the next record holds the first run again, header and all.
    type_into(form->foraging_day_tb[2], "");
    click(form->forage_run_button);
    EXPECT_EQ(modal.take().size(), 1u);
    click(form->foraging_store_button);
    ASSERT_EQ(form->foraging_buffer_counter, 2);
    const double* second = form->foraging_results_buffer.record(1);
    EXPECT_EQ(std::vector<double>(record, record + 16), std::vector<double>(second, second + 16));
    EXPECT_EQ(std::vector<double>(second + 16, second + 22), first_run);

    // The next run that succeeds gives the header of its own fields.
    type_into(form->foraging_day_tb[2], "220");
    click(form->forage_run_button);
    click(form->foraging_store_button);
    ASSERT_EQ(form->foraging_buffer_counter, 3);
    const double* third = form->foraging_results_buffer.record(2);
    EXPECT_EQ(third[0], 999.0);
    EXPECT_EQ(third[12], 77.0);
    EXPECT_EQ(third[7], 5.0);
    EXPECT_EQ(third[10], 5.0);
}
