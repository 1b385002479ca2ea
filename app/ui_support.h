// Small pieces the main window's files share: text conversion between Qt
// and the core, button and field colours, and a flag cleared on leaving.
#pragma once

#include <string>

#include <QColor>
#include <QString>

class QLineEdit;
class QPushButton;

namespace pellanor::ui {

// The name of the plot window.
inline const char* const plot_window = "Foraging";

inline std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }
inline QString qt(const std::string& text) { return QString::fromStdString(text); }

// Enables or disables a button and gives it its back colour.
void set_button_state(QPushButton* button, bool enabled, QColor colour);
// Gives a text field its back colour; a framed field keeps its frame.
void set_line_edit_colour(QLineEdit* field, QColor colour);

// Runs the rest of the scope and then clears the flag, however it ends.
struct ClearOnExit {
    bool& flag;
    ~ClearOnExit() { flag = false; }
};

}  // namespace pellanor::ui
