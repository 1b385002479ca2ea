// "Run" through the window: the plot window, the write-backs and labels,
// the final mean, the failures that end a run, and re-entry.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <opencv2/core.hpp>

#include "plot/plot.h"
#include "sim/run.h"
#include "sim/summary.h"
#include "support.h"

using namespace apptest;

namespace {

// The create-buffer button is sampled near its corner: lime after a run that finished, gold while
// it is disabled after a graph limit was refused.
const QColor lime(0, 255, 0), gold(255, 215, 0);

// What the core makes of the window's texts with the window's seed.
struct CoreRun {
    // Filled for failed runs too: its status tells whether the members below mean anything, and
    // its message is what a refused run must show.
    pellanor::RunOutcome outcome;
    pellanor::RunArrays arrays;
    cv::Mat image;
    std::string final_mean;
};

// Repeats the run outside the window so that both results can be compared exactly. This works only
// with equal inputs: the default seed must match the one FormTest::SetUp fixes, and thickness must
// match the slider. The texts come by value because a run rewrites some fields, so a caller may
// have to read them before the click.
std::unique_ptr<CoreRun> core_run(const Form1& form, pellanor::FieldTexts texts, int thickness,
                                  std::uint32_t seed = 20240611u) {
    auto run = std::make_unique<CoreRun>();
    run->outcome = pellanor::carry_out_run(texts, form.culture(), seed, run->arrays);
    // After a failure the image and the final mean stay empty, so callers that expect a refusal
    // may use the outcome alone.
    if (run->outcome.status != pellanor::RunStatus::ok) return run;
    run->image = pellanor::new_trace_image();
    const pellanor::PlotInput in =
        pellanor::plot_input(run->outcome.reading.params, run->arrays, thickness, true);
    pellanor::draw_foraging_plot(run->image, in, texts.forage_graph_top_tb, texts.forage_graph_bottom_tb,
                                 form.culture(), {});
    run->final_mean = pellanor::two_decimal_text(pellanor::final_mean(run->arrays), form.culture());
    return run;
}

// Size and type are compared first because cv::norm raises an error on arrays that do not match. A
// largest difference of 0 means that no channel of any pixel differs, so the comparison has no
// tolerance.
bool same_image(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace

TEST_F(FormTest, ARunOpensThePlotWindowWritesBackAndShowsTheFinalMean) {
    use_small_run(2, 3);
    // This text does not read as a number, so the run falls back to 12 and writes that over it.
    type_into(form->hours_foraging_tb, "abc");
    type_into(form->foraging_upper_energy_limit_J_tb, "1200.50");
    type_into(form->foraging_max_time_points_tb, "2");
    form->foraging_line_thickness_slider->setValue(3);
    // Taken before the click, which turns "abc" into "12" and "1200.50" into "1200.5". Read
    // afterwards, the texts would no longer be the ones the run was given.
    const pellanor::FieldTexts texts = form->field_texts();

    click(form->forage_run_button);
    EXPECT_TRUE(modal.take().empty());

    QWidget* plot = plot_window();
    ASSERT_NE(plot, nullptr);
    expect_plot_window_in_place(plot);

    EXPECT_EQ(form->hours_foraging_tb->text(), "12");
    EXPECT_EQ(form->foraging_upper_energy_limit_J_tb->text(), "1200.5");
    EXPECT_EQ(form->foraging_max_time_points_tb->text(), "2");  // not written back
    EXPECT_EQ(form->label659->text(), "The costs of not foraging, J/h");

    // The 3 repeats the slider value set above; another thickness would draw other lines and fail
    // the image comparison.
    const auto expected = core_run(*form, texts, 3);
    ASSERT_EQ(expected->outcome.status, pellanor::RunStatus::ok);
    EXPECT_EQ(utf8(form->foraging_final_mean_tb->text()), expected->final_mean);
    EXPECT_FALSE(form->foraging_final_mean_tb->text().isEmpty());
    EXPECT_TRUE(same_image(form->trace_image, expected->image));

    EXPECT_TRUE(form->foraging_create_buffer->isEnabled());
    EXPECT_EQ(painted_at(form->foraging_create_buffer, 3, 3), lime);
    // Storing needs a buffer, and a run does not create one: it only makes creating one possible.
    EXPECT_FALSE(form->foraging_store_button->isEnabled());
    EXPECT_EQ(form->foraging_mean_time_to_equilibrate_energy_tb->text(), "0");
    EXPECT_EQ(form->foraging_mean_time_to_feed_chics_tb->text(), "0");
}

TEST_F(FormTest, TheSecondPlotHoldsNoTraceOfTheFirst) {
    use_small_run(3, 5);
    click(form->forage_run_button);
    // A deep copy is needed: assigning a cv::Mat shares its pixels, so a later drawing into the
    // same memory would change this picture as well.
    const cv::Mat first = form->trace_image.clone();

    // The user moves and resizes the plot window; the next run puts it back.
    plot_window()->move(300, 300);
    // Both position and size are disturbed, so the placement check after the second run cannot
    // pass on what the first run left behind.
    plot_window()->resize(400, 200);
    type_into(form->foraging_repeats_tb, "1");
    type_into(form->foraging_max_time_points_tb, "1");
    click(form->forage_run_button);
    expect_plot_window_in_place(plot_window());

    const auto expected = core_run(*form, form->field_texts(), 1);
    // The two image checks belong together. Equality with a fresh drawing shows that nothing of
    // the 3-cycle plot is left under the 1-cycle one, and the difference from the first image
    // shows that the second run really drew.
    EXPECT_TRUE(same_image(form->trace_image, expected->image));
    EXPECT_FALSE(same_image(form->trace_image, first));
    EXPECT_EQ(form->foraging_arrays.R, 1);
    EXPECT_TRUE(modal.take().empty());
}

TEST_F(FormTest, AClosedPlotWindowOpensAgainWithTheNextRun) {
    use_small_run(1, 1);
    click(form->forage_run_button);
    ASSERT_NE(plot_window(), nullptr);
    plot_window()->close();
    // Lets the events that closing has queued run before the window is looked for again.
    QApplication::processEvents();
    EXPECT_EQ(plot_window(), nullptr);
    click(form->forage_run_button);
    ASSERT_NE(plot_window(), nullptr);
    expect_plot_window_in_place(plot_window());
    EXPECT_TRUE(modal.take().empty());
}

TEST_F(FormTest, ADailyFoodThatIsNoNumberEndsTheRunWithAMessage) {
    use_small_run(1, 1);
    click(form->forage_run_button);
    const QString mean = form->foraging_final_mean_tb->text();
    // The first run leaves 1 here. The failing run asks for 4, so a value still at 1 shows that it
    // stopped before it touched the arrays.
    const std::int32_t repeats = form->foraging_arrays.R;

    type_into(form->foraging_day_tb[0], "5");
    type_into(form->foraging_day_tb[1], "6");
    // Index 2 is day 3, the number the message must name. Days 1 and 2 get good values to show how
    // far the reading comes before it stops.
    type_into(form->foraging_day_tb[2], "");
    type_into(form->hours_foraging_tb, "abc");
    type_into(form->foraging_repeats_tb, "4");
    // Day 4 follows the failing day, so its stored value must survive.
    const double day4 = form->foraging_arrays.foraging_day_food[3];
    click(form->forage_run_button);

    const auto shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(utf8(shown[0].text), pellanor::day_food_failure_message(3, ""));
    EXPECT_TRUE(shown[0].title.isEmpty());
    EXPECT_EQ(shown[0].buttons, QMessageBox::Ok);

    // Days are stored one by one as they are read: the 5 and 6 ahead of the bad field are kept
    // although the run fails.
    EXPECT_EQ(form->foraging_arrays.foraging_day_food[0], 5.0);
    EXPECT_EQ(form->foraging_arrays.foraging_day_food[1], 6.0);
    EXPECT_EQ(form->foraging_arrays.foraging_day_food[3], day4);
    EXPECT_EQ(form->hours_foraging_tb->text(), "abc");  // nothing written back
    EXPECT_EQ(form->foraging_arrays.R, repeats);         // arrays untouched
    EXPECT_FALSE(mean.isEmpty());
    EXPECT_TRUE(form->foraging_final_mean_tb->text().isEmpty());  // a run that did not finish shows no mean

    // The user goes on working.
    type_into(form->foraging_day_tb[2], "220");
    // With day 3 mended, the edits the failed run left alone take effect: 4 repeats reach the
    // arrays, and "abc" is replaced by 12.
    click(form->forage_run_button);
    EXPECT_TRUE(modal.take().empty());
    EXPECT_EQ(form->foraging_arrays.R, 4);
    EXPECT_EQ(form->hours_foraging_tb->text(), "12");
}

TEST_F(FormTest, MessagesShowTheUsersTextAsPlainText) {
    use_small_run(1, 2);
    // Shown as rich text, the tags would vanish and the user would see a bold 12 instead of what
    // was typed.
    type_into(form->forage_graph_top_tb, "<b>12</b>");
    click(form->forage_run_button);
    auto shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].format, Qt::PlainText);
    EXPECT_TRUE(shown[0].text.contains("\"<b>12</b>\""));

    // A long text with control characters gives a short line.
    form->forage_graph_top_tb->setText(QString("\x1b[2J") + QString(100000, 'x'));
    // The text was set directly, since typing so many characters key by key would be slow and the
    // escape character has no printable key.
    click(form->forage_run_button);
    shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    // The bound is far below the length of the field's text, so it holds only if the message
    // shortens what it quotes.
    EXPECT_LT(shown[0].text.size(), 200);
    EXPECT_FALSE(shown[0].text.contains(QChar(0x1b)));
}

TEST_F(FormTest, AGraphLimitThatIsNoWholeNumberEndsTheRunAndTheWindowStaysRed) {
    use_small_run(1, 2);
    // Each row spoils one limit. Digits alone are not enough: 99999999999 lies beyond
    // 2,147,483,647, the largest 32-bit integer, and must be refused with the same status as 12.5.
    const struct {
        QLineEdit* field;
        const char* text;
        pellanor::PlotStatus status;
    } cases[] = {
        {form->forage_graph_top_tb, "12.5", pellanor::PlotStatus::graph_top_invalid},
        {form->forage_graph_bottom_tb, "", pellanor::PlotStatus::graph_bottom_invalid},
        {form->forage_graph_top_tb, "99999999999", pellanor::PlotStatus::graph_top_invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both limits are made good again first, so a bad text from the row before cannot cause
        // this row's message.
        type_into(form->forage_graph_top_tb, "1300");
        type_into(form->forage_graph_bottom_tb, "-5000");
        type_into(c.field, c.text);
        click(form->forage_run_button);

        const auto shown = modal.take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(utf8(shown[0].text), pellanor::graph_limit_failure_message(c.status, c.text));
        EXPECT_TRUE(shown[0].title.isEmpty());
        // The simulation has finished by now, yet the mean stays empty because the run as a whole
        // did not.
        EXPECT_TRUE(form->foraging_final_mean_tb->text().isEmpty());
        EXPECT_FALSE(form->foraging_create_buffer->isEnabled());
        EXPECT_EQ(painted_at(form->foraging_create_buffer, 3, 3), gold);
        QWidget* plot = plot_window();
        ASSERT_NE(plot, nullptr);
        // The middle is plain red because the window opens before the limits are read and no plot
        // is drawn over it.
        EXPECT_EQ(painted_at(plot, plot->width() / 2, plot->height() / 2), QColor(255, 0, 0));
    }
    // The run arrays keep the results of the simulation.
    EXPECT_TRUE(form->foraging_arrays.present());
    // The limits are read after the simulation, so a plot failure leaves complete arrays, here
    // with the 2 repeats asked for.
    EXPECT_EQ(form->foraging_arrays.R, 2);
}

TEST_F(FormTest, ARunClickDuringARunIsIgnoredWhileOtherClicksWork) {
    use_small_run(2, 2);
    bool nested_seen = false, image_kept = false, toggled = false;
    // Queued before the click, this fires once events are handled while the run is going on. It
    // captures locals by reference, which is sound because they live until the test ends. If the
    // run handled no events, nested_seen would stay false or be set too late, and the test would
    // fail.
    QTimer::singleShot(0, [&] {
        nested_seen = form->run_in_progress();
        // The address of the pixels stands for the picture: it is compared after the nested click
        // to see that no new image took its place.
        const uchar* image = form->trace_image.data;
        form->forage_run_button->click();
        image_kept = form->trace_image.data == image;
        // Another button must still answer in the middle of the run, so only the run button is
        // held back, not all input.
        form->forage_second_set_button->click();
        toggled = form->forage_colour_set == 2;
    });
    click(form->forage_run_button);
    EXPECT_TRUE(nested_seen);
    EXPECT_TRUE(image_kept);
    EXPECT_TRUE(toggled);
    // The flag must fall when the run ends, or each later run click would be ignored too.
    EXPECT_FALSE(form->run_in_progress());
    EXPECT_FALSE(form->foraging_final_mean_tb->text().isEmpty());
    EXPECT_TRUE(form->foraging_create_buffer->isEnabled());
    // Later runs are not held up.
    form->foraging_final_mean_tb->clear();
    // The mean was cleared by hand, so text in that field can only come from this run.
    click(form->forage_run_button);
    EXPECT_FALSE(form->foraging_final_mean_tb->text().isEmpty());
    EXPECT_TRUE(modal.take().empty());
}

TEST_F(FormTest, RefusedRunsShowWhyAndLeaveBufferCounterAndControlsAlone) {
    use_small_run(2, 3);
    click(form->forage_run_button);
    type_into(form->foraging_buffer_columns_tb, "3");
    click(form->foraging_create_buffer);
    click(form->foraging_store_button);
    ASSERT_EQ(form->foraging_buffer_counter, 1);
    // A copy of the values, not a view of them, so it can be compared after the buffer has been
    // cleared and made anew.
    const std::vector<double> records = buffer_values(form->foraging_results_buffer);
    const QString mean = form->foraging_final_mean_tb->text();

    struct Refusal {
        const char* what;
        // The edits build on each other, so the order of the rows matters. The third sets the
        // cycles back from 0 to 2, and the fourth sets the hours back to 12, so that each run is
        // refused for the reason its row names.
        std::function<void()> edit;
        bool names_foraging_data = false;  // refused as an allocation failure
    };
    const Refusal refusals[] = {
        {"1000 runs of 100 cycles in seconds",
         [&] {
             click(form->foraging_clear_buffer_button);  // frees the repeats field
             type_into(form->foraging_repeats_tb, "1000");
             click(form->foraging_create_buffer);
             click(form->foraging_store_button);
             type_into(form->foraging_max_time_points_tb, "100");
             // In seconds a cycle of 12 + 12 hours has 86,400 steps; 100 cycles make 8,640,000,
             // and 1000 runs make 8.64 billion.
             click(form->forage_by_s_cb);
         },
         true},
        {"zero cycles", [&] { type_into(form->foraging_max_time_points_tb, "0"); }},
        {"no hours in a day",
         [&] {
             type_into(form->foraging_max_time_points_tb, "2");
             type_into(form->hours_foraging_tb, "0");
             type_into(form->hours_not_foraging_tb, "0");
         }},
        {"negative runs",
         [&] {
             type_into(form->hours_foraging_tb, "12");
             type_into(form->hours_not_foraging_tb, "12");
             click(form->foraging_clear_buffer_button);
             type_into(form->foraging_repeats_tb, "-5");
         },
         true},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        r.edit();
        // Drops any box the edits themselves brought up, so the count of one below belongs to the
        // run.
        modal.take();
        // Taken after the edits, since some of them clear or refill the buffer; only changes made
        // by the refused run must show.
        const std::vector<double> before = buffer_values(form->foraging_results_buffer);
        const std::int32_t counter = form->foraging_buffer_counter;
        const bool store = form->foraging_store_button->isEnabled();
        const std::int32_t repeats = form->foraging_arrays.R;
        // The core is given the same texts and must refuse them as well; its message is then the
        // expected one. The thickness plays no part, as nothing is drawn.
        const auto expected = core_run(*form, form->field_texts(), 1);
        ASSERT_NE(expected->outcome.status, pellanor::RunStatus::ok);

        click(form->forage_run_button);
        const auto shown = modal.take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(utf8(shown[0].text), expected->outcome.message);
        if (r.names_foraging_data) {
            EXPECT_EQ(utf8(shown[0].text), pellanor::allocation_failure_message("foraging_data"));
        }
        EXPECT_TRUE(shown[0].title.isEmpty());
        EXPECT_EQ(shown[0].buttons, QMessageBox::Ok);

        EXPECT_EQ(buffer_values(form->foraging_results_buffer), before);
        EXPECT_EQ(form->foraging_buffer_counter, counter);
        EXPECT_EQ(form->foraging_store_button->isEnabled(), store);
        EXPECT_TRUE(form->foraging_create_buffer->isEnabled());
        EXPECT_FALSE(mean.isEmpty());
        EXPECT_TRUE(form->foraging_final_mean_tb->text().isEmpty());  // a run that did not finish shows no mean
        EXPECT_EQ(form->foraging_arrays.R, repeats);
    }
    EXPECT_NE(buffer_values(form->foraging_results_buffer), records);  // the 1000-run buffer

    // The program goes on: a sound run after all of them.
    type_into(form->foraging_repeats_tb, "2");
    // The first refusal left the unit at seconds; hours make the last run small again.
    click(form->forage_by_h_cb);
    click(form->forage_run_button);
    EXPECT_TRUE(modal.take().empty());
    EXPECT_EQ(form->foraging_arrays.R, 2);
}

TEST_F(FormTest, ARunThatRunsOutOfMemoryKeepsTheBufferAndAddToBufferStoresNothing) {
#ifdef PELLANOR_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit allows";
#else
    use_small_run(2, 3);
    click(form->forage_run_button);
    click(form->foraging_create_buffer);
    click(form->foraging_store_button);
    const std::vector<double> records = buffer_values(form->foraging_results_buffer);

    // 2,000,000 days of hours: a trace of 3.5 GB, which the address space
    // left to the process cannot hold.
    type_into(form->foraging_max_time_points_tb, "2000000");
    std::size_t pages = 0;
    // The first number in statm is the size of the whole address space in pages, the quantity
    // RLIMIT_AS restricts.
    std::ifstream("/proc/self/statm") >> pages;
    ASSERT_GT(pages, 0u);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    // Room for 512 MiB beyond what is in use now: enough for the window to go on and show its
    // message, but far short of the trace.
    const rlim_t room = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{512} << 20);
    // A soft limit above the hard one is rejected by setrlimit, hence the smaller of the two.
    const rlimit limit{std::min(room, saved.rlim_max), saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    click(form->forage_run_button);
    // Lifted right after the click, before anything is checked: the limit holds for the whole
    // process and would starve the later tests.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);

    auto shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(utf8(shown[0].text), pellanor::allocation_failure_message("foraging_data"));
    // Unlike a run refused early, this one has given up the old arrays by the time the memory runs
    // out, so not even the first run's results remain.
    EXPECT_FALSE(form->foraging_arrays.present());
    EXPECT_TRUE(form->foraging_final_mean_tb->text().isEmpty());  // no result to show
    EXPECT_TRUE(form->foraging_create_buffer->isEnabled());
    EXPECT_TRUE(form->foraging_store_button->isEnabled());

    // Nothing to store until a run succeeds; the buffer keeps its record.
    click(form->foraging_store_button);
    // The store button is still enabled, so the click does arrive; it must do nothing, without a
    // message.
    EXPECT_TRUE(modal.take().empty());
    EXPECT_EQ(form->foraging_buffer_counter, 1);
    EXPECT_EQ(form->foraging_store_counter_tb->text(), "1");
    EXPECT_EQ(buffer_values(form->foraging_results_buffer), records);

    type_into(form->foraging_max_time_points_tb, "2");
    click(form->forage_run_button);
    click(form->foraging_store_button);
    EXPECT_TRUE(modal.take().empty());
    // One record from before the failure and one from the run that followed it.
    EXPECT_EQ(form->foraging_buffer_counter, 2);
#endif
}

TEST_F(FormTest, AFieldWhoseTextDidNotReadIsFramedWithTheValueTheRunUsedUntilItChanges) {
    const QColor pale_green(192, 255, 192), frame(255, 140, 0);
    // Looks at the second pixel from the left edge, inside the frame's line; painted() looks near
    // the right edge, beyond it, and so gets the field's own colour.
    const auto framed = [&](QLineEdit* field) { return painted_at(field, 1, field->height() / 2) == frame; };
    use_small_run(1, 2);
    // The text typed and the text shown differ only for the two hours fields, which the run writes
    // back. Their notes quote the typed text, as it can no longer be seen in the field. The first
    // row ends in a letter O, not a zero.
    const struct {
        QLineEdit* field;
        const char* text;
        const char* shown;  // the text after the run
        const char* note;
    } cases[] = {
        {form->foraging_food_energy_value_J_tb, "12O", "12O", "Not a number: this run used 10"},
        {form->time_to_ingest2_tb, "20.5", "20.5", "Not a whole number: this run used 1"},
        {form->foraging_overall_costs_not_foraging_value_J_tb, "1000.5", "1000.5",
         "Not a whole number: this run used 10"},
        {form->foraging_catch_probability_tb, "abc", "abc", "Not a number: this run used 0.1"},
        // Written back: the note keeps the typed text.
        {form->hours_foraging_tb, "x", "12", "Not a number (\"x\"): this run used 12"},
        {form->hours_not_foraging_tb, "6.5", "12", "Not a whole number (\"6.5\"): this run used 12"},
    };
    for (const auto& c : cases) type_into(c.field, c.text);
    click(form->forage_run_button);
    EXPECT_TRUE(modal.take().empty());  // no message box
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.field->text(), c.shown);
        EXPECT_EQ(c.field->toolTip(), c.note);
        EXPECT_TRUE(framed(c.field));
        EXPECT_EQ(painted(c.field), pale_green);  // the field keeps its colour
    }
    for (QLineEdit* field : form->findChildren<QLineEdit*>()) {
        // The fields without a bad text must have neither note nor frame, so a run that marked too
        // many would be caught.
        if (std::none_of(std::begin(cases), std::end(cases), [&](const auto& c) { return c.field == field; })) {
            EXPECT_TRUE(field->toolTip().isEmpty()) << utf8(field->objectName());
            EXPECT_FALSE(framed(field)) << utf8(field->objectName());
        }
    }

    // An edited text loses its frame; the others keep theirs.
    type_into(form->foraging_food_energy_value_J_tb, "120");
    EXPECT_FALSE(framed(form->foraging_food_energy_value_J_tb));
    EXPECT_TRUE(form->foraging_food_energy_value_J_tb->toolTip().isEmpty());
    EXPECT_TRUE(framed(form->time_to_ingest2_tb));

    // A frame keeps the locked colour of the runs and cycles fields.
    type_into(form->foraging_repeats_tb, "2x");
    click(form->forage_run_button);
    click(form->foraging_create_buffer);
    EXPECT_TRUE(framed(form->foraging_repeats_tb));
    // Creating the buffer locks the field and turns it pink; the frame from "2x" has to stay
    // visible around it.
    EXPECT_EQ(painted(form->foraging_repeats_tb), QColor(255, 192, 192));
    click(form->foraging_clear_buffer_button);
    EXPECT_EQ(painted(form->foraging_repeats_tb), pale_green);

    // A run whose texts all read shows no frame.
    type_into(form->time_to_ingest2_tb, "200");
    // Only some of the bad fields need a new text: the food energy was mended above, and both
    // hours fields already hold the 12 that was written back.
    type_into(form->foraging_overall_costs_not_foraging_value_J_tb, "1000");
    type_into(form->foraging_catch_probability_tb, "0.0025");
    type_into(form->foraging_repeats_tb, "2");
    click(form->forage_run_button);
    for (QLineEdit* field : form->findChildren<QLineEdit*>()) {
        EXPECT_FALSE(framed(field)) << utf8(field->objectName());
        EXPECT_TRUE(field->toolTip().isEmpty()) << utf8(field->objectName());
    }
    EXPECT_TRUE(modal.take().empty());
}
