// Building the controls of the main window, their defaults, looks and
// places, and wiring their handlers.
#include <algorithm>
#include <stdexcept>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/colours.h"
#include "app/form1.h"
#include "app/ui_support.h"
#include "sim/fields.h"

namespace {

using namespace pellanor::colours;

// Changes the size alone: the font is copied from the widget, so its family and weight stay as
// they were. Call it before set_width_chars on the same widget, because that function measures the
// font the widget has at that moment.
void set_font_size(QWidget* widget, double points) {
    QFont font = widget->font();
    font.setPointSizeF(points);
    widget->setFont(font);
}

// The grid has no parent yet. It gets its owner when addLayout puts it into another layout, and
// with zero margins the distance between blocks is left to the spacing of that outer layout.
QGridLayout* new_grid() {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    return grid;
}

// Widths of the text fields, in average character widths of their font.
constexpr int parameter_field_chars = 9;
constexpr int day_field_chars = 6;
constexpr int small_field_chars = 7;
constexpr int seed_field_chars = 11;  // up to 4294967295, with room to spare

// Fixes the width from the widget's current font, plus 12 pixels for frame and padding: with an
// average character width of 7, a field of 9 characters becomes 7 * 9 + 12 = 75 pixels wide. A
// later change of font does not adjust it.
void set_width_chars(QWidget* widget, int chars) {
    widget->setFixedWidth(QFontMetrics(widget->font()).averageCharWidth() * chars + 12);
}

}  // namespace

// Works block by block: create the controls, fix their widths, put them into a grid, then nest the
// grids under one root layout. The handlers are connected at the very end. It has to run before
// build_menu_bar, which hangs the menu bar on the layout made here.
void Form1::InitializeComponent() {
    // Number defaults in the notation the fields are read in.
    const pellanor::FieldTexts defaults(culture_);
    setObjectName("Form1");
    setWindowTitle("The Pellanor");
    QPalette window_palette = palette();
    window_palette.setColor(QPalette::Window, white);
    setPalette(window_palette);
    setAutoFillBackground(true);

    // Passing the form makes this its layout, the one layout() returns later. Widgets in layouts
    // nested under it are managed as children of the form.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 6, 8, 6);
    root->setSpacing(6);

    // File row, across the whole width.
    textBox1 = add_field("textBox1", defaults, white, false);
    textBox3 = add_field("textBox3", defaults, white, false);
    button1 = add_button("button1", "Set working directory", lime, true, false);
    label1 = add_label("label1");
    // The colour comes from the application's palette, not from the form's own: the form's Window
    // role was set to white above, so palette() would give white here.
    split_suffix_tb = add_field("split_suffix_tb", defaults,
                                QApplication::palette().color(QPalette::Window), true, true);
    // The casts give the list a single element type; a braced list of mixed pointer types would
    // not compile. The fonts are set here, ahead of the widths below, which depend on them.
    for (QWidget* w : {static_cast<QWidget*>(textBox1), static_cast<QWidget*>(textBox3),
                       static_cast<QWidget*>(label1), static_cast<QWidget*>(split_suffix_tb)})
        set_font_size(w, 12);
    set_font_size(button1, 8.25);
    set_width_chars(textBox1, 14);
    // A minimum instead of a fixed width: with its stretch of 1 in the row below, this field takes
    // up the extra width when the window grows, while its neighbours keep theirs.
    textBox3->setMinimumWidth(QFontMetrics(textBox3->font()).averageCharWidth() * 50);
    set_width_chars(split_suffix_tb, 6);
    auto* file_row = new QHBoxLayout;
    file_row->setSpacing(6);
    file_row->addWidget(textBox1);
    file_row->addWidget(textBox3, 1);
    file_row->addWidget(button1);
    file_row->addSpacing(10);
    file_row->addWidget(label1);
    file_row->addWidget(split_suffix_tb);
    root->addLayout(file_row);

    // Model parameters: a column of labels, then "Food 1" and "Food 2".
    label1086 = add_label("label1086");
    // Seconds is the unit at the start. Setting the boxes here runs no handler, since the toggled
    // signals are connected at the end of the method.
    forage_by_s_cb = add_check_box("forage_by_s_cb", "Sec's", true);
    forage_by_m_cb = add_check_box("forage_by_m_cb", "Min's", false);
    forage_by_h_cb = add_check_box("forage_by_h_cb", "Hour's", false);
    label996 = add_label("label996");
    label997 = add_label("label997");
    label656 = add_label("label656");
    foraging_food_energy_value_J_tb = add_field("foraging_food_energy_value_J_tb", defaults, pale_green);
    foraging_food_energy_value2_J_tb = add_field("foraging_food_energy_value2_J_tb", defaults, pale_green);
    time_to_ingest_label = add_label("time_to_ingest_label");
    time_to_ingest_tb = add_field("time_to_ingest_tb", defaults, pale_green);
    time_to_ingest2_tb = add_field("time_to_ingest2_tb", defaults, pale_green);
    time_to_reach_foraging_label = add_label("time_to_reach_foraging_label");
    time_to_reach_foraging_tb = add_field("time_to_reach_foraging_tb", defaults, pale_green);
    sigmoid_constant_label = add_label("sigmoid_constant_label");
    sigmoid_constant_tb = add_field("sigmoid_constant_tb", defaults, pale_green);
    label657 = add_label("label657");
    foraging_costs_of_foraging_value_Js_tb =
        add_field("foraging_costs_of_foraging_value_Js_tb", defaults, pale_green);
    label658 = add_label("label658");
    foraging_overall_costs_not_foraging_value_J_tb =
        add_field("foraging_overall_costs_not_foraging_value_J_tb", defaults, pale_green);
    label659 = add_label("label659");
    foraging_costs_not_foraging_value_Js_tb =
        add_field("foraging_costs_not_foraging_value_Js_tb", defaults, pale_green);
    label663 = add_label("label663");
    foraging_catch_probability_tb = add_field("foraging_catch_probability_tb", defaults, pale_green);
    foraging_catch_probability2_tb = add_field("foraging_catch_probability2_tb", defaults, pale_green);
    label1090 = add_label("label1090");
    foraging_upper_energy_limit_J_tb = add_field("foraging_upper_energy_limit_J_tb", defaults, pale_green);
    label5 = add_label("label5");
    hours_foraging_tb = add_field("hours_foraging_tb", defaults, pale_green);
    label6 = add_label("label6");
    hours_not_foraging_tb = add_field("hours_not_foraging_tb", defaults, pale_green);

    // The unit labels keep the width of their widest unit text, so a change
    // of unit never moves the fields beside them.
    const pellanor::TimeUnit units[] = {pellanor::TimeUnit::seconds, pellanor::TimeUnit::minutes,
                                        pellanor::TimeUnit::hours};
    // One width serves all four labels: the maximum over three units times four texts, twelve
    // measurements in all. A new unit has to be added to the array above to be counted, and a new
    // label with a changing unit to both lists of four.
    const QFontMetrics metrics(font());
    int unit_label_width = 0;
    for (pellanor::TimeUnit unit : units) {
        const pellanor::UnitLabels texts = pellanor::unit_labels(unit);
        for (const std::string* text : {&texts.label657, &texts.label659,
                                        &texts.time_to_reach_foraging_label, &texts.time_to_ingest_label})
            unit_label_width =
                std::max(unit_label_width, metrics.horizontalAdvance(QString::fromStdString(*text)));
    }
    // A minimum, so that a label can still grow if its text turns out wider; the 2 pixels are
    // slack for rounding.
    for (QLabel* label : {label657, label659, time_to_reach_foraging_label, time_to_ingest_label})
        label->setMinimumWidth(unit_label_width + 2);

    auto* model = new_grid();
    auto* unit_row = new QHBoxLayout;
    unit_row->setSpacing(6);
    unit_row->addWidget(label1086);
    unit_row->addWidget(forage_by_s_cb);
    unit_row->addWidget(forage_by_m_cb);
    unit_row->addWidget(forage_by_h_cb);
    unit_row->addStretch(1);
    // Row 0 is shared by the unit boxes and the two column headings, which is why the parameter
    // rows start at 1.
    model->addLayout(unit_row, 0, 0);
    model->addWidget(label996, 0, 1, Qt::AlignHCenter);
    model->addWidget(label997, 0, 2, Qt::AlignHCenter);
    // One entry for each parameter row, in the order shown on the screen. A null food2 marks a
    // parameter with a single value for both foods, and its cell in column 2 stays empty. To move
    // a parameter, move its entry; the row numbers follow.
    const struct {
        QLabel* label;
        QLineEdit* food1;
        QLineEdit* food2;
    } model_rows[] = {
        {label656, foraging_food_energy_value_J_tb, foraging_food_energy_value2_J_tb},
        {time_to_ingest_label, time_to_ingest_tb, time_to_ingest2_tb},
        {time_to_reach_foraging_label, time_to_reach_foraging_tb, nullptr},
        {sigmoid_constant_label, sigmoid_constant_tb, nullptr},
        {label657, foraging_costs_of_foraging_value_Js_tb, nullptr},
        {label658, foraging_overall_costs_not_foraging_value_J_tb, nullptr},
        {label659, foraging_costs_not_foraging_value_Js_tb, nullptr},
        {label663, foraging_catch_probability_tb, foraging_catch_probability2_tb},
        {label1090, foraging_upper_energy_limit_J_tb, nullptr},
        {label5, hours_foraging_tb, nullptr},
        {label6, hours_not_foraging_tb, nullptr},
    };
    int row = 1;
    // The eleven entries fill rows 1 to 11. food1 is used without a test, so each entry must have
    // it; food2 may be null.
    for (const auto& r : model_rows) {
        model->addWidget(r.label, row, 0);
        set_width_chars(r.food1, parameter_field_chars);
        model->addWidget(r.food1, row, 1);
        if (r.food2 != nullptr) {
            set_width_chars(r.food2, parameter_field_chars);
            model->addWidget(r.food2, row, 2);
        }
        ++row;
    }

    // Daily food of the young: days 1 to 8, then days 9 to 15 from the row of day 1.
    auto* days = new_grid();
    // The array counts from 0, the names and the screen from 1. For d = 0 the field is
    // foraging_day1_tb in row 1, column 1; d = 7 is day 8 in row 8; d = 8 is day 9, back in row 1
    // but in column 2; d = 14 is day 15 in row 7.
    for (int d = 0; d < static_cast<int>(pellanor::days_with_food); ++d) {
        const std::string name = "foraging_day" + std::to_string(d + 1) + "_tb";
        // The name string lives for one pass of the loop, so the pointer from c_str() is good for
        // this call and no longer.
        foraging_day_tb[d] = add_field(name.c_str(), defaults, pale_green);
        set_width_chars(foraging_day_tb[d], day_field_chars);
        if (d < 8)
            days->addWidget(foraging_day_tb[d], d + 1, 1);
        else
            days->addWidget(foraging_day_tb[d], d - 8 + 1, 2);
    }
    label998 = add_label("label998");
    label999 = add_label("label999");
    label1000 = add_label("label1000");
    label1001 = add_label("label1001");
    foraging_clear_15days_button = add_button("foraging_clear_15days_button", "Clear", lime, false);
    // The width can be read before anything is shown, because set_width_chars has already fixed
    // it. This must stay after the loop that creates the fields, and index 14 needs at least 15
    // days.
    foraging_clear_15days_button->setFixedWidth(foraging_day_tb[14]->width());
    // The labels mark the ends of the two columns: rows 1 and 8 on the left are days 1 and 8, rows
    // 1 and 7 on the right are days 9 and 15. Column 2 ends one row earlier, which leaves row 8
    // for the button.
    days->addWidget(label998, 1, 0, Qt::AlignRight);
    days->addWidget(label999, 8, 0, Qt::AlignRight);
    days->addWidget(label1000, 1, 3);
    days->addWidget(label1001, 7, 3);
    days->addWidget(foraging_clear_15days_button, 8, 2);
    // Row 0 holds no widget here. It is given the height of the "Food 1" heading so that day 1
    // starts about level with the first parameter row of the grid beside it.
    days->setRowMinimumHeight(0, label996->sizeHint().height());
    // Row 9 is empty and absorbs any surplus height, which would otherwise be spread between the
    // day fields.
    days->setRowStretch(9, 1);

    // Run.
    label660 = add_label("label660");
    foraging_max_time_points_tb = add_field("foraging_max_time_points_tb", defaults, pale_green);
    label661 = add_label("label661");
    foraging_repeats_tb = add_field("foraging_repeats_tb", defaults, pale_green);
    forage_run_button = add_button("forage_run_button", "Run", lime, true);
    forage_second_set_button = add_button("forage_second_set_button", "Red for second", lime, true);
    set_width_chars(foraging_max_time_points_tb, small_field_chars);
    set_width_chars(foraging_repeats_tb, small_field_chars);
    auto* run = new_grid();
    run->addWidget(label660, 0, 0);
    run->addWidget(foraging_max_time_points_tb, 0, 1);
    run->addWidget(label661, 1, 0);
    run->addWidget(foraging_repeats_tb, 1, 1);
    // The seed: empty for a fresh one at every run, or a whole number that
    // fixes it; beside it the seed the last run used, to copy across.
    seed_label = add_label("seed_label");
    // Made directly instead of through add_field, which works from the number defaults: this field
    // has to start empty, since empty text has a meaning of its own to run_seed.
    seed_tb = new QLineEdit(this);
    seed_tb->setObjectName("seed_tb");
    seed_tb->setAlignment(Qt::AlignCenter);
    pellanor::ui::set_line_edit_colour(seed_tb, pale_green);
    // The tooltip then shows even while the main window is not the active one, as when the plot
    // window has the focus.
    seed_tb->setAttribute(Qt::WA_AlwaysShowToolTips);
    // run_seed leaves a note on this field when its text is not a valid seed, and any change of
    // the text removes it. textChanged also fires for setText, so a seed loaded by open_parameters
    // clears the note as typing does.
    connect(seed_tb, &QLineEdit::textChanged, seed_tb, [this] { set_fallback_note(seed_tb, QString()); });
    last_seed_tb = new QLineEdit(this);
    last_seed_tb->setObjectName("last_seed_tb");
    // Read-only still lets the user select and copy the text. A successful run writes the seed
    // here.
    last_seed_tb->setReadOnly(true);
    last_seed_tb->setAlignment(Qt::AlignCenter);
    pellanor::ui::set_line_edit_colour(last_seed_tb, yellow_green);
    for (QLineEdit* field : {seed_tb, last_seed_tb}) set_width_chars(field, seed_field_chars);
    // Both buttons span the two columns, so they are as wide as a label and its field together.
    run->addWidget(forage_run_button, 2, 0, 1, 2);
    run->addWidget(forage_second_set_button, 3, 0, 1, 2);

    // Results buffer: each field right of its button.
    foraging_create_buffer = add_button("foraging_create_buffer", "Create buffer", gold, true);
    // There is nothing to buffer until a plot has been shown; show_foraging_plot enables this
    // button. The plot saving code also reads the enabled state as the sign that a finished plot
    // exists, so changing when it is enabled changes when a plot can be saved.
    foraging_create_buffer->setEnabled(false);
    foraging_buffer_columns_tb = add_field("foraging_buffer_columns_tb", defaults, pale_green);
    foraging_store_button = add_button("foraging_store_button", "Add to buffer", gold, true);
    foraging_store_button->setEnabled(false);
    foraging_store_counter_tb = add_field("foraging_store_counter_tb", defaults, light_red);
    foraging_export_button = add_button("foraging_export_button", "Export results", gold, true);
    foraging_export_button->setEnabled(false);
    foraging_clear_buffer_button = add_button("foraging_clear_buffer_button", "Clear buffer", lime, true);
    set_width_chars(foraging_buffer_columns_tb, small_field_chars);
    set_width_chars(foraging_store_counter_tb, small_field_chars);
    auto* buffer = new_grid();
    buffer->addWidget(foraging_create_buffer, 0, 0);
    buffer->addWidget(foraging_buffer_columns_tb, 0, 1);
    buffer->addWidget(foraging_store_button, 1, 0);
    buffer->addWidget(foraging_store_counter_tb, 1, 1);
    buffer->addWidget(foraging_export_button, 2, 0);
    buffer->addWidget(foraging_clear_buffer_button, 3, 0);

    // Run summary.
    label1087 = add_label("label1087");
    // Filled through update_foraging_summary while the plot is drawn, and emptied again when a run
    // does not finish.
    foraging_final_mean_tb = add_field("foraging_final_mean_tb", defaults, yellow_green, false, true);
    set_width_chars(foraging_final_mean_tb, 12);
    auto* summary = new_grid();
    summary->addWidget(label1087, 0, 0);
    summary->addWidget(foraging_final_mean_tb, 0, 1);

    // Run outputs.
    label673 = add_label("label673");
    foraging_mean_time_to_equilibrate_energy_tb =
        add_field("foraging_mean_time_to_equilibrate_energy_tb", defaults, light_red, true, true);
    label987 = add_label("label987");
    foraging_mean_time_to_feed_chics_tb =
        add_field("foraging_mean_time_to_feed_chics_tb", defaults, light_red, true, true);
    set_width_chars(foraging_mean_time_to_equilibrate_energy_tb, small_field_chars);
    set_width_chars(foraging_mean_time_to_feed_chics_tb, small_field_chars);
    auto* outputs = new_grid();
    outputs->addWidget(label673, 0, 0);
    outputs->addWidget(foraging_mean_time_to_equilibrate_energy_tb, 0, 1);
    outputs->addWidget(label987, 1, 0);
    outputs->addWidget(foraging_mean_time_to_feed_chics_tb, 1, 1);
    // The seed below the run block, on the row the outputs leave free
    // beside the plot settings, so that no other control moves.
    auto* seed_row = new QHBoxLayout;
    seed_row->setSpacing(4);
    seed_row->addWidget(seed_label);
    seed_row->addWidget(seed_tb);
    seed_row->addWidget(last_seed_tb);
    // The stretch takes the spare width at the end of the row and keeps label and fields together
    // at the left.
    seed_row->addStretch(1);
    // Spanning both columns keeps the long seed row from widening the label column, which would
    // push the two output fields to the right.
    outputs->addLayout(seed_row, 2, 0, 1, 2);

    // Plot settings.
    label989 = add_label("label989");
    foraging_line_thickness_slider = new QSlider(Qt::Horizontal, this);
    foraging_line_thickness_slider->setObjectName("foraging_line_thickness_slider");
    // The range comes before the value because the slider clamps to it. It also bounds what
    // open_parameters sets: a thickness of 25 would end up as 10.
    foraging_line_thickness_slider->setRange(1, 10);
    foraging_line_thickness_slider->setSingleStep(1);
    // With a page step of 1, a click beside the handle or a Page key moves one step, like an arrow
    // key.
    foraging_line_thickness_slider->setPageStep(1);
    foraging_line_thickness_slider->setTickInterval(1);
    foraging_line_thickness_slider->setTickPosition(QSlider::TicksBelow);
    foraging_line_thickness_slider->setValue(1);
    label990 = add_label("label990");
    forage_graph_top_tb = add_field("forage_graph_top_tb", defaults, pale_green);
    label991 = add_label("label991");
    forage_graph_bottom_tb = add_field("forage_graph_bottom_tb", defaults, pale_green);
    set_width_chars(forage_graph_top_tb, small_field_chars);
    set_width_chars(forage_graph_bottom_tb, small_field_chars);
    // Uses the width just fixed for the field, so it must follow set_width_chars.
    foraging_line_thickness_slider->setFixedWidth(forage_graph_top_tb->width() + 40);
    auto* plot = new_grid();
    plot->addWidget(label989, 0, 0);
    plot->addWidget(foraging_line_thickness_slider, 0, 1);
    plot->addWidget(label990, 1, 0);
    // The slider makes this column wider than the field. Without the alignment the field would be
    // centred in its cell, about 20 pixels in from the slider's left edge.
    plot->addWidget(forage_graph_top_tb, 1, 1, Qt::AlignLeft);
    plot->addWidget(label991, 2, 0);
    plot->addWidget(forage_graph_bottom_tb, 2, 1, Qt::AlignLeft);

    // The right part: run, results buffer and run summary in the upper
    // half; run outputs below run and buffer, plot settings below the
    // buffer right of the outputs.
    auto* right = new QGridLayout;
    // Four columns let the two rows divide at different places. Above, the run is in column 0, the
    // buffer in 1 and 2, the summary in 3; below, the outputs take 0 and 1, the plot settings 2
    // and 3. The lower division thus falls beneath the buffer.
    right->setContentsMargins(0, 0, 0, 0);
    right->setHorizontalSpacing(14);
    right->setVerticalSpacing(10);
    right->addLayout(run, 0, 0, Qt::AlignTop);
    right->addLayout(buffer, 0, 1, 1, 2, Qt::AlignTop);
    right->addLayout(summary, 0, 3, Qt::AlignTop);
    right->addLayout(outputs, 1, 0, 1, 2, Qt::AlignTop);
    right->addLayout(plot, 1, 2, 1, 2, Qt::AlignTop | Qt::AlignLeft);
    // Row 2 is empty and takes the surplus height, which keeps both rows of blocks at the top.
    right->setRowStretch(2, 1);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(16);
    middle->addLayout(model);
    middle->addLayout(days);
    // The stretch of 1 gives extra width to the right part; parameters and days stay as narrow as
    // their contents.
    middle->addLayout(right, 1);
    root->addLayout(middle);

    // Bottom row, in the middle.
    verbose_cb = add_check_box("verbose_cb", "Verbose output to console window?", false);
    auto* bottom = new QHBoxLayout;
    // Equal stretches on both sides of the box keep it centred at any window width.
    bottom->addStretch(1);
    bottom->addWidget(verbose_cb);
    bottom->addStretch(1);
    root->addLayout(bottom);

    // Hidden controls: they hold values a run reads and are never shown.
    foraging_autoclear_screen_cb = add_check_box("foraging_autoclear_screen_cb", "Autoclear screen?", true);
    label1002 = add_label("label1002");
    foraging_hours_tb = add_field("foraging_hours_tb", defaults, pale_green);
    for (QWidget* w : {static_cast<QWidget*>(foraging_autoclear_screen_cb),
                       static_cast<QWidget*>(label1002), static_cast<QWidget*>(foraging_hours_tb)})
        w->hide();

    // Handlers, connected now that every control has its initial value.
    // Each runs guarded: no exception reaches the toolkit's event loop.
    const auto on_click = [this](QPushButton* button, const char* action, void (Form1::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, action, handler] { guarded(action, [this, handler] { (this->*handler)(); }); });
    };
    // toggled fires for changes made by code as well as by clicks, so the setChecked calls in
    // open_parameters and apply_reading run these handlers too. Setting a box to the state it
    // already has fires nothing.
    const auto on_toggle = [this](QCheckBox* box, const char* action, void (Form1::*handler)()) {
        connect(box, &QCheckBox::toggled, this,
                [this, action, handler] { guarded(action, [this, handler] { (this->*handler)(); }); });
    };
    on_click(forage_run_button, "Run", &Form1::forage_run_button_Click);
    on_click(forage_second_set_button, "Red for second", &Form1::forage_second_set_button_Click);
    on_click(foraging_create_buffer, "Create buffer", &Form1::foraging_create_buffer_Click);
    on_click(foraging_store_button, "Add to buffer", &Form1::foraging_store_button_Click);
    on_click(foraging_clear_buffer_button, "Clear buffer", &Form1::foraging_clear_buffer_button_Click);
    on_click(foraging_export_button, "Export results", &Form1::foraging_export_button_Click);
    on_toggle(forage_by_s_cb, "Sec's", &Form1::forage_by_s_cb_CheckedChanged);
    on_toggle(forage_by_m_cb, "Min's", &Form1::forage_by_m_cb_CheckedChanged);
    on_toggle(forage_by_h_cb, "Hour's", &Form1::forage_by_h_cb_CheckedChanged);
    on_click(foraging_clear_15days_button, "Clear", &Form1::foraging_clear_15days_button_Click);
    on_click(button1, "Set working directory", &Form1::button1_Click);
}
