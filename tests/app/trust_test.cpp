// Work is not lost and runs can be repeated: the question before unexported
// records go, the seed, the export's manifest and tidy table that the batch
// tool replays, and the keyboard after a run.
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include <QLocale>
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
