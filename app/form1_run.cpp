// A run: the "Run" handler and its steps (plot window, parameters,
// simulation with progress and cancel, drawing, showing the plot).
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QWindow>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "app/colours.h"
#include "app/form1.h"
#include "app/ui_support.h"
#include "sim/numbers.h"
#include "sim/run.h"

namespace {

using namespace pellanor::colours;
using pellanor::ui::plot_window;
using pellanor::ui::qt;
using pellanor::ui::utf8;
using pellanor::ui::ClearOnExit;
using pellanor::ui::set_button_state;

// The progress text on the plot: yellow on the red of a running plot,
// where neither the finished plot's white nor its top band is.
void draw_progress_text(cv::Mat& image, const std::string& text, bool cancellable) {
    const cv::Scalar yellow(0, 255, 255);
    cv::putText(image, text, cv::Point(60, 220), cv::FONT_HERSHEY_SIMPLEX, 2.0, yellow, 4, cv::LINE_AA);
    if (cancellable)
        cv::putText(image, "Esc or closing this window cancels the run.", cv::Point(60, 290),
                    cv::FONT_HERSHEY_SIMPLEX, 1.0, yellow, 2, cv::LINE_AA);
}

// Esc in the plot window or the main window asks to cancel the run. While
// a run simulates or draws (hold_input), the user's other input takes no
// effect either: it is dropped on the way to any window.
class RunInputGuard : public QObject {
public:
    RunInputGuard(QPointer<QWidget> plot, std::atomic<bool>& cancel, bool hold_input)
        : plot_(std::move(plot)), cancel_(cancel), hold_input_(hold_input) {
        qApp->installEventFilter(this);
    }
    ~RunInputGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!is_input(event->type())) return false;
        const bool in_plot = belongs_to_plot(watched);
        // Esc in either window asks to cancel the run.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancel_ = true;
            return true;
        }
        if (!hold_input_) return false;
        // The plot window's own window passes its input on to its widgets,
        // where it is dropped or taken as Esc.
        return !(in_plot && watched->isWindowType());
    }

private:
    static bool is_input(QEvent::Type type) {
        switch (type) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::ContextMenu:
            case QEvent::InputMethod:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel:
            case QEvent::TabletPress:
            case QEvent::TabletMove:
            case QEvent::TabletRelease:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonRelease:
            case QEvent::NonClientAreaMouseButtonDblClick:
                return true;
            default:
                return false;
        }
    }
    bool belongs_to_plot(QObject* object) const {
        if (plot_ == nullptr) return false;
        if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window() == plot_;
        return object == static_cast<QObject*>(plot_->windowHandle());
    }

    QPointer<QWidget> plot_;
    std::atomic<bool>& cancel_;
    bool hold_input_;
};

}  // namespace

void Form1::forage_run_button_Click() { forage(); }

void Form1::set_pending_events_hook(std::function<void(PendingEvents)> hook) {
    pending_events_hook_ = std::move(hook);
}

bool Form1::pending_events(PendingEvents point) {
    if (pending_events_hook_) pending_events_hook_(point);
    if (point == PendingEvents::parameters || point == PendingEvents::drawing ||
        point == PendingEvents::while_drawing)
        QApplication::processEvents();
    else
        cv::waitKey(1);  // the key code is of no interest
    return !closed_;
}

void Form1::forage() {
    // A click on "Run" that arrives while a run is under way (through the
    // event processing inside the run) is ignored.
    if (run_in_progress_) return;
    run_in_progress_ = true;
    ClearOnExit clear{run_in_progress_};
    timings_ = RunTimings{};

    // Once the main window has been closed, the run ends at its next point
    // of event processing: the program is ending.
    // A run that does not finish (refused, cancelled, out of memory, a
    // graph limit that does not read) leaves "Final mean" empty rather than
    // showing an earlier result. The focus comes back to the main window,
    // so that Space and Enter go on working there.
    struct AfterRun {
        Form1& form;
        bool finished = false;
        ~AfterRun() {
            if (form.closed_) return;
            if (!finished) form.foraging_final_mean_tb->setText(QString());
            form.activateWindow();
        }
    } after_run{*this};
    if (!prepare_foraging_window()) return;
    const QString seed_before = last_seed_tb->text();
    const std::optional<pellanor::SessionRun> outcome = read_run_parameters();
    if (!outcome || closed_) return;
    if (outcome->status == pellanor::RunStatus::cancelled) show_progress("cancelled");
    if (outcome->status != pellanor::RunStatus::ok) {
        tell(outcome->message, this);
        return;
    }
    bool drawn = false;
    {
        cancellable_ = true;
        ClearOnExit clear{cancellable_};
        // A run long enough to have shown its progress tells that it draws.
        if (progress_shown_ || std::chrono::steady_clock::now() - simulation_start_ >= progress_timing_.first)
            show_progress("drawing");
        drawn = draw_foraging_plot(outcome->reading.params);
    }
    if (!drawn) {
        // A cancelled drawing ends the run as a cancelled simulation does:
        // nothing to store, the seed field as before, the red plot.
        if (cancel_requested_ && !closed_) {
            session.drop_results();
            last_seed_tb->setText(seed_before);
            pellanor::reset_trace_image(trace_image);
            show_progress("cancelled");
            tell(pellanor::run_cancelled_message, this);
        }
        return;
    }
    show_foraging_plot();
    after_run.finished = true;
}

bool Form1::prepare_foraging_window() {
    trace_image = pellanor::new_trace_image();
    if (!pending_events(PendingEvents::prepare)) return false;
    // Without the tool bar and status bar the image area is the whole
    // client area, so the image is shown at its own size, pixel for pixel.
    cv::namedWindow(plot_window, cv::WINDOW_NORMAL | cv::WINDOW_GUI_NORMAL);
    cv::imshow(plot_window, trace_image);
    place_plot_window();
    return !closed_;  // a new plot window processes events as it opens
}

void Form1::place_plot_window() {
    QWidget* window = pellanor::top_level_window(plot_window);
    if (window == nullptr) {
        // Not a window of this toolkit: the plot library places it itself.
        cv::resizeWindow(plot_window, image_width, image_height);
        cv::moveWindow(plot_window, 20, 80);
        return;
    }
    if (window != plot_widget_) {
        plot_widget_ = window;
        window->installEventFilter(this);
        // Ctrl+S in the plot window saves the plot as PNG.
        auto* save = new QShortcut(QKeySequence::Save, window);
        connect(save, &QShortcut::activated, this, [this] { guarded("Save plot as PNG", [this] { save_plot_Click(); }); });
    }
    if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        window->showNormal();
    const QSize image(image_width, image_height);
    plot_placement_.place = [image](QMargins frame) {
        const QPoint frame_top_left(20, 80);
        return pellanor::plot_client_rect(image, frame_top_left, frame,
                                          pellanor::available_area(frame_top_left));
    };
    // Until the window manager has framed a new plot window, its frame is
    // taken to be the main window's.
    plot_placement_.apply(*window, pellanor::frame_margins(*this));
}

std::optional<pellanor::SessionRun> Form1::read_run_parameters() {
    // The unit is the one checked before the pending events are processed,
    // whatever box is clicked meanwhile.
    const pellanor::TimeUnit unit = selected_time_unit();
    if (!pending_events(PendingEvents::parameters)) return std::nullopt;
    pellanor::FieldTexts texts = field_texts();
    texts.time_unit = unit;
    const std::uint32_t seed = run_seed();
    simulation_start_ = std::chrono::steady_clock::now();
    progress_shown_.reset();
    cancel_requested_ = false;
    pellanor::SessionRun outcome;
    {
        const RunInputGuard guard(plot_widget_, cancel_requested_, true);
        cancellable_ = true;
        ClearOnExit clear{cancellable_};
        outcome = session.run(texts, culture_, seed, [this](std::int32_t done, std::int32_t repeats) {
            return simulation_progress(done, repeats);
        });
    }
    timings_.simulation = std::chrono::steady_clock::now() - simulation_start_;
    if (outcome.reading.ok()) apply_reading(outcome.reading);
    if (outcome.ok()) last_seed_tb->setText(QString::number(seed));
    return outcome;
}

std::uint32_t Form1::run_seed() {
    const QString text = seed_tb->text();
    const auto fresh = [this] { return fixed_seed_ ? *fixed_seed_ : std::random_device{}(); };
    if (text.trimmed().isEmpty()) return fresh();
    if (const auto seed = pellanor::parse_seed(utf8(text))) {
        set_fallback_note(seed_tb, QString());
        return *seed;
    }
    set_fallback_note(seed_tb, "Not a whole number from 0 to 4294967295: this run used a fresh random seed");
    return fresh();
}

bool Form1::simulation_progress(std::int32_t repeats_done, std::int32_t repeats) {
    if (cancel_requested_ || closed_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (repeats_done < repeats && now - simulation_start_ >= progress_timing_.first &&
        (!progress_shown_ || now - *progress_shown_ >= progress_timing_.every)) {
        show_progress("repeat " + std::to_string(repeats_done + 1) + " of " + std::to_string(repeats));
        // The plot window repaints; Esc there or closing a window is seen.
        QApplication::processEvents();
    }
    return !cancel_requested_ && !closed_;
}

void Form1::show_progress(const std::string& text) {
    progress_shown_ = std::chrono::steady_clock::now();
    trace_image.copyTo(progress_image_);
    draw_progress_text(progress_image_, text, cancellable_);
    // A plot window that the user has closed is not opened again for it.
    if (pellanor::top_level_window(plot_window) != nullptr) cv::imshow(plot_window, progress_image_);
    if (progress_hook_) progress_hook_(text);
}

void Form1::apply_reading(const pellanor::ParameterReading& reading) {
    hours_foraging_tb->setText(qt(reading.hours_foraging_text));
    hours_not_foraging_tb->setText(qt(reading.hours_not_foraging_text));
    const struct {
        QCheckBox* box;
        pellanor::TimeUnit unit;
    } boxes[] = {{forage_by_s_cb, pellanor::TimeUnit::seconds},
                 {forage_by_m_cb, pellanor::TimeUnit::minutes},
                 {forage_by_h_cb, pellanor::TimeUnit::hours}};
    QCheckBox* used = nullptr;
    for (const auto& b : boxes) {
        if (b.unit == reading.unit)
            used = b.box;
        else
            b.box->setChecked(false);
    }
    // Normally the run's box is still the checked one. When the user checked
    // another while the run processed pending events, the boxes go back to
    // the unit the run used, so that boxes, labels and the export agree.
    if (used != nullptr && !used->isChecked()) used->setChecked(true);
    show_unit_labels(reading.labels);
    foraging_upper_energy_limit_J_tb->setText(qt(reading.upper_limit_text));
    show_fallbacks(reading.fallbacks);
}

bool Form1::draw_foraging_plot(const pellanor::RunParameters& params) {
    {
        // Whatever the user did meanwhile is carried out now; Esc cancels.
        const RunInputGuard esc(plot_widget_, cancel_requested_, false);
        if (!pending_events(PendingEvents::drawing)) return false;
    }
    if (cancel_requested_) return false;
    const auto drawing_start = std::chrono::steady_clock::now();
    const pellanor::PlotInput in =
        pellanor::plot_input(params, foraging_arrays, foraging_line_thickness_slider->value(),
                             foraging_autoclear_screen_cb->isChecked());
    const std::string top = utf8(forage_graph_top_tb->text());
    const std::string bottom = utf8(forage_graph_bottom_tb->text());
    // Between groups of traces the windows repaint, with the user's input
    // held back; Esc, closing the plot window or closing the main window
    // stops the drawing.
    const pellanor::DrawingStop stop{&cancel_requested_, [this] {
        const RunInputGuard guard(plot_widget_, cancel_requested_, true);
        if (!pending_events(PendingEvents::while_drawing)) cancel_requested_ = true;
    }};
    const pellanor::PlotStatus status =
        plot_drawer_(trace_image, in, top, bottom, culture_, [this] { update_foraging_summary(); }, stop);
    timings_.drawing = std::chrono::steady_clock::now() - drawing_start;
    if (status == pellanor::PlotStatus::drawn) return true;
    if (status == pellanor::PlotStatus::cancelled) return false;
    tell(pellanor::graph_limit_failure_message(
             status, status == pellanor::PlotStatus::graph_top_invalid ? top : bottom),
         this);
    return false;
}

void Form1::update_foraging_summary() { foraging_final_mean_tb->setText(qt(session.summary_text())); }

void Form1::show_foraging_plot() {
    if (!pending_events(PendingEvents::before_show)) return;
    set_button_state(foraging_create_buffer, true, lime);
    cv::imshow(plot_window, trace_image);
    pending_events(PendingEvents::after_show);
}
