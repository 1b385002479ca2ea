// Driving the real main window: typing, clicking, reading painted
// colours, and answering the message boxes and dialogs it opens.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/form1.h"

namespace apptest {

// What a message box showed.
struct ShownBox {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool owned = false;  // has a parent widget
    Qt::TextFormat format = Qt::AutoText;
};

// Answers every modal message box and folder dialog as soon as it shows,
// from a timer that keeps firing inside their event loops.
class ModalResponder {
public:
    ModalResponder();
    ~ModalResponder();

    // Answers for the next message boxes, in order; a box without a queued
    // answer gets OK (or No when it has no OK).
    std::deque<QMessageBox::StandardButton> answers;
    // The folder the next folder dialog picks; empty cancels it.
    QString folder;

    std::vector<ShownBox> boxes;
    int folder_dialogs = 0;

    // The boxes shown since the last call.
    std::vector<ShownBox> take();

private:
    void poll();
    QTimer timer_;
};

// Replaces the text of a field the way a user does: select all, type.
void type_into(QLineEdit* field, const QString& text);
void click(QAbstractButton* button);

// The colour a widget paints at a point (default: a little inside the
// right edge, half way down, where no centred text reaches).
QColor painted(QWidget* widget);
QColor painted_at(QWidget* widget, int x, int y);

// The HighGUI plot window, or nullptr while there is none.
QWidget* plot_window();
// Expects the plot window where a run puts it: its frame at (20, 80) and
// its client area 1900 × 800, moved and shrunk as far as the screen's
// available area needs; and the image area the whole client area.
void expect_plot_window_in_place(QWidget* plot);

// The time-unit box of 's', 'm' or 'h'.
QCheckBox* unit_box(Form1& form, char unit);
// Expects that box checked alone and the four unit labels in its unit.
void expect_unit_shown(Form1& form, char unit);

// Runs the event loop as main does, until the program is asked to end;
// gives the loop's exit code (99 when it did not end within 30 s).
int exec_until_quit();

// A main window with a fixed seed, shown offscreen.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Small, quick run settings: hours, few cycles and repeats.
    void use_small_run(int cycles = 2, int repeats = 3);

    std::unique_ptr<Form1> form;
    ModalResponder modal;
};

std::string utf8(const QString& text);

// The bytes of a file (empty when it cannot be read).
std::string read_file(const std::string& path);
// Every value of a results buffer (empty before it exists).
std::vector<double> buffer_values(const pellanor::ResultsBuffer& buffer);

}  // namespace apptest
