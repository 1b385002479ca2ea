// The window in other cultures (its untouched defaults give the records of
// the batch tool), and the progress of a long run with its cancellation.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QToolTip>
#include <QTemporaryDir>

#include "support.h"

using namespace apptest;

namespace {

constexpr std::uint32_t seed = 20240611u;

}  // namespace

#ifdef PELLANOR_BATCH
TEST(Cultures, UntouchedDefaultsGiveTheRecordsOfTheBatchTool) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string batch_file = utf8(folder.path()) + "/batch.csv";
    const std::string command = std::string("'") + PELLANOR_BATCH + "' --seed " + std::to_string(seed) +
                                " --out '" + batch_file + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    const std::string expected = read_file(batch_file);
    ASSERT_FALSE(expected.empty());

    const struct {
        const char* what;
        QLocale locale;
        const char* cost;  // the default text of the costs of foraging
    } cases[] = {
        {"German", QLocale(QLocale::German, QLocale::Germany), "0,09"},
        {"Swiss German", QLocale(QLocale::German, QLocale::Switzerland), "0.09"},
        {"English", QLocale(QLocale::English, QLocale::UnitedStates), "0.09"},
    };
    int suffix = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModalResponder modal;
        Form1 form(c.locale);
        form.fix_seed_for_testing(seed);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.foraging_costs_of_foraging_value_Js_tb->text(), c.cost);
        type_into(form.textBox3, folder.path());
        form.split_suffix_tb->setText(QString::number(suffix));

        click(form.forage_run_button);
        click(form.foraging_create_buffer);
        click(form.foraging_store_button);
        click(form.foraging_export_button);
        EXPECT_TRUE(modal.take().empty());
        for (QLineEdit* field : form.findChildren<QLineEdit*>())
            EXPECT_TRUE(field->toolTip().isEmpty()) << utf8(field->objectName());  // nothing fell back
        EXPECT_EQ(read_file(utf8(folder.path()) + "/foraging_Filename_" + std::to_string(suffix) + ".csv"),
                  expected);
        ++suffix;
    }
}
#endif

// Under German a point is no decimal separator, and it separates groups
// only between groups of three digits: "0.09" does not read, so the run
// uses the fallback and the field is framed with its note, where it once
// ran as 9.
TEST(Cultures, APointUnderGermanIsFramedAndFallsBackRatherThanReadAsAGroupSeparator) {
    ModalResponder modal;
    Form1 form(QLocale(QLocale::German, QLocale::Germany));
    form.fix_seed_for_testing(seed);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    type_into(form.foraging_max_time_points_tb, "1");
    type_into(form.foraging_repeats_tb, "1");
    form.forage_by_h_cb->setChecked(true);
    type_into(form.foraging_costs_of_foraging_value_Js_tb, "0.09");
    type_into(form.foraging_catch_probability_tb, "0.0025");
    type_into(form.foraging_upper_energy_limit_J_tb, "1.200");  // a group of three: 1200
    click(form.forage_run_button);
    EXPECT_TRUE(modal.take().empty());
    EXPECT_EQ(form.foraging_costs_of_foraging_value_Js_tb->toolTip(), "Not a number: this run used 10");
    EXPECT_EQ(form.foraging_catch_probability_tb->toolTip(), "Not a number: this run used 0,1");
    EXPECT_TRUE(form.foraging_upper_energy_limit_J_tb->toolTip().isEmpty());
    EXPECT_EQ(form.foraging_upper_energy_limit_J_tb->text(), "1200");
    // The run used the fallbacks: the same as with their texts typed.
    const QString mean = form.foraging_final_mean_tb->text();
    type_into(form.foraging_costs_of_foraging_value_Js_tb, "10");
    type_into(form.foraging_catch_probability_tb, "0,1");
    click(form.forage_run_button);
    EXPECT_EQ(form.foraging_final_mean_tb->text(), mean);
}

namespace {

// A run of many quick repeats whose progress is shown at every repeat.
class ProgressTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        form->set_progress_hook([this](const std::string& text) {
            shown.push_back(text);
            if (text == at && action) {
                QTimer::singleShot(0, form.get(), std::move(action));
                action = nullptr;
            }
        });
    }
    void show_every_repeat() { form->set_progress_timing_for_testing({std::chrono::milliseconds(0), std::chrono::milliseconds(0)}); }
    // Posts action when the progress shows text, to be handled as the
    // user's input there.
    void when_shown(std::string text, std::function<void()> what) {
        at = std::move(text);
        action = std::move(what);
    }

    std::vector<std::string> shown;
    std::string at;
    std::function<void()> action;
};

}  // namespace

TEST_F(ProgressTest, ALongRunShowsItsProgressInThePlotAndTakesNoInputMeanwhile) {
    use_small_run(1, 6);
    click(form->forage_run_button);
    EXPECT_TRUE(shown.empty());  // a quick run shows none
    const QString mean = form->foraging_final_mean_tb->text();

    show_every_repeat();
    int text_pixels = 0;
    when_shown("repeat 3 of 6", [&] {
        // What the plot window shows now: the progress in yellow on red.
        // (The offscreen screen is small: the window shows the image scaled.)
        const QImage image = plot_window()->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (p.red() > 200 && p.green() > 200 && p.blue() < 80) ++text_pixels;
            }
        // The user's clicks and keys go nowhere.
        QTest::mouseClick(form->forage_second_set_button, Qt::LeftButton);
        QTest::mouseClick(form->forage_run_button, Qt::LeftButton);
        QTest::keyClicks(form->foraging_buffer_columns_tb, "7");
        QTest::keyClick(form->forage_run_button, Qt::Key_Space);  // (Esc cancels: the test below)
    });
    click(form->forage_run_button);
    const std::vector<std::string> expected = {"repeat 2 of 6", "repeat 3 of 6", "repeat 4 of 6",
                                               "repeat 5 of 6", "repeat 6 of 6", "drawing"};
    EXPECT_EQ(shown, expected);
    EXPECT_GT(text_pixels, 100);
    EXPECT_EQ(form->forage_colour_set, 1);
    EXPECT_EQ(form->foraging_buffer_columns_tb->text(), "100");
    EXPECT_TRUE(modal.take().empty());
    // The run is the same as without the progress, and its plot is shown.
    EXPECT_EQ(form->foraging_final_mean_tb->text(), mean);
    QWidget* plot = plot_window();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(painted_at(plot, plot->width() / 2, 20), QColor(255, 255, 255));
}

TEST_F(ProgressTest, EscOrClosingThePlotWindowCancelsTheRunWhileItSimulatesOrDrawsAndTheBufferStaysAsItWas) {
    use_small_run(1, 300);
    type_into(form->foraging_buffer_columns_tb, "5");
    click(form->forage_run_button);
    click(form->foraging_create_buffer);
    click(form->foraging_store_button);
    ASSERT_EQ(form->foraging_buffer_counter, 1);
    const std::vector<double> records = buffer_values(form->foraging_results_buffer);
    const QString mean = form->foraging_final_mean_tb->text();
    show_every_repeat();

    const QString seed = form->last_seed_tb->text();
    using Point = Form1::PendingEvents;
    const std::function<void()> esc_in_plot = [] { QTest::keyClick(plot_window(), Qt::Key_Escape); };
    const std::function<void()> esc_in_main = [this] {
        QTest::keyClick(form->foraging_buffer_columns_tb, Qt::Key_Escape);
    };
    const std::function<void()> close_plot = [] { plot_window()->close(); };
    // A cancel while the repeats are simulated, as the drawing begins (the
    // run shows "drawing"), or inside the drawing after its traces.
    const struct {
        const char* what;
        const char* shown_at;  // the progress text at which the user acts, or
        bool in_drawing;       // at the drawing's first event processing
        std::function<void()> cancel;
    } cases[] = {
        {"Esc", "repeat 4 of 300", false, esc_in_plot},
        {"Esc in the main window", "repeat 4 of 300", false, esc_in_main},
        {"closing the plot window", "repeat 4 of 300", false, close_plot},
        {"Esc as the drawing begins", "drawing", false, esc_in_plot},
        {"Esc in the main window as the drawing begins", "drawing", false, esc_in_main},
        {"closing the plot window as the drawing begins", "drawing", false, close_plot},
        {"Esc while drawing", "", true, esc_in_plot},
        {"Esc in the main window while drawing", "", true, esc_in_main},
        {"closing the plot window while drawing", "", true, close_plot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        if (c.in_drawing) {
            form->set_pending_events_hook([&, posted = false](Point p) mutable {
                if (p != Point::while_drawing || posted) return;
                posted = true;
                QTimer::singleShot(0, form.get(), c.cancel);
            });
        } else {
            when_shown(c.shown_at, c.cancel);
        }
        click(form->forage_run_button);
        form->set_pending_events_hook(nullptr);
        EXPECT_FALSE(form->run_in_progress());
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown.back(), "cancelled");
        if (std::string(c.shown_at) == "repeat 4 of 300")
            EXPECT_EQ(shown.size(), 4u);  // repeats 2 to 4, then the end
        else
            EXPECT_EQ(shown[shown.size() - 2], "drawing");
        const auto boxes = modal.take();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The run was cancelled.");
        // The plot is the red of a run that did not finish.
        EXPECT_EQ(form->trace_image.at<cv::Vec3b>(400, 950), cv::Vec3b(0, 0, 255));

        // Buffer, counter and controls as they were.
        EXPECT_EQ(buffer_values(form->foraging_results_buffer), records);
        EXPECT_EQ(form->foraging_buffer_counter, 1);
        EXPECT_EQ(form->foraging_store_counter_tb->text(), "1");
        EXPECT_EQ(form->last_seed_tb->text(), seed);
        // "Final mean" shows no result of a run that did not finish.
        EXPECT_TRUE(form->foraging_final_mean_tb->text().isEmpty());
        EXPECT_TRUE(form->foraging_store_button->isEnabled());
        EXPECT_TRUE(form->foraging_export_button->isEnabled());
        EXPECT_FALSE(form->foraging_repeats_tb->isEnabled());
        EXPECT_FALSE(form->foraging_max_time_points_tb->isEnabled());
        // "Add to buffer" stores nothing until a run succeeds, and says why
        // beside the button.
        click(form->foraging_store_button);
        EXPECT_EQ(form->foraging_buffer_counter, 1);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_TRUE(QToolTip::text().contains("Nothing stored: the last run did not finish."));
        EXPECT_EQ(buffer_values(form->foraging_results_buffer), records);
    }
    form->set_progress_timing_for_testing({});
    click(form->forage_run_button);
    click(form->foraging_store_button);
    EXPECT_EQ(form->foraging_buffer_counter, 2);
    ASSERT_NE(plot_window(), nullptr);
    expect_plot_window_in_place(plot_window());
    EXPECT_TRUE(modal.take().empty());
}
