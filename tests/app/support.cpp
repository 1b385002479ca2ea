/*
 * Sends real key and mouse events to the window and reads back what it paints and stores. A modal
 * box blocks the code that opened it, so a timer polls from inside the box's own event loop,
 * records what it shows and closes it; the test collects the records afterwards with take().
 * FormTest gives each test a new window with a fixed seed and ends by checking that no prepared
 * answer was left unused.
 */
#include "support.h"

#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "app/window_placement.h"

namespace apptest {

ModalResponder::ModalResponder() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalResponder::~ModalResponder() { timer_.stop(); }

// Swapping empties the record, so each call reports only newer boxes; a call whose result is
// ignored discards them.
std::vector<ShownBox> ModalResponder::take() {
    std::vector<ShownBox> shown;
    shown.swap(boxes);
    return shown;
}

void ModalResponder::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (!box->isVisible()) return;
        // Recorded before it is answered, because the box may be destroyed once its event loop
        // ends.
        boxes.push_back({box->text(), box->windowTitle(), box->icon(), box->standardButtons(),
                         box->parentWidget() != nullptr, box->textFormat()});
        QMessageBox::StandardButton answer = box->standardButtons() & QMessageBox::Ok
                                                 ? QMessageBox::Ok
                                                 : QMessageBox::No;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        // A queued answer may name a button the box does not have; done() then closes it with that
        // result, so the test does not hang.
        if (QAbstractButton* button = box->button(answer))
            button->click();
        else
            box->done(answer);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (!dialog->isVisible()) return;
        ++folder_dialogs;
        if (folder.isEmpty()) {
            dialog->reject();
        } else {
            dialog->setDirectory(folder);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object, and directly so that it finishes within this tick.
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        }
    }
}

void type_into(QLineEdit* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f) {
            QTest::keyClick(field, c.toLatin1());
        } else {
            // A character without a key of its own, as an input method sends it.
            const int n = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
            // A surrogate pair goes out as one event of two code units, so the second half is
            // skipped here; sent apart, the halves would be no valid character.
            i += n - 1;
        }
    }
    // Characters that have no key (control characters) go in as a paste.
    if (field->text() != text) field->setText(text);
}

void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

QColor painted_at(QWidget* widget, int x, int y) {
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // The grabbed image is in device pixels: at a ratio of 2, the point (3, 3) is pixel (6, 6).
    return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
}

QColor painted(QWidget* widget) { return painted_at(widget, widget->width() - 5, widget->height() / 2); }

QWidget* plot_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Foraging" && w->isVisible()) return w;
    return nullptr;
}

void expect_plot_window_in_place(QWidget* plot) {
    const QPoint corner(20, 80);
    const QMargins frame = pellanor::frame_margins(*plot);
    const QRect area = pellanor::available_area(corner);
    // The expected place comes from the program's own placement functions, so the check holds on
    // screens too small for 1900 × 800.
    EXPECT_EQ(plot->geometry(), pellanor::plot_client_rect(QSize(1900, 800), corner, frame, area));
    EXPECT_TRUE(area.contains(plot->frameGeometry()));
    // No tool bar or status bar: the one visible child is the image view,
    // and it covers the client area.
    int children = 0;
    for (QWidget* child : plot->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) continue;
        ++children;
        EXPECT_EQ(child->geometry(), plot->rect()) << utf8(child->objectName());
    }
    EXPECT_EQ(children, 1);
}

QCheckBox* unit_box(Form1& form, char unit) {
    return unit == 's' ? form.forage_by_s_cb : unit == 'm' ? form.forage_by_m_cb : form.forage_by_h_cb;
}

void expect_unit_shown(Form1& form, char unit) {
    for (char other : {'s', 'm', 'h'})
        EXPECT_EQ(unit_box(form, other)->isChecked(), other == unit) << other;
    const QString u(QChar::fromLatin1(unit));
    EXPECT_EQ(form.label657->text(), "The costs of foraging, J/" + u);
    EXPECT_EQ(form.label659->text(), "The costs of not foraging, J/" + u);
    EXPECT_EQ(form.time_to_reach_foraging_label->text(), "Time to reach foraging area, " + u);
    EXPECT_EQ(form.time_to_ingest_label->text(), "Time to ingest, " + u + " ( integer value only )");
}

int exec_until_quit() {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The code 99 tells a loop that had to be stopped from one that ended by itself.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(30000);
    return QApplication::exec();
}

void FormTest::SetUp() {
    form = std::make_unique<Form1>();
    form->fix_seed_for_testing(20240611u);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

void FormTest::TearDown() {
    // The window goes while the responder is still alive, so a box opened on the way out would be
    // answered.
    form.reset();
    EXPECT_TRUE(modal.answers.empty()) << "answers left over";
}

void FormTest::use_small_run(int cycles, int repeats) {
    // Call this while hours is not the chosen unit: a click on the checked box goes back to
    // seconds.
    click(form->forage_by_h_cb);
    type_into(form->foraging_max_time_points_tb, QString::number(cycles));
    type_into(form->foraging_repeats_tb, QString::number(repeats));
}

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<double> buffer_values(const pellanor::ResultsBuffer& buffer) {
    if (!buffer.exists) return {};
    // Widened before multiplying, so that a large buffer does not overflow a narrower type.
    const std::size_t n = static_cast<std::size_t>(buffer.record_size()) * buffer.N;
    return std::vector<double>(buffer.values.get(), buffer.values.get() + n);
}

}  // namespace apptest
