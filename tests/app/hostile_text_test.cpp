// Hostile texts typed into every field: each press of "Run", "Create
// buffer", "Add to buffer" and "Export results" ends in a result, a
// fallback or a message, and the window keeps working.
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include "results/export.h"
#include "sim/field_texts.h"
#include "support.h"

using namespace apptest;

namespace {

// The order matters: all the texts go through one window in turn, so what one leaves behind is
// there for the next. 2147483647 and 2147483648 sit on either side of the largest 32-bit integer,
// and 1e-320 is below the normal range of a double. The override's bytes and "12" are separate
// literals because a hex escape would otherwise take the digits in as its own. The last two
// literals have no comma between them and form one long number.
const char* const hostile_texts[] = {
    "",
    " ",
    "-",
    "+",
    "abc",
    "NaN",
    "Infinity",
    "-Infinity",
    "1e308",
    "-1e308",
    "1e-320",
    "-0",
    "-1",
    "0",
    "2147483647",
    "-2147483648",
    "2147483648",
    "99999999999999999999999",
    "1,5",
    "1.5",
    "0x10",
    "\xef\xbc\x91\xef\xbc\x92",          // full-width digits
    "\xd9\xa1\xd9\xa2",                  // Arabic-Indic digits
    "\xe2\x80\xae" "12",                 // right-to-left override
    "\xf0\x9f\x99\x82",                  // outside the basic plane
    "1\t2",
    "%s%n%x",
    "../../x",
    "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
    "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999",
};

class HostileTextTest : public FormTest, public ::testing::WithParamInterface<std::string> {};

}  // namespace

TEST_P(HostileTextTest, EveryPressGetsAResultAFallbackOrAMessage) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString field_name = QString::fromStdString(GetParam());
    // Quick runs: one day of hours, two animals; files go to the folder.
    click(form->forage_by_h_cb);
    type_into(form->foraging_max_time_points_tb, "1");
    type_into(form->foraging_repeats_tb, "2");
    type_into(form->foraging_buffer_columns_tb, "2");
    type_into(form->textBox3, folder.path());
    auto* field = form->findChild<QLineEdit*>(field_name);
    ASSERT_NE(field, nullptr);
    // Read after the quick values are typed, so for foraging_repeats_tb the text to go back to is
    // "2", not the one the window opened with.
    const QString start_text = field->text();

    for (const char* text : hostile_texts) {
        const QString hostile = QString::fromUtf8(text);
        SCOPED_TRACE(utf8(field_name) + " <- \"" + text + "\"");
        if (field == form->textBox3) {
            type_into(field, folder.path() + "/" + hostile);  // never the file-system root
        } else {
            // A buffer created in an earlier round can leave the field disabled; clearing the
            // buffer enables it again.
            if (!field->isEnabled()) click(form->foraging_clear_buffer_button);
            type_into(field, hostile);
        }
        // Drops messages from the typing or clearing, so the next take() holds only what "Run"
        // raised.
        modal.take();

        // Without this, a mean left by the previous round would pass for this run's result.
        form->foraging_final_mean_tb->clear();
        click(form->forage_run_button);
        const bool run_told = !modal.take().empty();
        EXPECT_TRUE(run_told || !form->foraging_final_mean_tb->text().isEmpty());
        EXPECT_FALSE(form->run_in_progress());

        if (form->foraging_create_buffer->isEnabled()) {
            // The counter may already read "0" from an earlier round, so only a text that "Create
            // buffer" itself replaces counts as success.
            form->foraging_store_counter_tb->setText("not yet");
            click(form->foraging_create_buffer);
            const bool told = !modal.take().empty();
            const bool created = form->foraging_store_counter_tb->text() == "0";
            // On two bools this is an exclusive or: a message or a new buffer, not both and not
            // neither.
            EXPECT_NE(told, created);
            // After a refusal the marker is still in the field; the real count goes back so that
            // the comparison after "Add to buffer" holds even if nothing is added.
            if (told) form->foraging_store_counter_tb->setText(QString::number(form->foraging_buffer_counter));
        }
        if (form->foraging_store_button->isEnabled()) {
            const std::int32_t before = form->foraging_buffer_counter;
            click(form->foraging_store_button);
            EXPECT_TRUE(modal.take().empty());
            EXPECT_GE(form->foraging_buffer_counter, before);
            EXPECT_EQ(form->foraging_store_counter_tb->text(),
                      QString::number(form->foraging_buffer_counter));
        }
        if (form->foraging_export_button->isEnabled()) {
            const QString suffix = form->split_suffix_tb->text();
            // Worked out before the click, because an export moves the suffix on. A suffix that is
            // no integer gives 0 from toInt().
            const QString target = QString::fromStdString(pellanor::export_path(
                utf8(form->textBox3->text()), utf8(form->textBox1->text()), suffix.toInt()));
            click(form->foraging_export_button);
            const auto shown = modal.take();  // the overwrite question is answered No
            EXPECT_TRUE(!shown.empty() || QFileInfo(target).isFile()) << utf8(target);
        }
        EXPECT_TRUE(form->isVisible());
    }

    // Back to the field's first text, the window still does a sound run.
    if (!field->isEnabled()) click(form->foraging_clear_buffer_button);
    type_into(field, field == form->textBox3 ? folder.path() : start_text);
    type_into(form->foraging_max_time_points_tb, "1");
    type_into(form->foraging_repeats_tb, "2");
    click(form->forage_by_h_cb);
    // The first click may have unchecked the box. Hours keep the run short: a day is 24 steps,
    // against 86400 in seconds.
    if (!form->forage_by_h_cb->isChecked()) click(form->forage_by_h_cb);
    form->foraging_final_mean_tb->clear();
    click(form->forage_run_button);
    EXPECT_TRUE(modal.take().empty());
    EXPECT_FALSE(form->foraging_final_mean_tb->text().isEmpty());
}

namespace {

// Every field the user can type into.
std::vector<std::string> typeable_fields() {
    std::vector<std::string> names;
    // Names are taken from the program's own list, so a new field is tested without a change here.
    // Among those left out are the final mean, which a run fills in, and the suffix, which an
    // export advances.
    for (const std::string& name : pellanor::field_names())
        if (name != "split_suffix_tb" && name != "foraging_final_mean_tb" &&
            name != "foraging_mean_time_to_equilibrate_energy_tb" &&
            name != "foraging_mean_time_to_feed_chics_tb" && name != "foraging_hours_tb")
            names.push_back(name);
    return names;
}

}  // namespace

// The field's name becomes the test's name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fields, HostileTextTest, ::testing::ValuesIn(typeable_fields()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
