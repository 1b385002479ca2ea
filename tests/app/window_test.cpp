// The main window as it starts: texts, states, colours and looks, and the
// handlers that belong to no run: "Clear", "Red for second", the folder.
#include <cmath>
#include <cstdlib>
#include <sys/wait.h>

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>

#include "app/locale_culture.h"
#include "sim/field_texts.h"
#include "support.h"

using namespace apptest;

namespace {

// The tests compare these for exact equality with the colours read back from the widgets, so a
// single step in one channel fails. Some are close: pale_green and yellow_green differ only in
// blue, 192 against 50.
const QColor pale_green(192, 255, 192), light_red(255, 128, 128), yellow_green(192, 255, 50),
    lime(0, 255, 0), gold(255, 215, 0), aqua(0, 255, 255), red(255, 0, 0), white(255, 255, 255);

}  // namespace

// The window and the core are compared both ways: the first loop looks up a line edit for every
// name the core lists, the second looks up a core field for every line edit in the window. A field
// added, removed or renamed on one side alone therefore fails here.
TEST_F(FormTest, EveryFieldStartsWithItsDefaultAndIsFoundByItsName) {
    const pellanor::FieldTexts defaults;
    for (const std::string& name : pellanor::field_names()) {
        // findChild matches the type as well as the object name, so a name carried by some other
        // kind of widget gives null too. The assertion below ends the test before that null is
        // used.
        auto* field = form->findChild<QLineEdit*>(QString::fromStdString(name));
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(utf8(field->text()), *pellanor::field_text(defaults, name)) << name;
    }
    // ... and the window has no text field the core does not know, but for
    // the seed and the last run's seed, which are no field of a record.
    for (QLineEdit* field : form->findChildren<QLineEdit*>())
        if (field != form->seed_tb && field != form->last_seed_tb) {
            // A null pointer is how field_text reports a name it does not know. findChildren also
            // descends into nested widgets, so a line edit inside a compound control, such as a
            // spin box, would be checked as well.
            EXPECT_NE(pellanor::field_text(defaults, utf8(field->objectName())), nullptr)
            << utf8(field->objectName());
        }
}

// Controls are looked up by object name, not through the form's members, so this pins the names
// together with the texts.
TEST_F(FormTest, LabelsButtonsAndCheckBoxesShowTheirTexts) {
    // Texts must match character for character, with their spacing and apostrophes. A mnemonic
    // ampersand is part of what text() returns, so giving a control a shortcut that way changes
    // the text expected here.
    const std::pair<const char*, const char*> texts[] = {
        {"label1", "Incremental suffix"},
        {"label1086", "Time unit:"},
        {"label996", "Food 1"},
        {"label997", "Food 2"},
        {"label656", "Energy value of food items, J"},
        {"time_to_ingest_label", "Time to ingest, s ( integer value only )"},
        {"time_to_reach_foraging_label", "Time to reach foraging area, s"},
        {"sigmoid_constant_label", "Sigmoid constant"},
        {"label657", "The costs of foraging, J/s"},
        {"label658", "The overall costs of not foraging, J"},
        {"label659", "The costs of not foraging, J/s"},
        {"label663", "Probability (0.0 -> 1.0)"},
        {"label1090", "Max upper energy limit allowed, J"},
        {"label5", "Hours foraging"},
        {"label6", "Hours NOT foraging"},
        {"label998", "Cycle 1"},
        {"label999", "Cycle 8"},
        {"label1000", "Cycle 9"},
        {"label1001", "Cycle 15"},
        {"label660", "Cycles"},
        {"label661", "Runs"},
        {"label989", "Line thickness"},
        {"label990", "Graph top"},
        {"label991", "Graph bottom"},
        {"label1087", "Final mean"},
        {"label673", "Mean time to equilibrate energy"},
        {"label987", "Mean time to feed chic's"},
        {"label1002", "Percentage of hour foraging (0.0-1.0)"},
        {"button1", "Set working directory"},
        {"forage_run_button", "Run"},
        {"forage_second_set_button", "Red for second"},
        {"foraging_create_buffer", "Create buffer"},
        {"foraging_store_button", "Add to buffer"},
        {"foraging_export_button", "Export results"},
        {"foraging_clear_buffer_button", "Clear buffer"},
        {"foraging_clear_15days_button", "Clear"},
        {"forage_by_s_cb", "Sec's"},
        {"forage_by_m_cb", "Min's"},
        {"forage_by_h_cb", "Hour's"},
        {"verbose_cb", "Verbose output to console window?"},
        {"foraging_autoclear_screen_cb", "Autoclear screen?"},
    };
    for (const auto& [name, text] : texts) {
        // The table mixes labels, push buttons and check boxes, so the lookup asks for a plain
        // QWidget and the casts below choose the right text(). QAbstractButton covers both push
        // buttons and check boxes.
        QWidget* w = form->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        if (auto* label = qobject_cast<QLabel*>(w))
            EXPECT_EQ(label->text(), text) << name;
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            EXPECT_EQ(button->text(), text) << name;
        else
            ADD_FAILURE() << name << " is neither a label nor a button";
    }
}

TEST_F(FormTest, StartStatesOfButtonsBoxesAndFields) {
    // Widgets of several classes share one table through their QWidget base. The three buttons
    // that start disabled concern the results buffer; clearing it is possible from the start, even
    // though no buffer exists yet.
    const struct {
        QWidget* widget;
        bool enabled;
    } enabled[] = {
        {form->foraging_create_buffer, false},  {form->foraging_store_button, false},
        {form->foraging_export_button, false},  {form->forage_run_button, true},
        {form->forage_second_set_button, true}, {form->foraging_clear_buffer_button, true},
        {form->foraging_clear_15days_button, true}, {form->button1, true},
        {form->foraging_repeats_tb, true},      {form->verbose_cb, true},
        {form->foraging_line_thickness_slider, true},
    };
    for (const auto& e : enabled) EXPECT_EQ(e.widget->isEnabled(), e.enabled) << utf8(e.widget->objectName());

    // Read-only stops typing only: the program can still write results into these fields with
    // setText.
    for (QLineEdit* ro : {form->split_suffix_tb, form->foraging_final_mean_tb,
                          form->foraging_mean_time_to_equilibrate_energy_tb,
                          form->foraging_mean_time_to_feed_chics_tb})
        EXPECT_TRUE(ro->isReadOnly()) << utf8(ro->objectName());
    // The counter and the folder, by contrast, accept typing.
    EXPECT_FALSE(form->foraging_store_counter_tb->isReadOnly());
    EXPECT_FALSE(form->textBox3->isReadOnly());

    // Seconds is the time unit at the start, with the other two boxes clear.
    EXPECT_TRUE(form->forage_by_s_cb->isChecked());
    EXPECT_FALSE(form->forage_by_m_cb->isChecked());
    EXPECT_FALSE(form->forage_by_h_cb->isChecked());
    EXPECT_FALSE(form->verbose_cb->isChecked());
    EXPECT_TRUE(form->foraging_autoclear_screen_cb->isChecked());

    // Hidden controls exist and stay hidden.
    EXPECT_FALSE(form->foraging_autoclear_screen_cb->isVisible());
    EXPECT_FALSE(form->foraging_hours_tb->isVisible());
    EXPECT_FALSE(form->label1002->isVisible());
    // isVisible is also false for every child of a window that is not shown. This check proves the
    // window is up, which gives the hidden results above their meaning.
    EXPECT_TRUE(form->verbose_cb->isVisible());

    // Centred text everywhere but the file name, the folder and the final mean.
    for (QLineEdit* field : form->findChildren<QLineEdit*>()) {
        const bool left = field == form->textBox1 || field == form->textBox3 ||
                          field == form->foraging_final_mean_tb;
        // The masked flag is turned into a bool so that it can be compared with !left. AlignCenter
        // passes too, since it contains AlignHCenter.
        EXPECT_EQ(bool(field->alignment() & Qt::AlignHCenter), !left) << utf8(field->objectName());
    }

    // Set 1 goes with the lime "Red for second" button; pressing it switches to set 2 and red.
    EXPECT_EQ(form->forage_colour_set, 1);
    EXPECT_EQ(form->foraging_buffer_counter, 0);
    EXPECT_EQ(form->image_height, 800);
    EXPECT_EQ(form->image_width, 1900);
    // Before the first run there is no trace image, no arrays and no results buffer.
    EXPECT_TRUE(form->trace_image.empty());
    EXPECT_FALSE(form->foraging_arrays.present());
    EXPECT_FALSE(form->foraging_results_buffer.exists);
}

TEST_F(FormTest, PaintedColoursAtStart) {
    // A vector, because the pale green fields and the day fields are appended below before one
    // loop checks them all. The suffix field is compared with the palette's window colour, not a
    // constant, so it follows the theme in use.
    std::vector<std::pair<QWidget*, QColor>> cases = {
        {form->textBox1, white},
        {form->textBox3, white},
        {form->split_suffix_tb, QApplication::palette().color(QPalette::Window)},
        {form->foraging_store_counter_tb, light_red},
        {form->foraging_mean_time_to_equilibrate_energy_tb, light_red},
        {form->foraging_mean_time_to_feed_chics_tb, light_red},
        {form->foraging_final_mean_tb, yellow_green},
        {form->forage_run_button, lime},
        {form->forage_second_set_button, lime},
        {form->foraging_clear_buffer_button, lime},
        {form->button1, lime},
        {form->foraging_create_buffer, gold},
        {form->foraging_store_button, gold},
        {form->foraging_export_button, gold},
    };
    for (QLineEdit* field :
         {form->foraging_food_energy_value_J_tb, form->foraging_food_energy_value2_J_tb,
          form->time_to_ingest_tb, form->time_to_ingest2_tb, form->time_to_reach_foraging_tb,
          form->sigmoid_constant_tb, form->foraging_costs_of_foraging_value_Js_tb,
          form->foraging_overall_costs_not_foraging_value_J_tb,
          form->foraging_costs_not_foraging_value_Js_tb, form->foraging_catch_probability_tb,
          form->foraging_catch_probability2_tb, form->foraging_upper_energy_limit_J_tb,
          form->hours_foraging_tb, form->hours_not_foraging_tb, form->foraging_max_time_points_tb,
          form->foraging_repeats_tb, form->foraging_buffer_columns_tb, form->forage_graph_top_tb,
          form->forage_graph_bottom_tb})
        cases.emplace_back(field, pale_green);
    for (QLineEdit* day : form->foraging_day_tb) cases.emplace_back(day, pale_green);

    for (const auto& [widget, colour] : cases)
        EXPECT_EQ(painted(widget), colour) << utf8(widget->objectName());
    EXPECT_EQ(painted_at(form.get(), 2, 2), white);

    // "Clear" keeps the standard raised look, shaded around lime.
    const QColor clear = painted_at(form->foraging_clear_15days_button, 4,
                                    form->foraging_clear_15days_button->height() / 2);
    // The style shades the button, so its colour has bounds instead of an exact value. They accept
    // a shaded lime such as (100, 255, 100) but refuse pale green, whose red and blue are 192.
    EXPECT_LT(clear.red(), 130);
    EXPECT_GT(clear.green(), 240);
    EXPECT_LT(clear.blue(), 130);
    // The colour has to reach this button without a style sheet of its own.
    EXPECT_TRUE(form->foraging_clear_15days_button->styleSheet().isEmpty());
}

TEST_F(FormTest, FlatButtonsTurnAquaUnderTheMouseExceptTheFolderButton) {
    // Without a position, mouseMove goes to the widget's centre. The colour is read at (3, 3),
    // near the corner and away from the caption.
    QTest::mouseMove(form->forage_run_button);
    EXPECT_EQ(painted_at(form->forage_run_button, 3, 3), aqua);
    // This move does two things: it puts the mouse over the folder button, which must stay lime,
    // and takes it off "Run", which must turn back from aqua.
    QTest::mouseMove(form->button1);
    EXPECT_EQ(painted_at(form->button1, 3, 3), lime);
    EXPECT_EQ(painted_at(form->forage_run_button, 3, 3), lime);
}

TEST_F(FormTest, WindowTitleBorderStackingAndPlace) {
    EXPECT_EQ(form->windowTitle(), "The Pellanor");
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes leave the user no size to drag to.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());  // not resizable

    // The frame is centred (the client area alone is once a window manager
    // adds a title bar to it).
    QApplication::processEvents();
    // The available geometry leaves out panels and docks, so the centre is that of the usable
    // area, not of the whole screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of tolerance is needed because QRect::center() works in whole pixels and an odd
    // remainder cannot be split evenly: a frame 101 wide in an area 200 wide leaves 99, so 49 on
    // one side and 50 on the other.
    EXPECT_LE(std::abs(form->frameGeometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(form->frameGeometry().center().y() - area.center().y()), 1);

    // Every visible control lies wholly inside the window.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // geometry() is relative to the widget's parent, so it can be compared with the form's
        // rect only for direct children. Hidden controls take no part in the layout the user sees.
        if (!w->isVisible() || w->parentWidget() != form.get()) continue;
        EXPECT_TRUE(form->rect().contains(w->geometry())) << utf8(w->objectName());
    }
}

TEST_F(FormTest, FileRowFontsAndDefaultFontElsewhere) {
    // A font sized in pixels reports -1 from pointSizeF, so these sizes have to be set in points.
    for (QWidget* w : std::initializer_list<QWidget*>{form->textBox1, form->textBox3, form->label1,
                                                      form->split_suffix_tb})
        EXPECT_DOUBLE_EQ(w->font().pointSizeF(), 12.0) << utf8(w->objectName());
    EXPECT_DOUBLE_EQ(form->button1->font().pointSizeF(), 8.25);
    // The whole font is compared here, so a change of weight or family fails as well as one of
    // size. The folder button differs from the default in size but keeps its family.
    EXPECT_EQ(form->forage_run_button->font(), QApplication::font());
    EXPECT_EQ(form->label656->font(), QApplication::font());
    EXPECT_EQ(form->button1->font().family(), QApplication::font().family());
}

// The keys take the value from 1 to 1, 10, 10 and 9. A key at either end must neither pass the
// limit nor wrap round to the other end.
TEST_F(FormTest, ThicknessSliderStaysBetweenOneAndTen) {
    QSlider* slider = form->foraging_line_thickness_slider;
    EXPECT_EQ(slider->value(), 1);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(slider->value(), 1);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(slider->value(), 10);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 10);
    // Stepping back to 9 shows that one key press moves by one, and that the slider still answers
    // keys after the press that left it at 10.
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(slider->value(), 9);
}

TEST_F(FormTest, RedForSecondTogglesItsColourAndNothingElse) {
    // A copy taken before the first press, for comparison after both presses.
    const pellanor::FieldTexts before = form->field_texts();
    click(form->forage_second_set_button);
    EXPECT_EQ(form->forage_colour_set, 2);
    EXPECT_EQ(painted_at(form->forage_second_set_button, 3, 3), red);
    click(form->forage_second_set_button);
    EXPECT_EQ(form->forage_colour_set, 1);
    EXPECT_EQ(painted_at(form->forage_second_set_button, 3, 3), lime);
    // No plot window may appear: changing the colour set alone must not start a run.
    EXPECT_EQ(plot_window(), nullptr);
    EXPECT_EQ(form->field_texts().foraging_day_tb, before.foraging_day_tb);
}

TEST_F(FormTest, ClearSetsTheFifteenDaysToZeroAndLeavesCycles) {
    // Cycles gets a value other than zero, so that a "Clear" reaching too far would show.
    type_into(form->foraging_max_time_points_tb, "7");
    // The second press finds zeros already there and must leave them.
    for (int press = 0; press < 2; ++press) {
        click(form->foraging_clear_15days_button);
        for (QLineEdit* day : form->foraging_day_tb) EXPECT_EQ(day->text(), "0");
    }
    EXPECT_EQ(form->foraging_max_time_points_tb->text(), "7");
    EXPECT_EQ(plot_window(), nullptr);
}

TEST_F(FormTest, SetWorkingDirectoryTakesTheChosenFolderAndCancelKeepsTheText) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The text need not name a folder; it only has to be recognisable after the cancelled dialog.
    type_into(form->textBox3, "typed by hand");
    click(form->button1);  // cancelled
    EXPECT_EQ(modal.folder_dialogs, 1);
    EXPECT_EQ(form->textBox3->text(), "typed by hand");

    // With a folder set, the responder answers the next dialog with it. Its dialog count runs on,
    // hence 2 below.
    modal.folder = folder.path();
    click(form->button1);
    EXPECT_EQ(modal.folder_dialogs, 2);
    // Comparing as QDir ignores differences in spelling, such as a trailing slash, that do not
    // change the folder.
    EXPECT_EQ(QDir(form->textBox3->text()), QDir(folder.path()));
}

TEST(LocaleCulture, TakesTheLocaleSymbols) {
    // The C locale serves as a fixed reference, independent of the settings of the machine running
    // the test.
    const pellanor::Culture c = pellanor::culture_from_locale(QLocale::c());
    EXPECT_EQ(c.decimal_separator, ".");
    EXPECT_EQ(c.group_separator, ",");
    EXPECT_EQ(c.negative_sign, "-");
    EXPECT_EQ(c.positive_sign, "+");
    EXPECT_EQ(c.infinity, "Infinity");
    EXPECT_EQ(c.negative_infinity, "-Infinity");
    EXPECT_EQ(c.nan, "NaN");

    // German swaps the two separators, so a conversion that mixed them up or ignored its argument
    // fails here.
    const pellanor::Culture de = pellanor::culture_from_locale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.decimal_separator, ",");
    EXPECT_EQ(de.group_separator, ".");
    // A separator outside ASCII arrives as UTF-8.
    const QLocale french(QLocale::French, QLocale::France);
    const pellanor::Culture fr = pellanor::culture_from_locale(french);
    // size() counts bytes, so more than one means a character outside ASCII: a no-break space, for
    // example, takes two bytes in UTF-8.
    EXPECT_GT(fr.group_separator.size(), 1u);
    // The expected separator is asked of the locale itself, because locale data differ on which
    // kind of space French uses.
    EXPECT_EQ(QString::fromStdString(fr.group_separator), QString(french.groupSeparator()));
}

TEST(Program, IgnoresItsCommandLine) {
    // A toolkit option that would stop the program at once if it were read:
    // the program starts as usual (offscreen) and runs until it is stopped.
    const std::string command = std::string("timeout 2 '") + PELLANOR_PROGRAM +
                                "' -platform no-such-platform -reverse >/dev/null 2>&1";
    // system returns a wait status, not the exit code, so it is decoded below. A passing run takes
    // the full two seconds.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // timeout exits with 124 when it had to stop the program. If the program ends earlier, its own
    // exit code comes through instead, as it would if the unknown platform were read and refused.
    EXPECT_EQ(WEXITSTATUS(status), 124) << "the program ended by itself";
}
