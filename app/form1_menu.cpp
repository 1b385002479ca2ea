// The menu bar: File (open and save parameters, save the plot as PNG,
// quit) and Help (about), and Ctrl+S in the plot window.
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/form1.h"
#include "app/ui_support.h"
#include "plot/png_file.h"
#include "results/file_set.h"
#include "results/pending_file.h"
#include "session/batch_texts.h"
#include "session/parameter_file.h"
#include "sim/numbers.h"

using pellanor::ui::qt;
using pellanor::ui::utf8;

// Needs the layout made by InitializeComponent: before that, layout() is null and the last line
// would fail.
void Form1::build_menu_bar() {
    // The bar sits above the controls: the window grows by its height and
    // nothing else moves.
    auto* bar = new QMenuBar(this);
    bar->setObjectName("menu_bar");
    QMenu* file = bar->addMenu("&File");
    // The text serves twice, as the menu entry and as the action name given to guarded. Only its
    // pointer is captured and it is read at each click, so it must be a string literal. The menu
    // owns the action.
    const auto add = [this](QMenu* menu, const char* text, void (Form1::*handler)()) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, [this, text, handler] {
            guarded(text, [this, handler] { (this->*handler)(); });
        });
        return action;
    };
    add(file, "Open parameters\u2026", &Form1::open_parameters_Click);
    add(file, "Save parameters\u2026", &Form1::save_parameters_Click);
    add(file, "Save plot as PNG\u2026", &Form1::save_plot_Click);
    file->addSeparator();
    add(file, "Quit", &Form1::quit_Click);
    QMenu* help = bar->addMenu("&Help");
    add(help, "About The Pellanor", &Form1::about_Click);
    // A layout's menu bar lies outside its margins and spacing, so the bar needs no row of its own
    // in the root layout.
    layout()->setMenuBar(bar);
}

// Reports failure through its result and shows nothing itself; the click handler does the telling.
// A seed text that parse_seed does not accept is passed on as no seed, just like an empty field.
pellanor::Expected<void> Form1::save_parameters(const std::string& path) {
    // In the batch tool's notation, so that --params reads the same values.
    const pellanor::FieldTexts texts = pellanor::batch_texts(field_texts(), culture_);
    return pellanor::write_parameter_file(
        path, pellanor::parameter_set(texts, foraging_line_thickness_slider->value(),
                                      pellanor::parse_seed(utf8(seed_tb->text()))));
}

// The file is read completely before the first control is touched, so a failed read leaves the
// form as it was. The values pass from the invariant notation to the form's culture: a 0.5 in the
// file appears as 0,5 where the comma is the decimal sign.
pellanor::Expected<void> Form1::open_parameters(const std::string& path) {
    const pellanor::Expected<pellanor::ParameterSet> set = pellanor::read_parameter_file(path);
    if (!set) return set.error();  // nothing changes
    pellanor::FieldTexts texts;
    pellanor::apply_parameter_set(*set, texts);
    texts = pellanor::texts_in_culture(texts, pellanor::invariant_culture(), culture_);
    // Goes through the names found in the file, so a field the file does not mention keeps its
    // text. Controls are found by object name, which ties those names to the file format: a
    // renamed control would be skipped silently.
    for (const auto& [name, text] : set->fields)
        if (auto* field = findChild<QLineEdit*>(qt(name))) field->setText(qt(*pellanor::field_text(texts, name)));
    QCheckBox* box = set->unit == pellanor::TimeUnit::seconds   ? forage_by_s_cb
                     : set->unit == pellanor::TimeUnit::minutes ? forage_by_m_cb
                                                                : forage_by_h_cb;
    // If the box was not checked yet, this runs its toggled handler, as a click would.
    box->setChecked(true);
    foraging_line_thickness_slider->setValue(set->thickness);
    // Tests whether a seed is present, not its value: a stored 0 is shown as "0", while a missing
    // seed empties the field, so that the next run takes a fresh one.
    seed_tb->setText(set->seed ? QString::number(*set->seed) : QString());
    return {};
}

// An image alone is not enough, because prepare_foraging_window makes a new one before there is
// any result. The enabled buffer button tells that a plot was finished.
pellanor::Expected<void> Form1::save_plot_png(const std::string& path) {
    if (trace_image.empty() || !foraging_create_buffer->isEnabled())
        return pellanor::Error{"there is no plot to save yet: make a run first", path, "", 0};
    bool encoded = false;
    // The PNG goes through the sink into a pending file. Writing and encoding can fail separately:
    // the first shows in the returned result, the second in the flag set inside the callback, so
    // both are tested before the commit.
    pellanor::Expected<pellanor::PendingFile> file =
        pellanor::write_pending_file(path, [&](const pellanor::ByteSink& sink) {
            encoded = pellanor::encode_png(trace_image, sink);
        });
    if (!file) return file.error();
    if (!encoded) {
        pellanor::discard_pending_file(*file);
        return pellanor::Error{"cannot encode the plot as PNG", path, "", 0};
    }
    // commit_file_set works on a list, here with a single file. The pending file is moved into it,
    // so file must not be used after this.
    std::vector<pellanor::PendingFile> files{std::move(*file)};
    return pellanor::commit_file_set(files);
}

namespace {

// An empty path stays empty. Otherwise "plot" becomes "plot.png" and "plot.png" is left alone; the
// comparison is case-sensitive, so "plot.PNG" becomes "plot.PNG.png".
std::string with_ending(std::string path, const char* ending) {
    if (!path.empty() && !path.ends_with(ending)) path += ending;
    return path;
}

}  // namespace

void Form1::open_parameters_Click() {
    const QString path = QFileDialog::getOpenFileName(this, "Open parameters", QString(),
                                                      "Parameter files (*.json);;All files (*)");
    // Called before the test for an empty path, so that it also happens when the user cancels the
    // dialog.
    return_to_top_most();
    if (path.isEmpty()) return;
    if (const auto opened = open_parameters(utf8(path)); !opened) tell(opened.error().message(), this);
}

void Form1::save_parameters_Click() {
    const QString path = QFileDialog::getSaveFileName(this, "Save parameters", QString(),
                                                      "Parameter files (*.json);;All files (*)");
    return_to_top_most();
    if (path.isEmpty()) return;
    if (const auto saved = save_parameters(with_ending(utf8(path), ".json")); !saved)
        tell(saved.error().message(), this);
}

// Also reached by Ctrl+S in the plot window. The test comes first so that nobody is asked for a
// file name in vain; save_plot_png repeats it, since events are processed while the dialog is
// open.
void Form1::save_plot_Click() {
    if (trace_image.empty() || !foraging_create_buffer->isEnabled()) {
        tell("There is no plot to save yet: make a run first.", this);
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, "Save plot as PNG", QString(), "PNG images (*.png)");
    return_to_top_most();
    if (path.isEmpty()) return;
    if (const auto saved = save_plot_png(with_ending(utf8(path), ".png")); !saved) tell(saved.error().message(), this);
}

void Form1::quit_Click() { close(); }

void Form1::about_Click() {
    // exec() returns when the box is closed, so the box can live on the stack.
    QMessageBox box(QMessageBox::Information, "About The Pellanor",
                    "The Pellanor " PELLANOR_VERSION "\n\n"
                    "A simulator of the energy budget of a foraging parent animal that must also feed its young.\n\n"
                    "Licence: MIT (see LICENSE).\n"
                    "How to cite: see CITATION.cff beside the program's documents.\n"
                    "The model is described in docs/model.md, every parameter in docs/parameters.md.",
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
