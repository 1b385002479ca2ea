// Making one control of the main window with its look: text fields,
// labels (their texts from the field table), buttons and check boxes, and
// a button's back colour that keeps its look.
#include <stdexcept>
#include <string>
#include <string_view>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/colours.h"
#include "app/form1.h"
#include "sim/fields.h"

namespace {

using namespace pellanor::colours;

// How a push button draws itself; kept on the button so that a change of
// its back colour keeps the look.
enum ButtonLook { standard_look = 0, flat_look = 1, flat_hover_look = 2 };
const char* const look_property = "pellanor_look";

QString rgb(QColor c) { return QString("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

}  // namespace

void set_back_colour(QPushButton* button, QColor colour) {
    const int look = button->property(look_property).toInt();
    if (look == standard_look) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, colour);
        button->setPalette(palette);
        return;
    }
    // The focus shows as a thicker, dark blue border in the same outer size.
    QString sheet = QString("QPushButton { background-color: %1; border: 1px solid rgb(0, 0, 0);"
                            " padding: 3px 8px; }"
                            " QPushButton:focus { border: 2px solid rgb(0, 0, 160); padding: 2px 7px; }"
                            " QPushButton:disabled { color: rgb(110, 110, 110); }")
                        .arg(rgb(colour));
    if (look == flat_hover_look)
        sheet += QString(" QPushButton:hover:enabled { background-color: %1; }").arg(rgb(aqua));
    button->setStyleSheet(sheet);
}

QLineEdit* Form1::add_field(const char* name, const pellanor::FieldTexts& defaults, QColor back,
                            bool centred, bool read_only) {
    const std::string* text = pellanor::field_text(defaults, name);
    if (text == nullptr) throw std::runtime_error(std::string("No default text for the field ") + name);
    auto* field = new QLineEdit(QString::fromStdString(*text), this);
    field->setObjectName(name);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, back);
    field->setPalette(palette);
    field->setAlignment(centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    field->setReadOnly(read_only);
    // A locked field keeps dark, readable text on its locked colour.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(40, 40, 40));
    field->setPalette(palette);
    // Its note shows while another window (the plot) is active.
    field->setAttribute(Qt::WA_AlwaysShowToolTips);
    // A frame for a text that did not read stays until the text changes.
    connect(field, &QLineEdit::textChanged, field, [field] { set_fallback_note(field, QString()); });
    fields_.push_back(field);
    return field;
}

QLabel* Form1::add_label(const char* name) {
    const std::string_view text = pellanor::window_label(name);
    auto* label = new QLabel(QString::fromUtf8(text.data(), static_cast<int>(text.size())), this);
    label->setObjectName(name);
    return label;
}

QPushButton* Form1::add_button(const char* name, const char* text, QColor back, bool flat,
                               bool hover) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(name);
    button->setProperty(look_property, !flat ? standard_look : hover ? flat_hover_look : flat_look);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(true);  // Enter presses the focused button, as Space does
    set_back_colour(button, back);
    return button;
}

QCheckBox* Form1::add_check_box(const char* name, const char* text, bool checked) {
    auto* box = new QCheckBox(QString::fromUtf8(text), this);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

