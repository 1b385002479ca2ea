// The main window "The Pellanor": owner of every field, the run session
// (run arrays, results buffer and counter) and the plot image, and home of
// all handlers. The handlers are glue: the work is the session's.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <opencv2/core.hpp>

#include "app/window_placement.h"
#include "plot/plot.h"
#include "results/results_buffer.h"
#include "session/run_session.h"
#include "sim/culture.h"
#include "sim/field_texts.h"
#include "sim/fields.h"
#include "sim/run_arrays.h"
#include "sim/run.h"
#include "sim/run_parameters.h"
#include "sim/time_unit.h"

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class Form1 : public QWidget {
    Q_OBJECT

public:
    // The window reads and writes numbers in the notation of the user's
    // system locale, or of the locale given.
    Form1();
    explicit Form1(const QLocale& locale);
    ~Form1() override;

    // State owned by the window for its whole life.
    std::int32_t forage_colour_set = 1;  // "Red for second": 1 or 2
    std::int32_t image_height = pellanor::image_height;  // plot image, pixels
    std::int32_t image_width = pellanor::image_width;    // plot image, pixels
    // The run arrays, the last run's record header, the results buffer and
    // its counter; the names below show the session's state.
    pellanor::RunSession session;
    const std::int32_t& foraging_buffer_counter = session.counter();  // records held in the buffer
    const pellanor::RunArrays& foraging_arrays = session.arrays();    // foraging_data, ..., foraging_day_food
    const pellanor::ResultsBuffer& foraging_results_buffer = session.buffer();
    cv::Mat trace_image;

    // Handlers.
    void forage_run_button_Click();
    void forage_second_set_button_Click();
    void foraging_create_buffer_Click();
    void foraging_store_button_Click();
    void foraging_clear_buffer_button_Click();
    void foraging_export_button_Click();
    void forage_by_s_cb_CheckedChanged();
    void forage_by_m_cb_CheckedChanged();
    void forage_by_h_cb_CheckedChanged();
    void foraging_clear_15days_button_Click();
    void button1_Click();
    // The menu bar's File and Help entries.
    void open_parameters_Click();
    void save_parameters_Click();
    void save_plot_Click();
    void quit_Click();
    void about_Click();
    // What those entries do once a file is chosen; an Error says why
    // nothing was opened or written (opening a bad file changes nothing).
    pellanor::Expected<void> open_parameters(const std::string& path);
    pellanor::Expected<void> save_parameters(const std::string& path);
    // The plot image, 1900 x 800, as the batch tool's --plot writes it.
    pellanor::Expected<void> save_plot_png(const std::string& path);

    // The steps of a run. Each step that lets pending window events be
    // processed tells whether the run may go on: it ends when the main
    // window was closed meanwhile. read_run_parameters gives nothing then.
    void forage();
    bool prepare_foraging_window();
    std::optional<pellanor::SessionRun> read_run_parameters();
    bool draw_foraging_plot(const pellanor::RunParameters& params);
    void update_foraging_summary();
    void show_foraging_plot();
    void final_forage_timing_check();
    void allocate_memory_to_arrays();

    // The texts of every field and the selected unit, as the core reads them.
    pellanor::FieldTexts field_texts() const;
    pellanor::TimeUnit selected_time_unit() const;
    const pellanor::Culture& culture() const { return culture_; }

    // Hooks for tests and benchmarks; nothing the user sees.
    // The seed of every run while the Seed field is empty.
    void fix_seed_for_testing(std::uint32_t seed) { fixed_seed_ = seed; }
    using PlotDrawer = std::function<pellanor::PlotStatus(
        cv::Mat& image, const pellanor::PlotInput& in, const std::string& graph_top_text,
        const std::string& graph_bottom_text, const pellanor::Culture& culture,
        const std::function<void()>& update_summary, const pellanor::DrawingStop& stop)>;
    // Replaces the drawing of the plot (the default is the core's fast one).
    void set_plot_drawer(PlotDrawer drawer);
    struct RunTimings {
        std::chrono::steady_clock::duration simulation{};  // parameters, arrays, model
        std::chrono::steady_clock::duration drawing{};     // the plot and the summary
    };
    const RunTimings& last_run_timings() const { return timings_; }
    bool run_in_progress() const { return run_in_progress_; }
    // The points of a run at which pending window events are processed, in
    // their order; the hook is called just before each (tests post user
    // actions there). while_drawing: between groups of traces and after the
    // traces (at least once), where input other than Esc is held back.
    enum class PendingEvents { prepare, parameters, drawing, while_drawing, before_show, after_show };
    void set_pending_events_hook(std::function<void(PendingEvents)> hook);
    // A run shows its progress in the plot window once it has lasted
    // `first` and then at most once every `every`.
    struct ProgressTiming {
        std::chrono::milliseconds first{500};
        std::chrono::milliseconds every{250};
    };
    void set_progress_timing_for_testing(ProgressTiming timing) { progress_timing_ = timing; }
    // Called with each progress text ("repeat 2 of 10", "drawing") once
    // it is shown, before the events of that moment are processed.
    void set_progress_hook(std::function<void(const std::string&)> hook) { progress_hook_ = std::move(hook); }
    // The folder an export goes to when the working directory is empty:
    // the one the program was started in.
    const QString& start_folder() const { return start_folder_; }

    // Controls, named after their control names (also their objectName).
    // File row.
    QLineEdit* textBox1 = nullptr;
    QLineEdit* textBox3 = nullptr;
    QPushButton* button1 = nullptr;
    QLabel* label1 = nullptr;
    QLineEdit* split_suffix_tb = nullptr;

    // Model parameters.
    QLabel* label1086 = nullptr;
    QCheckBox* forage_by_s_cb = nullptr;
    QCheckBox* forage_by_m_cb = nullptr;
    QCheckBox* forage_by_h_cb = nullptr;
    QLabel* label996 = nullptr;
    QLabel* label997 = nullptr;
    QLabel* label656 = nullptr;
    QLineEdit* foraging_food_energy_value_J_tb = nullptr;
    QLineEdit* foraging_food_energy_value2_J_tb = nullptr;
    QLabel* time_to_ingest_label = nullptr;
    QLineEdit* time_to_ingest_tb = nullptr;
    QLineEdit* time_to_ingest2_tb = nullptr;
    QLabel* time_to_reach_foraging_label = nullptr;
    QLineEdit* time_to_reach_foraging_tb = nullptr;
    QLabel* sigmoid_constant_label = nullptr;
    QLineEdit* sigmoid_constant_tb = nullptr;
    QLabel* label657 = nullptr;
    QLineEdit* foraging_costs_of_foraging_value_Js_tb = nullptr;
    QLabel* label658 = nullptr;
    QLineEdit* foraging_overall_costs_not_foraging_value_J_tb = nullptr;
    QLabel* label659 = nullptr;
    QLineEdit* foraging_costs_not_foraging_value_Js_tb = nullptr;
    QLabel* label663 = nullptr;
    QLineEdit* foraging_catch_probability_tb = nullptr;
    QLineEdit* foraging_catch_probability2_tb = nullptr;
    QLabel* label1090 = nullptr;
    QLineEdit* foraging_upper_energy_limit_J_tb = nullptr;
    QLabel* label5 = nullptr;
    QLineEdit* hours_foraging_tb = nullptr;
    QLabel* label6 = nullptr;
    QLineEdit* hours_not_foraging_tb = nullptr;

    // Daily food of the young: foraging_day1_tb .. foraging_day15_tb.
    std::array<QLineEdit*, pellanor::days_with_food> foraging_day_tb{};
    QLabel* label998 = nullptr;   // "Cycle 1"
    QLabel* label999 = nullptr;   // "Cycle 8"
    QLabel* label1000 = nullptr;  // "Cycle 9"
    QLabel* label1001 = nullptr;  // "Cycle 15"
    QPushButton* foraging_clear_15days_button = nullptr;

    // Run.
    QLabel* label660 = nullptr;
    QLineEdit* foraging_max_time_points_tb = nullptr;
    QLabel* label661 = nullptr;
    QLineEdit* foraging_repeats_tb = nullptr;
    QLabel* seed_label = nullptr;       // "Seed"
    QLineEdit* seed_tb = nullptr;       // empty: a fresh seed for every run; else the seed of every run
    QLineEdit* last_seed_tb = nullptr;  // read-only: the seed the last run used
    QPushButton* forage_run_button = nullptr;
    QPushButton* forage_second_set_button = nullptr;

    // Results buffer.
    QPushButton* foraging_create_buffer = nullptr;
    QLineEdit* foraging_buffer_columns_tb = nullptr;
    QPushButton* foraging_store_button = nullptr;
    QLineEdit* foraging_store_counter_tb = nullptr;
    QPushButton* foraging_export_button = nullptr;
    QPushButton* foraging_clear_buffer_button = nullptr;

    // Plot settings.
    QLabel* label989 = nullptr;
    QSlider* foraging_line_thickness_slider = nullptr;
    QLabel* label990 = nullptr;
    QLineEdit* forage_graph_top_tb = nullptr;
    QLabel* label991 = nullptr;
    QLineEdit* forage_graph_bottom_tb = nullptr;

    // Run summary.
    QLabel* label1087 = nullptr;
    QLineEdit* foraging_final_mean_tb = nullptr;

    // Run outputs.
    QLabel* label673 = nullptr;
    QLineEdit* foraging_mean_time_to_equilibrate_energy_tb = nullptr;
    QLabel* label987 = nullptr;
    QLineEdit* foraging_mean_time_to_feed_chics_tb = nullptr;

    // Bottom row.
    QCheckBox* verbose_cb = nullptr;

    // Hidden.
    QCheckBox* foraging_autoclear_screen_cb = nullptr;
    QLabel* label1002 = nullptr;
    QLineEdit* foraging_hours_tb = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Puts the main window and the plot window in place again once the
    // window manager has framed them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitializeComponent();
    void build_menu_bar();
    QLineEdit* add_field(const char* name, const pellanor::FieldTexts& defaults, QColor back,
                         bool centred = true, bool read_only = false);
    // A label with its start-up text from the field table.
    QLabel* add_label(const char* name);
    QPushButton* add_button(const char* name, const char* text, QColor back, bool flat,
                            bool hover = true);
    QCheckBox* add_check_box(const char* name, const char* text, bool checked);
    void set_time_unit_labels(pellanor::TimeUnit unit);
    void show_unit_labels(const pellanor::UnitLabels& labels);
    void time_unit_changed(QCheckBox* box);
    void apply_reading(const pellanor::ParameterReading& reading);
    void reset_buffer_controls(bool buffer_open);
    // Frames every field the run's reading fell back on and tells the
    // value used in its tooltip; clears the others.
    void show_fallbacks(const std::vector<pellanor::FieldFallback>& fallbacks);
    // The simulation's progress callback: shows the progress now and then
    // and tells whether the run may go on.
    bool simulation_progress(std::int32_t repeats_done, std::int32_t repeats);
    // Shows text on the red image in the plot window (while the window is
    // open) and processes pending events with the user's input held back;
    // Esc in the plot window or closing it asks to cancel the run.
    void show_progress(const std::string& text);
    void leave_top_most();
    void return_to_top_most();
    void set_top_most(bool on);
    // Asks before records stored since the last export are discarded;
    // true when there are none or the user agrees.
    bool may_discard_records();
    // A short note beside a widget for a few seconds.
    void show_beside(QWidget* widget, const QString& text);
    using PellanorExport = pellanor::RunSession::ExportSet;
    // The seed of a run: the one in the Seed field, or a fresh random one
    // when it is empty or does not read (the field is then framed).
    std::uint32_t run_seed();
    // The plot window's frame at (20, 80) with its image area at the
    // image's size, or fitted into a smaller screen.
    void place_plot_window();
    void tell(const std::string& text, QWidget* owner);
    // Processes pending events at a point of a run; false when the main
    // window has been closed meanwhile.
    bool pending_events(PendingEvents point);
    // Carries out a handler so that no exception reaches the event loop:
    // one that escapes is reported in a message box and the program goes on.
    void guarded(const char* action, const std::function<void()>& handler);

    pellanor::Culture culture_;
    std::vector<QLineEdit*> fields_;  // every text field known to FieldTexts
    std::optional<std::uint32_t> fixed_seed_;
    PlotDrawer plot_drawer_;
    RunTimings timings_;
    std::function<void(PendingEvents)> pending_events_hook_;
    bool run_in_progress_ = false;
    bool closed_ = false;  // the user has closed the main window
    bool cancellable_ = false;  // the run's repeats are being simulated or its plot drawn
    // Esc in either window, or the plot window closed, while cancellable_;
    // the drawing's threads read it.
    std::atomic<bool> cancel_requested_{false};
    ProgressTiming progress_timing_;
    std::function<void(const std::string&)> progress_hook_;
    std::chrono::steady_clock::time_point simulation_start_;
    std::optional<std::chrono::steady_clock::time_point> progress_shown_;  // when the progress was last shown
    cv::Mat progress_image_;  // the red image with the progress text
    QString start_folder_;    // the folder the program was started in
    bool top_most_ = true;
    std::int32_t exported_records_ = 0;  // records of the buffer written by the last export
    pellanor::FramePlacement main_placement_;  // the main window's frame centred
    pellanor::FramePlacement plot_placement_;  // the plot window's frame at its place
    QPointer<QWidget> plot_widget_;            // the plot window whose events are watched
};

// Frames a text field whose text did not read and shows note as its
// tooltip; an empty note takes frame and tooltip away. The field keeps
// its back colour.
void set_fallback_note(QLineEdit* field, const QString& note);

// Gives a push button its back colour, keeping its look (flat or standard,
// aqua under the mouse or not).
void set_back_colour(QPushButton* button, QColor colour);
