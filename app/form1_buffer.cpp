// The results buffer's handlers ("Create buffer", "Add to buffer", "Clear
// buffer") and the export ("Export results").
#include <algorithm>
#include <cstdint>
#include <limits>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTextDocument>
#include <QToolTip>

#include "app/colours.h"
#include "app/form1.h"
#include "app/ui_support.h"
#include "results/export.h"
#include "sim/fields.h"
#include "sim/numbers.h"
#include "sim/run.h"

using namespace pellanor::colours;
using pellanor::ui::qt;
using pellanor::ui::set_button_state;
using pellanor::ui::set_line_edit_colour;
using pellanor::ui::utf8;

bool Form1::may_discard_records() {
    const std::int32_t unexported = foraging_buffer_counter - exported_records_;
    if (unexported <= 0) return true;
    const QString text = unexported == 1
                             ? QString("The results buffer holds 1 record that has not been exported. Discard it?")
                             : QString("The results buffer holds %1 records that have not been exported. Discard them?")
                                   .arg(unexported);
    QMessageBox question(QMessageBox::Question, "The Pellanor", text, QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    question.setTextFormat(Qt::PlainText);
    return question.exec() == QMessageBox::Yes;
}

void Form1::foraging_create_buffer_Click() {
    if (!may_discard_records()) return;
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
    const bool had_results = session.has_results();
    const pellanor::StoreResult result = session.add_to_buffer(field_texts(), culture_);
    if (result.stored)
        foraging_store_counter_tb->setText(qt(pellanor::format_integer(foraging_buffer_counter, culture_)));
    set_back_colour(foraging_store_button, result.full ? gold : lime);
    if (!result.stored)
        show_beside(foraging_store_button,
                    !had_results ? "Nothing stored: the last run did not finish. Run again, then add it."
                    : result.full ? "Nothing stored: the buffer is full."
                                  : "Nothing stored.");
}

void Form1::foraging_clear_buffer_button_Click() {
    if (!may_discard_records()) return;
    reset_buffer_controls(false);
}

void Form1::show_beside(QWidget* widget, const QString& text) {
    // For a few seconds right of the widget; the text may hold anything
    // the user typed, so it is shown as plain text.
    const QPoint beside = widget->mapToGlobal(QPoint(widget->width() + 4, 0));
    QToolTip::showText(beside, Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap), widget, QRect(), 5000);
}

// A new buffer opens storing and export and locks the repeats field;
// clearing undoes both. Either way the counter starts again at 0.
void Form1::reset_buffer_controls(bool buffer_open) {
    set_button_state(foraging_store_button, buffer_open, buffer_open ? lime : gold);
    set_button_state(foraging_export_button, buffer_open, buffer_open ? lime : gold);
    session.clear_buffer();
    exported_records_ = 0;
    foraging_store_counter_tb->setText("0");
    // Records keep the runs and cycles the buffer was made with.
    for (QLineEdit* field : {foraging_repeats_tb, foraging_max_time_points_tb}) {
        field->setEnabled(!buffer_open);
        set_line_edit_colour(field, buffer_open ? pale_pink : pale_green);
    }
}

// -------------------------------------------------------------- export

void Form1::leave_top_most() { set_top_most(false); }
void Form1::return_to_top_most() { set_top_most(true); }

void Form1::set_top_most(bool on) {
    if (top_most_ == on) return;
    top_most_ = on;
    const bool was_visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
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
        // The question has no owner: the main window steps back from the
        // top while it is asked, and comes back once it is answered.
        leave_top_most();
        QMessageBox question(QMessageBox::Question, "Overwrite?", "Overwrite existing file? " + qt(path),
                             QMessageBox::Yes | QMessageBox::No);
        question.setTextFormat(Qt::PlainText);
        const int answer = question.exec();
        return_to_top_most();
        if (answer != QMessageBox::Yes) return;
    }
    const Form1::PellanorExport set{selected_time_unit(), foraging_line_thickness_slider->value(), PELLANOR_VERSION};
    if (const pellanor::Expected<void> written = session.export_file_set(path, set, culture_); written) {
        exported_records_ = foraging_buffer_counter;
        show_beside(foraging_export_button, "Exported to " + qt(path));
    } else {
        tell(pellanor::export_failure_message(written.error()), this);
    }
    const std::int64_t next =
        std::min<std::int64_t>(std::int64_t{suffix} + 1, std::numeric_limits<std::int32_t>::max());
    split_suffix_tb->setText(qt(pellanor::format_integer(next, culture_)));
}
