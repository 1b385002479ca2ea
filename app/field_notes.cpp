// Framing a field whose text did not read, with the note that tells the
// value used, and taking frame and note away again.
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "app/colours.h"
#include "app/form1.h"
#include "app/ui_support.h"

namespace {

using namespace pellanor::colours;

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

}  // namespace

namespace pellanor::ui {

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

void set_button_state(QPushButton* button, bool enabled, QColor colour) {
    button->setEnabled(enabled);
    set_back_colour(button, colour);
}


}  // namespace pellanor::ui

using pellanor::ui::qt;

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

void Form1::show_fallbacks(const std::vector<pellanor::FieldFallback>& fallbacks) {
    for (QLineEdit* field : fields_) {
        QString note;
        for (const pellanor::FieldFallback& fallback : fallbacks)
            if (field->objectName() == QLatin1String(fallback.control.data(), static_cast<int>(fallback.control.size())))
                note = qt(fallback.note);
        set_fallback_note(field, note);
    }
}

