// The results buffer's handlers ("Create buffer", "Add to buffer", "Clear
// buffer") and the export ("Export results").
#include <algorithm>
#include <cstdint>
#include <limits>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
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
