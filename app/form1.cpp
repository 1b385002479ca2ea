// The main window's life: construction, closing, the placement of both
// windows, the field texts as the core reads them, message boxes, guarded
// handlers, and the small handlers ("Red for second", "Clear", "Set
// working directory").
#include "app/form1.h"

#include <exception>
#include <iostream>
#include <new>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/colours.h"
#include "app/locale_culture.h"
#include "app/ui_support.h"
#include "sim/fields.h"

using namespace pellanor::colours;
using pellanor::ui::qt;
using pellanor::ui::utf8;

Form1::Form1() : Form1(QLocale::system()) {}

Form1::Form1(const QLocale& locale)
    : culture_(pellanor::culture_from_locale(locale)), start_folder_(QDir::currentPath()) {
    plot_drawer_ = [](cv::Mat& image, const pellanor::PlotInput& in, const std::string& top,
                      const std::string& bottom, const pellanor::Culture& culture,
                      const std::function<void()>& update_summary, const pellanor::DrawingStop& stop) {
        return pellanor::draw_foraging_plot(image, in, top, bottom, culture, update_summary, 0, stop);
    };
    try {
        InitializeComponent();
        build_menu_bar();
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
    // Tooltips (the notes of framed fields) show while the plot window is
    // the active one.
    setAttribute(Qt::WA_AlwaysShowToolTips);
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
    // Records that were never exported are not lost without a question.
    if (!closed_ && !may_discard_records()) {
        event->ignore();
        return;
    }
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
    // Closing the plot window while the repeats are simulated or the plot
    // is drawn cancels the run.
    if (type == QEvent::Close && cancellable_ && watched == plot_widget_) cancel_requested_ = true;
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

void Form1::forage_second_set_button_Click() {
    if (forage_colour_set == 1) {
        forage_colour_set = 2;
        set_back_colour(forage_second_set_button, red);
    } else {
        forage_colour_set = 1;
        set_back_colour(forage_second_set_button, lime);
    }
}

// ---------------------------------------------------- daily food, folder

void Form1::foraging_clear_15days_button_Click() {
    for (QLineEdit* field : foraging_day_tb) field->setText("0");
}

void Form1::button1_Click() {
    const QString folder = QFileDialog::getExistingDirectory(this);
    if (!folder.isEmpty()) textBox3->setText(QDir::toNativeSeparators(folder));
}

