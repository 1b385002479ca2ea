#include "app/form1.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <random>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTextDocument>
#include <QToolTip>
#include <QWindow>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "app/colours.h"
#include "app/locale_culture.h"
#include "results/export.h"
#include "sim/fields.h"
#include "sim/numbers.h"
#include "sim/run.h"

namespace {

using namespace pellanor::colours;

const char* const plot_window = "Foraging";

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString qt(const std::string& text) { return QString::fromStdString(text); }

const char* const fallback_property = "pellanor_fallback";

// The frame of a field whose text did not read, around the field's own
// back colour.
void show_fallback_frame(QLineEdit* field) {
    const QColor back = field->palette().color(QPalette::Base);
    field->setStyleSheet(QString("QLineEdit { border: 2px solid rgb(%1, %2, %3); background-color: %4; }")
                             .arg(dark_orange.red())
                             .arg(dark_orange.green())
                             .arg(dark_orange.blue())
                             .arg(back.name()));
}

void set_line_edit_colour(QLineEdit* field, QColor colour) {
    // A framed field takes its new colour under the frame: the frame's
    // style sheet goes while the palette changes.
    const bool framed = field->property(fallback_property).toBool();
    if (framed) field->setStyleSheet(QString());
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, colour);
    field->setPalette(palette);
    if (framed) show_fallback_frame(field);
}

// The progress text on the plot: yellow on the red of a running plot,
// where neither the finished plot's white nor its top band is.
void draw_progress_text(cv::Mat& image, const std::string& text, bool cancellable) {
    const cv::Scalar yellow(0, 255, 255);
    cv::putText(image, text, cv::Point(60, 220), cv::FONT_HERSHEY_SIMPLEX, 2.0, yellow, 4, cv::LINE_AA);
    if (cancellable)
        cv::putText(image, "Esc or closing this window cancels the run.", cv::Point(60, 290),
                    cv::FONT_HERSHEY_SIMPLEX, 1.0, yellow, 2, cv::LINE_AA);
}

// While a run simulates, the user's input takes no effect: it is dropped
// on the way to any window. Esc in the plot window asks to cancel the run.
class SimulationInputGuard : public QObject {
public:
    SimulationInputGuard(QPointer<QWidget> plot, bool& cancel) : plot_(std::move(plot)), cancel_(cancel) {
        qApp->installEventFilter(this);
    }
    ~SimulationInputGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!is_input(event->type())) return false;
        const bool in_plot = belongs_to_plot(watched);
        if (in_plot && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancel_ = true;
            return true;
        }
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
    bool& cancel_;
};


void set_button_state(QPushButton* button, bool enabled, QColor colour) {
    button->setEnabled(enabled);
    set_back_colour(button, colour);
}

// Runs the rest of the scope and then clears the flag, however it ends.
struct ClearOnExit {
    bool& flag;
    ~ClearOnExit() { flag = false; }
};

}  // namespace

void set_fallback_note(QLineEdit* field, const QString& note) {
    const bool framed = field->property(fallback_property).toBool();
    if (note.isEmpty() && !framed) return;
    field->setProperty(fallback_property, !note.isEmpty());
    field->setToolTip(note);
    if (note.isEmpty())
        field->setStyleSheet(QString());
    else
        show_fallback_frame(field);
}

Form1::Form1() : Form1(QLocale::system()) {}

Form1::Form1(const QLocale& locale)
    : culture_(pellanor::culture_from_locale(locale)), start_folder_(QDir::currentPath()) {
    plot_drawer_ = [](cv::Mat& image, const pellanor::PlotInput& in, const std::string& top,
                      const std::string& bottom, const pellanor::Culture& culture,
                      const std::function<void()>& update_summary) {
        return pellanor::draw_foraging_plot(image, in, top, bottom, culture, update_summary);
    };
    try {
        InitializeComponent();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        QMessageBox pause(QMessageBox::NoIcon, QString(), "Pause", QMessageBox::Ok);
        pause.exec();
    }
    forage_colour_set = 1;
    image_height = pellanor::image_height;
    image_width = pellanor::image_width;
    allocate_memory_to_arrays();

    // A fixed border with a close box only, above other windows, centred.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(sizeHint());
    // The frame, once the window manager has added it, is centred; until
    // then the client area is.
    main_placement_.place = [this](QMargins frame) {
        return pellanor::centred_client_rect(size(), frame, pellanor::available_area());
    };
    main_placement_.apply(*this, QMargins());
    installEventFilter(this);
}

Form1::~Form1() = default;

void Form1::closeEvent(QCloseEvent* event) {
    // The plot window is no reason to keep running: closing the main
    // window ends the program. A run in progress stops at its next point
    // of event processing, and the event loop ends when the run has
    // returned to it.
    closed_ = true;
    event->accept();
    QApplication::quit();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // A window manager may frame a window without moving its client area:
    // then the first paint after mapping is the first sign of the frame.
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Paint) {
        if (watched == this)
            main_placement_.frame_may_have_changed(*this);
        else if (watched == plot_widget_)
            plot_placement_.frame_may_have_changed(*plot_widget_);
    }
    // Closing the plot window while the repeats are simulated cancels the run.
    if (type == QEvent::Close && simulating_ && watched == plot_widget_) cancel_requested_ = true;
    return QWidget::eventFilter(watched, event);
}

// The session's arrays hold foraging_day_food from the start, all 0 until
// the first run fills it.
void Form1::allocate_memory_to_arrays() {}

void Form1::set_plot_drawer(PlotDrawer drawer) { plot_drawer_ = std::move(drawer); }

pellanor::FieldTexts Form1::field_texts() const {
    pellanor::FieldTexts texts;
    for (const QLineEdit* field : fields_)
        if (std::string* text = pellanor::field_text(texts, utf8(field->objectName())))
            *text = utf8(field->text());
    texts.time_unit = selected_time_unit();
    return texts;
}

pellanor::TimeUnit Form1::selected_time_unit() const {
    return pellanor::selected_unit(forage_by_s_cb->isChecked(), forage_by_m_cb->isChecked(),
                                   forage_by_h_cb->isChecked());
}

void Form1::tell(const std::string& text, QWidget* owner) {
    QMessageBox box(QMessageBox::NoIcon, QString(), qt(text), QMessageBox::Ok, owner);
    // A message may quote what the user typed: never read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Form1::guarded(const char* action, const std::function<void()>& handler) {
    // The toolkit lets no exception pass through its event loop: one that
    // escaped would end the program and lose the results buffer.
    std::string message;
    try {
        handler();
        return;
    } catch (const std::bad_alloc&) {
        message = std::string("\"") + action + "\" could not be finished: there is not enough memory.";
    } catch (const std::exception& e) {
        message = std::string("\"") + action + "\" could not be finished: " + e.what();
    } catch (...) {
        message = std::string("\"") + action + "\" could not be finished.";
    }
    try {
        tell(message, this);
    } catch (...) {
        // Not even the message could be shown; the program goes on.
    }
}

// ---------------------------------------------------------------- a run

void Form1::forage_run_button_Click() { forage(); }

void Form1::set_pending_events_hook(std::function<void(PendingEvents)> hook) {
    pending_events_hook_ = std::move(hook);
}

bool Form1::pending_events(PendingEvents point) {
    if (pending_events_hook_) pending_events_hook_(point);
    if (point == PendingEvents::parameters || point == PendingEvents::drawing)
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
    if (!prepare_foraging_window()) return;
    const std::optional<pellanor::SessionRun> outcome = read_run_parameters();
    if (!outcome || closed_) return;
    if (outcome->status == pellanor::RunStatus::cancelled) show_progress("cancelled");
    if (outcome->status != pellanor::RunStatus::ok) {
        tell(outcome->message, this);
        return;
    }
    // A run long enough to have shown its progress tells that it draws.
    if (progress_shown_ || std::chrono::steady_clock::now() - simulation_start_ >= progress_timing_.first)
        show_progress("drawing");
    if (!draw_foraging_plot(outcome->reading.params)) return;
    show_foraging_plot();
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
    const std::uint32_t seed = fixed_seed_ ? *fixed_seed_ : std::random_device{}();
    simulation_start_ = std::chrono::steady_clock::now();
    progress_shown_.reset();
    cancel_requested_ = false;
    pellanor::SessionRun outcome;
    {
        const SimulationInputGuard guard(plot_widget_, cancel_requested_);
        simulating_ = true;
        ClearOnExit clear{simulating_};
        outcome = session.run(texts, culture_, seed, [this](std::int32_t done, std::int32_t repeats) {
            return simulation_progress(done, repeats);
        });
    }
    timings_.simulation = std::chrono::steady_clock::now() - simulation_start_;
    if (outcome.reading.ok()) apply_reading(outcome.reading);
    return outcome;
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
    draw_progress_text(progress_image_, text, simulating_);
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

void Form1::show_fallbacks(const std::vector<pellanor::FieldFallback>& fallbacks) {
    for (QLineEdit* field : fields_) {
        QString note;
        for (const pellanor::FieldFallback& fallback : fallbacks)
            if (field->objectName() == QLatin1String(fallback.control.data(), static_cast<int>(fallback.control.size())))
                note = qt(fallback.note);
        set_fallback_note(field, note);
    }
}

bool Form1::draw_foraging_plot(const pellanor::RunParameters& params) {
    if (!pending_events(PendingEvents::drawing)) return false;
    const auto drawing_start = std::chrono::steady_clock::now();
    const pellanor::PlotInput in =
        pellanor::plot_input(params, foraging_arrays, foraging_line_thickness_slider->value(),
                             foraging_autoclear_screen_cb->isChecked());
    const std::string top = utf8(forage_graph_top_tb->text());
    const std::string bottom = utf8(forage_graph_bottom_tb->text());
    const pellanor::PlotStatus status =
        plot_drawer_(trace_image, in, top, bottom, culture_, [this] { update_foraging_summary(); });
    timings_.drawing = std::chrono::steady_clock::now() - drawing_start;
    if (status == pellanor::PlotStatus::drawn) return true;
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

void Form1::forage_second_set_button_Click() {
    if (forage_colour_set == 1) {
        forage_colour_set = 2;
        set_back_colour(forage_second_set_button, red);
    } else {
        forage_colour_set = 1;
        set_back_colour(forage_second_set_button, lime);
    }
}

// ---------------------------------------------------------- time unit

void Form1::set_time_unit_labels(pellanor::TimeUnit unit) { show_unit_labels(pellanor::unit_labels(unit)); }

// The four labels that name the unit, in the order a unit change sets them.
void Form1::show_unit_labels(const pellanor::UnitLabels& labels) {
    label657->setText(qt(labels.label657));
    label659->setText(qt(labels.label659));
    time_to_reach_foraging_label->setText(qt(labels.time_to_reach_foraging_label));
    time_to_ingest_label->setText(qt(labels.time_to_ingest_label));
}

void Form1::time_unit_changed(QCheckBox* box) {
    if (box->isChecked()) {
        for (QCheckBox* other : {forage_by_s_cb, forage_by_m_cb, forage_by_h_cb})
            if (other != box) other->setChecked(false);
        set_time_unit_labels(box == forage_by_s_cb   ? pellanor::TimeUnit::seconds
                             : box == forage_by_m_cb ? pellanor::TimeUnit::minutes
                                                     : pellanor::TimeUnit::hours);
        QApplication::processEvents();
    }
    final_forage_timing_check();
}

void Form1::forage_by_s_cb_CheckedChanged() { time_unit_changed(forage_by_s_cb); }
void Form1::forage_by_m_cb_CheckedChanged() { time_unit_changed(forage_by_m_cb); }
void Form1::forage_by_h_cb_CheckedChanged() { time_unit_changed(forage_by_h_cb); }

void Form1::final_forage_timing_check() {
    if (forage_by_s_cb->isChecked() || forage_by_m_cb->isChecked() || forage_by_h_cb->isChecked())
        return;
    forage_by_s_cb->setChecked(true);
    const pellanor::UnitLabels labels = pellanor::unit_labels(pellanor::TimeUnit::seconds);
    label657->setText(qt(labels.label657));
    label659->setText(qt(labels.label659));
    QApplication::processEvents();
}

// ---------------------------------------------------- daily food, folder

void Form1::foraging_clear_15days_button_Click() {
    for (QLineEdit* field : foraging_day_tb) field->setText("0");
}

void Form1::button1_Click() {
    const QString folder = QFileDialog::getExistingDirectory(this);
    if (!folder.isEmpty()) textBox3->setText(QDir::toNativeSeparators(folder));
}

// ------------------------------------------------------ results buffer

void Form1::foraging_create_buffer_Click() {
    if (!session.create_buffer(field_texts(), culture_)) {
        tell(pellanor::allocation_failure_message("foraging_results_buffer"), this);
        QApplication::processEvents();
        return;
    }
    reset_buffer_controls(true);
}

void Form1::foraging_store_button_Click() {
    // The record carries the header read by the run whose results it
    // stores; the fields give only the capacity.
    const pellanor::StoreResult result = session.add_to_buffer(field_texts(), culture_);
    if (result.stored)
        foraging_store_counter_tb->setText(qt(pellanor::format_integer(foraging_buffer_counter, culture_)));
    set_back_colour(foraging_store_button, result.full ? gold : lime);
}

void Form1::foraging_clear_buffer_button_Click() { reset_buffer_controls(false); }

// A new buffer opens storing and export and locks the repeats field;
// clearing undoes both. Either way the counter starts again at 0.
void Form1::reset_buffer_controls(bool buffer_open) {
    set_button_state(foraging_store_button, buffer_open, buffer_open ? lime : gold);
    set_button_state(foraging_export_button, buffer_open, buffer_open ? lime : gold);
    session.clear_buffer();
    foraging_store_counter_tb->setText("0");
    // Records keep the runs and cycles the buffer was made with.
    for (QLineEdit* field : {foraging_repeats_tb, foraging_max_time_points_tb}) {
        field->setEnabled(!buffer_open);
        set_line_edit_colour(field, buffer_open ? pale_pink : pale_green);
    }
}

// -------------------------------------------------------------- export

void Form1::leave_top_most() {
    if (!top_most_) return;
    top_most_ = false;
    const bool was_visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (was_visible) show();
}

void Form1::foraging_export_button_Click() {
    // The cycles and repeats fields are read as the export always has; the
    // records keep the geometry the buffer was created with.
    const pellanor::FieldTexts texts = field_texts();
    (void)pellanor::read_integer(texts, pellanor::field("foraging_max_time_points_tb"), culture_);
    (void)pellanor::read_integer(texts, pellanor::field("foraging_repeats_tb"), culture_);
    const std::int32_t suffix = pellanor::read_integer(texts, pellanor::field("split_suffix_tb"), culture_);
    split_suffix_tb->setText(qt(pellanor::format_integer(suffix, culture_)));
    // An empty working directory is the folder the program was started in.
    const std::string path =
        pellanor::export_path(utf8(textBox3->text()), utf8(textBox1->text()), suffix, utf8(start_folder_));

    if (pellanor::export_target_exists(path)) {
        leave_top_most();
        QMessageBox question(QMessageBox::Question, "Overwrite?", "Overwrite existing file? " + qt(path),
                             QMessageBox::Yes | QMessageBox::No);
        question.setTextFormat(Qt::PlainText);
        if (question.exec() != QMessageBox::Yes) return;
    }
    if (const pellanor::Expected<void> written = session.export_file(path, selected_time_unit()); written) {
        // For a few seconds beside the button: where the file went.
        const QPoint beside = foraging_export_button->mapToGlobal(QPoint(foraging_export_button->width() + 4, 0));
        // The path may hold anything: shown as plain text.
        QToolTip::showText(beside, Qt::convertFromPlainText("Exported to " + qt(path), Qt::WhiteSpaceNoWrap),
                           foraging_export_button, QRect(), 5000);
    } else {
        tell(pellanor::export_failure_message(written.error()), this);
    }
    const std::int64_t next =
        std::min<std::int64_t>(std::int64_t{suffix} + 1, std::numeric_limits<std::int32_t>::max());
    split_suffix_tb->setText(qt(pellanor::format_integer(next, culture_)));
}
