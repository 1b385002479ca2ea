// User actions that arrive while a run processes pending events: a second
// "Run" is ignored, every other action does what it always does and sees
// whole arrays; closing the main window ends the program; an exception in
// a handler becomes a message; the console stays empty.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include "plot/plot.h"
#include "results/export.h"
#include "sim/numbers.h"
#include "sim/run.h"
#include "sim/summary.h"
#include "support.h"

using namespace apptest;
using Point = Form1::PendingEvents;

static const char* name(Point p) {
    switch (p) {
        case Point::prepare: return "prepare";
        case Point::parameters: return "parameters";
        case Point::drawing: return "drawing";
        case Point::while_drawing: return "while_drawing";
        case Point::before_show: return "before_show";
        case Point::after_show: return "after_show";
    }
    return "?";
}

// Found by the test framework next to the enumeration, in the global namespace.
static void PrintTo(Point p, std::ostream* os) { *os << name(p); }

namespace {

const Point all_points[] = {Point::prepare, Point::parameters, Point::drawing, Point::while_drawing, Point::before_show,
                            Point::after_show};

// Records the points a run passes and, when it first reaches `at`, posts
// `action` so that it is handled there like a user's click or key.
struct PointWatch {
    PointWatch(Form1& form, Point at, std::function<void()> action)
        : form_(&form), action_(std::move(action)) {
        form.set_pending_events_hook([this, at](Point p) {
            passed.push_back(p);
            if (p == at && action_) {
                QTimer::singleShot(0, form_.data(), std::move(action_));
                action_ = nullptr;
            }
        });
    }
    ~PointWatch() {
        if (form_) form_->set_pending_events_hook(nullptr);
    }
    std::vector<Point> passed;

private:
    QPointer<Form1> form_;
    std::function<void()> action_;
};

const std::vector<Point> whole_run(std::begin(all_points), std::end(all_points));

// Equilibrium, chick-fed and end-of-day blocks of record k against run arrays.
bool record_holds(const pellanor::ResultsBuffer& buffer, int k, const pellanor::RunArrays& arrays) {
    const double* rec = buffer.record(k);
    const int R = buffer.R, C = buffer.C;
    for (int r = 0; r < R; ++r)
        for (int d = 0; d < C; ++d) {
            const int i = r * C + d;
            if (rec[16 + i] != arrays.foraging_data_results[i] ||
                rec[16 + R * C + i] != arrays.foraging_data_results_young[i] ||
                rec[16 + 2 * R * C + i] != arrays.foraging_data_results_energy[i])
                return false;
        }
    return true;
}

struct Copy {
    std::vector<double> results, young, energy;
};
Copy per_day(const pellanor::RunArrays& a) {
    const std::size_t n = static_cast<std::size_t>(a.R) * a.C;
    return {{a.foraging_data_results.get(), a.foraging_data_results.get() + n},
            {a.foraging_data_results_young.get(), a.foraging_data_results_young.get() + n},
            {a.foraging_data_results_energy.get(), a.foraging_data_results_energy.get() + n}};
}
pellanor::RunArrays arrays_of(const Copy& c, int R, int C) {
    pellanor::RunArrays a;
    pellanor::allocate_run_arrays(a, R, C, 1, 0);
    std::copy(c.results.begin(), c.results.end(), a.foraging_data_results.get());
    std::copy(c.young.begin(), c.young.end(), a.foraging_data_results_young.get());
    std::copy(c.energy.begin(), c.energy.end(), a.foraging_data_results_energy.get());
    return a;
}

// The plot and final mean the core gives for the window's texts and seed.
struct Expected {
    cv::Mat image;
    std::string final_mean;
};
Expected expected_run(const Form1& form, pellanor::FieldTexts texts, std::uint32_t seed) {
    pellanor::RunArrays arrays;
    const pellanor::RunOutcome outcome = pellanor::carry_out_run(texts, form.culture(), seed, arrays);
    EXPECT_EQ(outcome.status, pellanor::RunStatus::ok);
    Expected e{pellanor::new_trace_image(), {}};
    pellanor::draw_foraging_plot(
        e.image, pellanor::plot_input(outcome.reading.params, arrays, 1, true),
        texts.forage_graph_top_tb, texts.forage_graph_bottom_tb, form.culture(), {});
    e.final_mean = pellanor::two_decimal_text(pellanor::final_mean(arrays), form.culture());
    return e;
}

bool same_image(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class PointTest : public FormTest, public ::testing::WithParamInterface<Point> {
protected:
    // A first run, so that the plot window exists and its waits process
    // events too.
    void SetUp() override {
        FormTest::SetUp();
        use_small_run(2, 3);
        click(form->forage_run_button);
        ASSERT_TRUE(modal.take().empty());
    }
};

std::string point_name(const ::testing::TestParamInfo<Point>& info) { return name(info.param); }

}  // namespace

TEST_P(PointTest, ARunClickThereIsIgnoredAndTheRunEndsAsAlone) {
    form->fix_seed_for_testing(7);
    const Expected expected = expected_run(*form, form->field_texts(), 7);
    form->foraging_final_mean_tb->clear();
    PointWatch watch(*form, GetParam(), [&] { click(form->forage_run_button); });
    click(form->forage_run_button);

    EXPECT_EQ(watch.passed, whole_run);  // no second run's points in between
    EXPECT_FALSE(form->run_in_progress());
    EXPECT_EQ(utf8(form->foraging_final_mean_tb->text()), expected.final_mean);
    EXPECT_TRUE(same_image(form->trace_image, expected.image));
    EXPECT_TRUE(modal.take().empty());
}

TEST_P(PointTest, ClosingThePlotWindowThereLeavesTheRunWholeUnlessItDraws) {
    form->fix_seed_for_testing(8);
    const Expected expected = expected_run(*form, form->field_texts(), 8);
    const QString seed = form->last_seed_tb->text();
    PointWatch watch(*form, GetParam(), [] {
        if (QWidget* plot = plot_window()) plot->close();
    });
    click(form->forage_run_button);
    if (GetParam() == Point::drawing || GetParam() == Point::while_drawing) {
        // While the run draws, closing the plot window cancels it there.
        const auto at = std::find(whole_run.begin(), whole_run.end(), GetParam());
        EXPECT_EQ(watch.passed, std::vector<Point>(whole_run.begin(), at + 1));
        EXPECT_TRUE(form->foraging_final_mean_tb->text().isEmpty());
        EXPECT_EQ(form->last_seed_tb->text(), seed);
        const auto shown = modal.take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "The run was cancelled.");
        EXPECT_EQ(plot_window(), nullptr);
    } else {
        EXPECT_EQ(watch.passed, whole_run);
        EXPECT_EQ(utf8(form->foraging_final_mean_tb->text()), expected.final_mean);
        EXPECT_TRUE(same_image(form->trace_image, expected.image));
        // Closed before the finished plot is shown, the window opens again with it.
        EXPECT_EQ(plot_window() != nullptr, GetParam() != Point::after_show);
    }
    click(form->forage_run_button);
    ASSERT_NE(plot_window(), nullptr);
    expect_plot_window_in_place(plot_window());
    EXPECT_TRUE(modal.take().empty());
}

TEST_P(PointTest, ClosingTheMainWindowThereEndsTheProgramWithExitCodeZero) {
    // What main does: the event loop runs until the main window closes.
    PointWatch watch(*form, GetParam(), [&] { form->close(); });
    form->foraging_final_mean_tb->clear();
    QTimer::singleShot(0, form.get(), [&] { click(form->forage_run_button); });
    EXPECT_EQ(exec_until_quit(), 0);

    // The run went no further than the point where the window closed.
    ASSERT_FALSE(watch.passed.empty());
    EXPECT_EQ(watch.passed.back(), GetParam());
    EXPECT_FALSE(form->run_in_progress());
    EXPECT_FALSE(form->isVisible());
    if (GetParam() != Point::before_show && GetParam() != Point::after_show) {
        EXPECT_TRUE(form->foraging_final_mean_tb->text().isEmpty());
    }
    // Released with a run's arrays, a plot and its window about.
    form.reset();
    QApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(Points, PointTest, ::testing::ValuesIn(all_points), point_name);

TEST_F(FormTest, ClosingTheMainWindowWithThePlotWindowOpenEndsTheProgram) {
    use_small_run(1, 1);
    click(form->forage_run_button);
    ASSERT_NE(plot_window(), nullptr);
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    EXPECT_EQ(exec_until_quit(), 0);
    form.reset();
    QApplication::processEvents();
}

TEST_F(FormTest, AddToBufferDuringARunStoresWholeResults) {
    use_small_run(2, 3);
    type_into(form->foraging_buffer_columns_tb, "3");
    click(form->forage_run_button);
    click(form->foraging_create_buffer);
    const QString first_mean = form->foraging_final_mean_tb->text();
    const Copy first = per_day(form->foraging_arrays);

    // Before the fields are read the arrays still hold the last run; when
    // the drawing starts they hold the new one, and "Final mean" the last.
    type_into(form->foraging_overall_costs_not_foraging_value_J_tb, "500");
    {
        PointWatch watch(*form, Point::parameters, [&] { click(form->foraging_store_button); });
        click(form->forage_run_button);
    }
    const Copy second = per_day(form->foraging_arrays);
    const QString second_mean = form->foraging_final_mean_tb->text();
    ASSERT_NE(first.energy, second.energy);
    type_into(form->foraging_overall_costs_not_foraging_value_J_tb, "700");
    {
        PointWatch watch(*form, Point::drawing, [&] { click(form->foraging_store_button); });
        click(form->forage_run_button);
    }
    ASSERT_EQ(form->foraging_buffer_counter, 2);
    const pellanor::ResultsBuffer& buffer = form->foraging_results_buffer;
    EXPECT_TRUE(record_holds(buffer, 0, arrays_of(first, 3, 2)));
    EXPECT_TRUE(record_holds(buffer, 1, form->foraging_arrays));
    const auto mean_of = [&](const QString& text) {
        return pellanor::decimal_or(utf8(text), form->culture(), 10.0);
    };
    EXPECT_EQ(buffer.record(0)[13], mean_of(first_mean));
    EXPECT_EQ(buffer.record(0)[2], 1000.0);
    // The store inside the third run's drawing holds that run's results,
    // so it carries that run's header too: its deficit and its final mean,
    // which the field shows only once the drawing is done.
    EXPECT_NE(mean_of(second_mean), mean_of(form->foraging_final_mean_tb->text()));
    EXPECT_EQ(buffer.record(1)[13], mean_of(form->foraging_final_mean_tb->text()));
    EXPECT_EQ(buffer.record(1)[2], 700.0);
    EXPECT_EQ(form->foraging_store_counter_tb->text(), "2");
    EXPECT_TRUE(modal.take().empty());
}

TEST_F(FormTest, ExportDuringARunsDrawingWritesTheBufferAndTheRunGoesOn) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    type_into(form->textBox3, folder.path());
    use_small_run(2, 3);
    click(form->forage_run_button);
    click(form->foraging_create_buffer);
    click(form->foraging_store_button);
    const std::string target = utf8(folder.path()) + "/foraging_Filename_1.csv";
    std::ofstream(target) << "old";

    form->fix_seed_for_testing(3);
    const Expected expected = expected_run(*form, form->field_texts(), 3);
    modal.answers = {QMessageBox::Yes};
    PointWatch watch(*form, Point::drawing, [&] { click(form->foraging_export_button); });
    click(form->forage_run_button);

    const auto shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Overwrite?");
    std::ifstream in(target, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), pellanor::export_text(form->foraging_results_buffer, 1, pellanor::TimeUnit::hours));
    EXPECT_EQ(form->split_suffix_tb->text(), "2");
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);  // again, once answered
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(watch.passed, whole_run);
    EXPECT_EQ(utf8(form->foraging_final_mean_tb->text()), expected.final_mean);
    EXPECT_TRUE(same_image(form->trace_image, expected.image));
}

TEST_F(FormTest, EditsAtTheFirstPointsAreReadByTheRun) {
    use_small_run(2, 3);
    click(form->forage_run_button);
    // "Clear" and a new "Runs" text, queued before the fields are read.
    PointWatch watch(*form, Point::parameters, [&] {
        click(form->foraging_clear_15days_button);
        type_into(form->foraging_repeats_tb, "2");
    });
    click(form->forage_run_button);
    EXPECT_EQ(form->foraging_arrays.R, 2);
    for (double food : form->foraging_arrays.foraging_day_food) EXPECT_EQ(food, 0.0);

    // A graph top that is no whole number, typed as the drawing begins.
    PointWatch late(*form, Point::drawing, [&] { type_into(form->forage_graph_top_tb, "x"); });
    click(form->forage_run_button);
    const auto shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(utf8(shown[0].text),
              pellanor::graph_limit_failure_message(pellanor::PlotStatus::graph_top_invalid, "x"));
}

TEST_F(FormTest, BufferButtonsAndRedForSecondAtTheirPointsOfARun) {
    use_small_run(2, 3);
    type_into(form->foraging_buffer_columns_tb, "4");
    click(form->forage_run_button);
    click(form->foraging_create_buffer);
    click(form->foraging_store_button);
    ASSERT_EQ(form->foraging_buffer_counter, 1);
    {
        modal.answers = {QMessageBox::Yes};  // the stored record may go
        PointWatch watch(*form, Point::prepare, [&] { click(form->foraging_create_buffer); });
        click(form->forage_run_button);
    }
    ASSERT_EQ(modal.take().size(), 1u);
    EXPECT_EQ(form->foraging_buffer_counter, 0);
    EXPECT_EQ(form->foraging_store_counter_tb->text(), "0");
    {
        PointWatch watch(*form, Point::before_show, [&] {
            click(form->foraging_clear_buffer_button);
            click(form->forage_second_set_button);
        });
        click(form->forage_run_button);
    }
    EXPECT_FALSE(form->foraging_store_button->isEnabled());
    EXPECT_TRUE(form->foraging_repeats_tb->isEnabled());
    EXPECT_EQ(form->forage_colour_set, 2);
    EXPECT_TRUE(form->foraging_create_buffer->isEnabled());
    EXPECT_TRUE(modal.take().empty());
}

namespace {

struct UnitClick {
    char run_unit;      // the unit checked when "Run" is pressed
    char clicked;       // the box clicked while the run processes events
    int steps_per_day;  // of the run, 12 + 12 hours
};

void PrintTo(const UnitClick& c, std::ostream* os) { *os << c.run_unit << " then " << c.clicked; }

class UnitClickTest : public FormTest, public ::testing::WithParamInterface<UnitClick> {};

}  // namespace

TEST_P(UnitClickTest, TheRunKeepsTheUnitItReadAndTheBoxesShowIt) {
    const UnitClick c = GetParam();
    type_into(form->foraging_max_time_points_tb, "1");
    type_into(form->foraging_repeats_tb, "1");
    if (c.run_unit != 's') click(unit_box(*form, c.run_unit));
    // Between the read of the boxes and the read of the fields.
    PointWatch watch(*form, Point::parameters, [&] { click(unit_box(*form, c.clicked)); });
    click(form->forage_run_button);
    EXPECT_TRUE(modal.take().empty());

    EXPECT_EQ(form->foraging_arrays.T, c.steps_per_day);
    expect_unit_shown(*form, c.run_unit);
    EXPECT_EQ(form->selected_time_unit(), c.run_unit == 's'   ? pellanor::TimeUnit::seconds
                                          : c.run_unit == 'm' ? pellanor::TimeUnit::minutes
                                                              : pellanor::TimeUnit::hours);
}

INSTANTIATE_TEST_SUITE_P(Clicks, UnitClickTest,
                         ::testing::Values(UnitClick{'h', 's', 24},      // unchecks the run's box
                                           UnitClick{'h', 'm', 24},
                                           UnitClick{'h', 'h', 24},      // a click on the checked box
                                           UnitClick{'m', 'h', 1440},
                                           UnitClick{'s', 'm', 86400}));

namespace {

struct Thrown {
    const char* what;
    std::function<void()> raise;
    std::string message;
};

}  // namespace

TEST_F(FormTest, AnExceptionInAHandlerIsReportedAndNothingIsLost) {
    use_small_run(2, 3);
    click(form->forage_run_button);
    click(form->foraging_create_buffer);
    click(form->foraging_store_button);
    const std::vector<double> record(form->foraging_results_buffer.record(0),
                                     form->foraging_results_buffer.record(1));
    const QString mean = form->foraging_final_mean_tb->text();

    const Thrown cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); },
         "\"Run\" could not be finished: there is not enough memory."},
        {"a library's error", [] { throw std::runtime_error("the plot library failed"); },
         "\"Run\" could not be finished: the plot library failed"},
        {"anything else", [] { throw 42; }, "\"Run\" could not be finished."},
    };
    for (const Thrown& c : cases) {
        SCOPED_TRACE(c.what);
        form->set_plot_drawer([&c](cv::Mat&, const pellanor::PlotInput&, const std::string&,
                                   const std::string&, const pellanor::Culture&,
                                   const std::function<void()>&,
                                   const pellanor::DrawingStop&) -> pellanor::PlotStatus {
            c.raise();
            return pellanor::PlotStatus::drawn;
        });
        click(form->forage_run_button);
        const auto shown = modal.take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(utf8(shown[0].text), c.message);
        EXPECT_TRUE(shown[0].title.isEmpty());
        EXPECT_EQ(shown[0].buttons, QMessageBox::Ok);
        EXPECT_FALSE(form->run_in_progress());
        EXPECT_FALSE(mean.isEmpty());
        EXPECT_TRUE(form->foraging_final_mean_tb->text().isEmpty());  // a run that did not finish shows no mean
        EXPECT_EQ(form->foraging_buffer_counter, 1);
        EXPECT_EQ(std::vector<double>(form->foraging_results_buffer.record(0),
                                      form->foraging_results_buffer.record(1)),
                  record);
    }
    // The window works on: a run with the usual drawing, and a second record.
    form->set_plot_drawer([](cv::Mat& image, const pellanor::PlotInput& in, const std::string& top,
                             const std::string& bottom, const pellanor::Culture& culture,
                             const std::function<void()>& summary, const pellanor::DrawingStop& stop) {
        return pellanor::draw_foraging_plot(image, in, top, bottom, culture, summary, 0, stop);
    });
    form->foraging_final_mean_tb->clear();
    click(form->forage_run_button);
    EXPECT_FALSE(form->foraging_final_mean_tb->text().isEmpty());
    click(form->foraging_store_button);
    EXPECT_EQ(form->foraging_buffer_counter, 2);
    EXPECT_TRUE(modal.take().empty());
}

TEST_F(FormTest, NothingButAControlsFailureGoesToTheConsole) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string log = utf8(folder.path()) + "/stdout.txt";
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    std::FILE* capture = std::fopen(log.c_str(), "w");
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), STDOUT_FILENO);

    // A session with every kind of handler, messages among them.
    type_into(form->textBox3, folder.path());
    use_small_run(2, 3);
    click(form->forage_run_button);
    click(form->forage_by_m_cb);
    click(form->forage_by_m_cb);
    click(form->forage_by_h_cb);
    click(form->foraging_create_buffer);
    click(form->foraging_store_button);
    click(form->foraging_export_button);
    type_into(form->foraging_day_tb[4], "x");
    click(form->forage_run_button);
    type_into(form->foraging_day_tb[4], "240");
    click(form->foraging_clear_buffer_button);
    type_into(form->foraging_repeats_tb, "0");
    click(form->forage_run_button);
    click(form->forage_second_set_button);
    click(form->foraging_clear_15days_button);
    EXPECT_EQ(modal.take().size(), 2u);

    std::fflush(stdout);
    std::cout.flush();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(capture);
    std::ifstream in(log);
    std::ostringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), "");
}
