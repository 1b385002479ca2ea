// Work is not lost and runs can be repeated: the question before unexported
// records go, the seed, the export's manifest and tidy table that the batch
// tool replays, and the keyboard after a run.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include <QLocale>
#include <QMenuBar>
#include <QSlider>
#include <QTemporaryDir>

#include "support.h"

using namespace apptest;

namespace {

const QString one_record = "The results buffer holds 1 record that has not been exported. Discard it?";
const QString two_records = "The results buffer holds 2 records that have not been exported. Discard them?";

void run_and_store(Form1& form) {
    click(form.forage_run_button);
    click(form.foraging_store_button);
}

}  // namespace

TEST_F(FormTest, UnexportedRecordsAreDiscardedOnlyAfterAQuestion) {
    use_small_run(1, 2);
    click(form->forage_run_button);
    click(form->foraging_create_buffer);  // nothing stored yet: no question
    EXPECT_TRUE(modal.take().empty());
    click(form->foraging_store_button);

    click(form->foraging_create_buffer);  // answered No
    auto shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, one_record);
    EXPECT_EQ(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(form->foraging_buffer_counter, 1);

    run_and_store(*form);
    click(form->foraging_clear_buffer_button);  // answered No
    shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, two_records);
    EXPECT_EQ(form->foraging_buffer_counter, 2);
    EXPECT_TRUE(form->foraging_store_button->isEnabled());

    // Closing the window with them asks too; No keeps it open.
    form->close();
    shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, two_records);
    EXPECT_TRUE(form->isVisible());

    // Exported records go without a question.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    type_into(form->textBox3, folder.path());
    click(form->foraging_export_button);
    EXPECT_TRUE(modal.take().empty());
    click(form->foraging_clear_buffer_button);
    EXPECT_TRUE(modal.take().empty());
    EXPECT_EQ(form->foraging_buffer_counter, 0);

    // Yes does what the button does.
    click(form->foraging_create_buffer);
    run_and_store(*form);
    modal.answers = {QMessageBox::Yes};
    click(form->foraging_clear_buffer_button);
    ASSERT_EQ(modal.take().size(), 1u);
    EXPECT_EQ(form->foraging_buffer_counter, 0);
    EXPECT_FALSE(form->foraging_store_button->isEnabled());
}

TEST_F(FormTest, TheSeedFieldFixesTheSeedAndTheLastSeedRepeatsARandomRun) {
    use_small_run(1, 3);
    click(form->forage_run_button);  // the field empty: the fresh seed (fixed for tests)
    EXPECT_EQ(form->last_seed_tb->text(), "20240611");
    EXPECT_TRUE(form->last_seed_tb->isReadOnly());
    const QString mean = form->foraging_final_mean_tb->text();

    type_into(form->seed_tb, "4294967295");
    click(form->forage_run_button);
    EXPECT_EQ(form->last_seed_tb->text(), "4294967295");
    const QString other = form->foraging_final_mean_tb->text();

    // Copying the last seed across repeats that run.
    type_into(form->seed_tb, "20240611");
    click(form->forage_run_button);
    EXPECT_EQ(form->foraging_final_mean_tb->text(), mean);
    type_into(form->seed_tb, " 4294967295 ");
    click(form->forage_run_button);
    EXPECT_EQ(form->foraging_final_mean_tb->text(), other);

    for (const char* bad : {"4294967296", "-1", "12.5", "abc"}) {
        SCOPED_TRACE(bad);
        type_into(form->seed_tb, bad);
        click(form->forage_run_button);
        EXPECT_EQ(form->seed_tb->toolTip(),
                  "Not a whole number from 0 to 4294967295: this run used a fresh random seed");
        EXPECT_EQ(form->last_seed_tb->text(), "20240611");
        EXPECT_TRUE(modal.take().empty());
    }
    type_into(form->seed_tb, "");
    EXPECT_TRUE(form->seed_tb->toolTip().isEmpty());
}

TEST_F(FormTest, EnterPressesTheFocusedButtonAndTheMainWindowHasTheFocusAfterARun) {
    use_small_run(1, 2);
    form->forage_run_button->setFocus();
    QTest::keyClick(form->forage_run_button, Qt::Key_Return);
    EXPECT_FALSE(form->foraging_final_mean_tb->text().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == form.get(); }, 2000));
    EXPECT_TRUE(form->testAttribute(Qt::WA_AlwaysShowToolTips));  // notes show while the plot is active
    QTest::keyClick(form->forage_run_button, Qt::Key_Enter);
    click(form->foraging_create_buffer);
    form->foraging_store_button->setFocus();
    QTest::keyClick(form->foraging_store_button, Qt::Key_Return);
    EXPECT_EQ(form->foraging_buffer_counter, 1);
}

#ifdef PELLANOR_BATCH
// The window's export, with its manifest and tidy table beside it, is made
// again byte for byte by the batch tool's replay, in English and in German
// notation, with fixed and random seeds and fallbacks.
TEST(ExportSet, TheBatchToolReplaysTheWindowsExportByteForByte) {
    const struct {
        const char* what;
        QLocale locale;
        const char* cost;      // a decimal typed in the culture's notation
        const char* fallback;  // a text that falls back in the culture
    } cases[] = {
        {"English", QLocale(QLocale::English, QLocale::UnitedStates), "0.085", "0,09"},
        {"German", QLocale(QLocale::German, QLocale::Germany), "0,085", "0.09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ModalResponder modal;
        Form1 form(c.locale);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        click(form.forage_by_h_cb);
        type_into(form.foraging_max_time_points_tb, "2");
        type_into(form.foraging_repeats_tb, "3");
        type_into(form.textBox3, folder.path());
        type_into(form.foraging_costs_of_foraging_value_Js_tb, c.cost);
        click(form.forage_run_button);  // a random seed
        click(form.foraging_create_buffer);
        click(form.foraging_store_button);
        type_into(form.seed_tb, "99");
        type_into(form.foraging_catch_probability_tb, c.fallback);
        type_into(form.hours_foraging_tb, "x");  // written back
        run_and_store(form);
        click(form.foraging_export_button);
        EXPECT_TRUE(modal.take().empty());

        const std::string base = utf8(folder.path()) + "/foraging_Filename_1";
        for (const char* ending : {".csv", ".manifest.json", ".tidy.csv"})
            EXPECT_TRUE(std::filesystem::exists(base + ending)) << ending;
        const std::string out = utf8(folder.path()) + "/again";
        std::filesystem::create_directory(out);
        const std::string command = std::string("'") + PELLANOR_BATCH + "' replay '" + base +
                                    ".manifest.json' --out-dir '" + out + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        EXPECT_EQ(read_file(out + "/foraging_Filename_1.csv"), read_file(base + ".csv"));
        EXPECT_EQ(read_file(out + "/foraging_Filename_1.tidy.csv"), read_file(base + ".tidy.csv"));
    }
}
#endif

#ifdef PELLANOR_BATCH
// A parameter set saved, opened and run gives the same record; the file
// given to the batch tool's --params gives that record and pixel for
// pixel the plot the window saves as PNG. A bad file changes nothing.
TEST(ParameterFiles, SaveOpenAndRunGiveTheSameRecordInTheWindowAndTheBatchTool) {
    const struct {
        const char* what;
        QLocale locale;
        const char* cost;
    } cases[] = {
        {"English", QLocale(QLocale::English, QLocale::UnitedStates), "0.085"},
        {"German", QLocale(QLocale::German, QLocale::Germany), "0,085"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const std::string dir = utf8(folder.path());
        ModalResponder modal;
        Form1 form(c.locale);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_NE(form.findChild<QMenuBar*>("menu_bar"), nullptr);
        click(form.forage_by_m_cb);
        type_into(form.foraging_max_time_points_tb, "2");
        type_into(form.foraging_repeats_tb, "3");
        type_into(form.hours_foraging_tb, "3");
        type_into(form.hours_not_foraging_tb, "2");
        type_into(form.foraging_costs_of_foraging_value_Js_tb, c.cost);
        type_into(form.seed_tb, "4242");
        form.foraging_line_thickness_slider->setValue(3);
        type_into(form.textBox3, folder.path());
        ASSERT_TRUE(form.save_parameters(dir + "/p.json"));
        click(form.forage_run_button);
        ASSERT_TRUE(form.save_plot_png(dir + "/window.png"));
        click(form.foraging_create_buffer);
        click(form.foraging_store_button);

        // Everything changed, then the file opened: the same record.
        click(form.forage_by_s_cb);
        type_into(form.foraging_costs_of_foraging_value_Js_tb, "1");
        type_into(form.seed_tb, "");
        form.foraging_line_thickness_slider->setValue(1);
        ASSERT_TRUE(form.open_parameters(dir + "/p.json"));
        EXPECT_EQ(form.foraging_costs_of_foraging_value_Js_tb->text(), c.cost);
        EXPECT_TRUE(form.forage_by_m_cb->isChecked());
        EXPECT_EQ(form.foraging_line_thickness_slider->value(), 3);
        EXPECT_EQ(form.seed_tb->text(), "4242");
        click(form.forage_run_button);
        click(form.foraging_store_button);
        click(form.foraging_export_button);
        EXPECT_TRUE(modal.take().empty());
        const std::string exported = read_file(dir + "/foraging_Filename_1.csv");
        // Two records alike: the note line, then the same block twice.
        const std::size_t note = exported.find("\r\n") + 2;
        const std::string body = exported.substr(note);
        ASSERT_EQ(body.size() % 2, 0u);
        const std::string record = body.substr(0, body.size() / 2);
        EXPECT_EQ(body.substr(body.size() / 2), record);

        // The batch tool from the same file: the window's record and plot.
        const std::string command = std::string("'") + PELLANOR_BATCH + "' --quiet --params '" + dir +
                                    "/p.json' --out '" + dir + "/batch.csv' --plot '" + dir + "/batch.png' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        EXPECT_EQ(read_file(dir + "/batch.csv"), exported.substr(0, note) + record);
        EXPECT_EQ(read_file(dir + "/batch.png"), read_file(dir + "/window.png"));

        // A bad file says which and changes nothing.
        std::ofstream(dir + "/bad.json")
            << R"({"format": "pellanor-parameters", "version": 2, "time_unit": "s", "thickness": 1, "fields": {}})";
        type_into(form.foraging_costs_of_foraging_value_Js_tb, "7");
        const auto opened = form.open_parameters(dir + "/bad.json");
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().message().find("version"), std::string::npos);
        EXPECT_EQ(form.foraging_costs_of_foraging_value_Js_tb->text(), "7");
        EXPECT_TRUE(form.forage_by_m_cb->isChecked());
    }
}
#endif
