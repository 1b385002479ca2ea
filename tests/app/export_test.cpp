// "Export results": the file, the suffix, the overwrite question and the
// creation error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QScreen>
#include <QToolTip>

#include "results/export.h"
#include "results/results_buffer.h"
#include "sim/run.h"
#include "sim/summary.h"
#include "support.h"

using namespace apptest;

namespace {

// The core runs, the batch tool and the form built in the last test take this seed. Comparing
// their output with the window's file needs the fixture's form to run with the same one.
constexpr std::uint32_t seed = 20240611u;

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read at once.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a temporary folder of its own, typed into the form together with the name
// "test", so that exports land at path(suffix).
class ExportTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        type_into(form->textBox3, folder.path());
        type_into(form->textBox1, "test");
    }

    // A run, a buffer and one record.
    void fill_buffer() {
        // The order matters: the create button is disabled until a run has succeeded, and the
        // store button until a buffer exists.
        use_small_run(2, 3);
        click(form->forage_run_button);
        click(form->foraging_create_buffer);
        click(form->foraging_store_button);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(form->foraging_buffer_counter, 1);
    }

    // Spelled out by hand rather than taken from export_path, so the tests check the file name as
    // well.
    std::string path(int suffix) const {
        return utf8(folder.path()) + "/foraging_test_" + std::to_string(suffix) + ".csv";
    }

    // Reads the form's buffer, counter and unit at the moment of the call, so compare it with a
    // file before any of them changes.
    std::string window_export() const {
        return pellanor::export_text(form->foraging_results_buffer, form->foraging_buffer_counter,
                                     form->selected_time_unit());
    }

    // Deleted from disk with its contents when the fixture is destroyed.
    QTemporaryDir folder;
};

}  // namespace

// Makes the same two records twice, once by clicking through the window and once by calling the
// core functions directly, and expects identical bytes.
TEST_F(ExportTest, TheFileEqualsWhatTheCoreWritesForTheSameTextsAndSeed) {
    use_small_run(2, 3);
    type_into(form->foraging_buffer_columns_tb, "5");
    // Taken before the click, because a run writes values back to fields: "1200.50" becomes
    // "1200.5", for instance.
    pellanor::FieldTexts first = form->field_texts();
    click(form->forage_run_button);
    click(form->foraging_create_buffer);
    click(form->foraging_store_button);
    // A second record with other texts.
    type_into(form->foraging_food_energy_value_J_tb, "95");
    type_into(form->foraging_catch_probability_tb, "0.004");
    pellanor::FieldTexts second = form->field_texts();
    click(form->forage_run_button);
    click(form->foraging_store_button);
    click(form->foraging_export_button);
    EXPECT_TRUE(modal.take().empty());

    // The same through the core alone.
    pellanor::RunArrays arrays;
    pellanor::ResultsBuffer buffer;
    std::int32_t counter = 0;
    const pellanor::Culture& culture = form->culture();
    ASSERT_EQ(pellanor::carry_out_run(first, culture, seed, arrays).status, pellanor::RunStatus::ok);
    // The record holds the mean as read from this field's text, cut to two decimals. No window
    // fills it here, so it is set from the arrays before the record is stored.
    first.foraging_final_mean_tb = pellanor::two_decimal_text(pellanor::final_mean(arrays), culture);
    ASSERT_TRUE(pellanor::create_results_buffer(buffer, first, culture));
    ASSERT_TRUE(pellanor::store_results(buffer, counter, first, culture, arrays).stored);
    // Reuses the arrays of the first run, whose results therefore have to be in the buffer by now.
    ASSERT_EQ(pellanor::carry_out_run(second, culture, seed, arrays).status, pellanor::RunStatus::ok);
    second.foraging_final_mean_tb = pellanor::two_decimal_text(pellanor::final_mean(arrays), culture);
    ASSERT_TRUE(pellanor::store_results(buffer, counter, second, culture, arrays).stored);
    // The unit is given outright, so the comparison also fails if the window exported with
    // anything but hours.
    const std::string expected = pellanor::export_text(buffer, counter, pellanor::TimeUnit::hours);

    EXPECT_EQ(read_file(path(1)), expected);
    EXPECT_EQ(form->split_suffix_tb->text(), "2");
    // Shows that the expected text itself has CRLF line ends; with the equality above, the file
    // has them too.
    EXPECT_NE(expected.find("\r\n"), std::string::npos);
}

#ifdef PELLANOR_BATCH
// Passes the tool the two fields named below; the others rest on the window and the tool having
// equal defaults.
TEST_F(ExportTest, TheFileEqualsWhatTheBatchToolWrites) {
    fill_buffer();
    click(form->foraging_export_button);
    const std::string batch_file = utf8(folder.path()) + "/batch.csv";
    // The single quotes keep a path with spaces in one piece for the shell.
    std::string command = std::string("'") + PELLANOR_BATCH + "' --unit h --seed " + std::to_string(seed);
    for (const char* name : {"foraging_max_time_points_tb", "foraging_repeats_tb"})
        command += std::string(" --set ") + name + "=" +
                   *pellanor::field_text(form->field_texts(), name);
    command += " --out '" + batch_file + "' >/dev/null 2>&1";
    // std::system returns a wait status, so the exit code counts only once WIFEXITED holds.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    EXPECT_EQ(read_file(path(1)), read_file(batch_file));
}
#endif

// The second export meets no existing file, because the first one moved the suffix on; hence no
// question is asked.
TEST_F(ExportTest, TwoExportsGiveSuffixesOneAndTwoAndTheFieldShowsThree) {
    fill_buffer();
    click(form->foraging_export_button);
    click(form->foraging_export_button);
    EXPECT_EQ(read_file(path(1)), window_export());
    EXPECT_EQ(read_file(path(2)), window_export());
    EXPECT_EQ(form->split_suffix_tb->text(), "3");
    EXPECT_TRUE(modal.take().empty());
    // The buffer and the counter stay as they were.
    EXPECT_EQ(form->foraging_buffer_counter, 1);
}

TEST_F(ExportTest, TheOverwriteQuestionShowsTheNameAsPlainText) {
    fill_buffer();
    // Shown as rich text, the "<b>" would vanish from the message and the user would see a wrong
    // file name.
    type_into(form->textBox1, "<b>12");
    const std::string target = utf8(folder.path()) + "/foraging_<b>12_1.csv";
    write_file(target, "old contents");
    modal.answers = {QMessageBox::No};
    click(form->foraging_export_button);
    const auto shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(utf8(shown[0].text), "Overwrite existing file? " + target);
    EXPECT_EQ(shown[0].format, Qt::PlainText);
    EXPECT_EQ(read_file(target), "old contents");
}

TEST_F(ExportTest, AnExistingFileIsOverwrittenOnlyAfterYes) {
    fill_buffer();
    write_file(path(1), "old contents");
    ASSERT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a window whose flags are changed with setWindowFlags, so the place is kept to check
    // that the form comes back where it was.
    const QPoint place = form->pos();

    modal.answers = {QMessageBox::No};
    click(form->foraging_export_button);
    auto shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(utf8(shown[0].text), "Overwrite existing file? " + path(1));
    EXPECT_EQ(shown[0].title, "Overwrite?");
    EXPECT_EQ(shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_FALSE(shown[0].owned);
    EXPECT_EQ(read_file(path(1)), "old contents");
    // A refused export keeps its suffix, so the next click asks about the same file again.
    EXPECT_EQ(form->split_suffix_tb->text(), "1");
    // The window is top-most again once the question is answered, shown
    // in its place.
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), place);

    modal.answers = {QMessageBox::Yes};
    click(form->foraging_export_button);
    shown = modal.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Overwrite?");
    EXPECT_EQ(read_file(path(1)), window_export());
    EXPECT_EQ(form->split_suffix_tb->text(), "2");
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);

    // A new file asks nothing.
    click(form->foraging_export_button);
    EXPECT_TRUE(modal.take().empty());
    EXPECT_EQ(read_file(path(2)), window_export());
}

// Unlike a refused overwrite, a failed creation uses up its suffix: the cases run with 1 and 2 and
// leave 2 and 3 in the field.
TEST_F(ExportTest, AFileThatCannotBeCreatedIsReportedAndTheSuffixAdvances) {
    fill_buffer();
    const struct {
        const char* what;
        QString folder;
        const char* reason;  // the system's
    } cases[] = {
        {"missing folder", folder.path() + "/missing", "No such file or directory"},
        {"target is a folder", folder.path(), "Is a directory"},
    };
    // Occupies the second case's target name with a folder. The number is 2 because the first case
    // has moved the suffix on by then.
    ASSERT_TRUE(QDir(folder.path()).mkdir("foraging_test_2.csv"));
    int suffix = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        type_into(form->textBox3, c.folder);
        const std::string target = pellanor::export_path(utf8(c.folder), "test", suffix);
        // An existing target brings up the overwrite question before the error, so a Yes is queued
        // for it. The error is therefore looked up as the last box, not the first.
        if (pellanor::export_target_exists(target)) modal.answers = {QMessageBox::Yes};
        click(form->foraging_export_button);
        auto shown = modal.take();
        ASSERT_FALSE(shown.empty());
        // The first line as ever; the second names the file and the reason.
        const QStringList lines = shown.back().text.split('\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], "File creation error. Disk full?");
        EXPECT_EQ(lines[1], "\"" + QString::fromStdString(target) + "\": " + c.reason) << utf8(lines[1]);
        // The note beside the button belongs to a successful export and must not appear here.
        EXPECT_FALSE(QToolTip::isVisible());
        EXPECT_TRUE(shown.back().owned);
        EXPECT_EQ(shown.back().buttons, QMessageBox::Ok);
        ++suffix;
        EXPECT_EQ(form->split_suffix_tb->text(), QString::number(suffix));
    }
    // The export must neither create the missing folder nor, as checked next, replace the folder
    // that has the target's name.
    EXPECT_FALSE(QFile::exists(folder.path() + "/missing"));
    EXPECT_TRUE(QFileInfo(folder.path() + "/foraging_test_2.csv").isDir());
    // No stray temporary files beside the target.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 0);
}

// Text that is no number counts as 1, and spaces around a number are ignored. At 2147483647, the
// largest 32-bit value, the field stays put because adding 1 would overflow.
TEST_F(ExportTest, TheSuffixIsReadAsAWholeNumberAndNeverOverflows) {
    fill_buffer();
    const struct {
        const char* text;
        int used;
        const char* next;
    } cases[] = {
        {"abc", 1, "2"},
        {" 7 ", 7, "8"},
        {"2147483647", 2147483647, "2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        form->split_suffix_tb->setText(c.text);  // read-only for the user
        click(form->foraging_export_button);
        EXPECT_TRUE(modal.take().empty());
        // The three cases use different suffixes, so none meets a file left by another.
        EXPECT_EQ(read_file(path(c.used)), window_export());
        EXPECT_EQ(form->split_suffix_tb->text(), c.next);
    }
}

// With a counter of 0 the export still writes a file and advances the suffix.
TEST_F(ExportTest, ANoRecordExportHoldsTheNoteLineOnly) {
    fill_buffer();
    modal.answers = {QMessageBox::Yes};   // the unexported records may go
    click(form->foraging_create_buffer);  // empties the buffer
    // The one box is the question about the unexported record, not a message from the export.
    ASSERT_EQ(modal.take().size(), 1u);
    click(form->foraging_export_button);
    const std::string text = read_file(path(1));
    EXPECT_EQ(text,
              "Adult and chick values are the number of seconds into their life that they achieved "
              "(if > 0) equilibrium (adult) and chick-fed (chick)\r\n");
    EXPECT_EQ(form->split_suffix_tb->text(), "2");
}

TEST_F(ExportTest, ASuccessfulExportShowsThePathBesideTheButton) {
    fill_buffer();
    click(form->foraging_export_button);
    EXPECT_TRUE(modal.take().empty());  // no dialog
    ASSERT_TRUE(QToolTip::isVisible());
    // The tooltip's text is read as HTML, so it is turned back into plain text before the path is
    // compared.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(),
              "Exported to " + QString::fromStdString(path(1)));
    // Beside the button, on its row (moved left as far as a narrow screen needs).
    const QRect button(form->foraging_export_button->mapToGlobal(QPoint(0, 0)),
                       form->foraging_export_button->size());
    // QToolTip gives no access to its widget, so the note is found among the top-level windows by
    // Qt's internal class name.
    QWidget* note = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) note = w;
    ASSERT_NE(note, nullptr);
    const QRect screen = note->screen()->geometry();
    // QRect::right() is left + width - 1, hence the + 1. On a screen from 0 to 799 a note 300 wide
    // fits up to x = 500; with the button's right edge at 650 the limit is min(650, 500) = 500.
    EXPECT_GE(note->x(), std::min(button.right(), screen.right() + 1 - note->width()));
    EXPECT_LE(std::abs(note->y() - button.top()), button.height());
}

// The working directory is switched twice: to the test folder before the form is built, and away
// again before the export. A form that looked it up while exporting would write to the wrong
// place.
TEST_F(ExportTest, AnEmptyWorkingDirectoryIsTheFolderTheProgramWasStartedIn) {
    // The program starts in the test folder; later the process works
    // elsewhere.
    const QString elsewhere = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // The fixture's form was built in another directory and has a folder typed in, so it is
    // destroyed and replaced by a fresh one.
    form.reset();
    form = std::make_unique<Form1>();
    form->fix_seed_for_testing(seed);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    EXPECT_TRUE(form->textBox3->text().isEmpty());

    fill_buffer();
    click(form->foraging_export_button);
    EXPECT_TRUE(modal.take().empty());
    // Canonical, because the system may report the working directory with symbolic links resolved.
    // The name is the default "Filename", as nothing was typed into the new form.
    const std::string written = utf8(QDir(folder.path()).canonicalPath()) + "/foraging_Filename_1.csv";
    EXPECT_EQ(read_file(written), window_export());
    EXPECT_FALSE(QFile::exists(elsewhere + "/foraging_Filename_1.csv"));
}
