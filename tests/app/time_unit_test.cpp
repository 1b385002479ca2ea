// The three time-unit boxes act as one choice of three, and four labels
// follow the chosen unit.
#include <QCheckBox>
#include <QLabel>

#include "support.h"

using namespace apptest;

namespace {

struct UnitCase {
    const char* clicks;  // s, m, h: the boxes clicked in order
    char selected;
};

void PrintTo(const UnitCase& c, std::ostream* os) { *os << '"' << c.clicks << '"'; }

class TimeUnitTest : public FormTest, public ::testing::WithParamInterface<UnitCase> {};

}  // namespace

TEST_P(TimeUnitTest, ExactlyOneBoxIsCheckedAndTheLabelsFollowIt) {
    const UnitCase c = GetParam();
    for (const char* k = c.clicks; *k != '\0'; ++k) click(unit_box(*form, *k));

    expect_unit_shown(*form, c.selected);
    // The values are never converted.
    EXPECT_EQ(form->time_to_reach_foraging_tb->text(), "10000");
    EXPECT_EQ(form->time_to_ingest_tb->text(), "200");
    EXPECT_TRUE(modal.take().empty());
}

INSTANTIATE_TEST_SUITE_P(Clicks, TimeUnitTest,
                         ::testing::Values(UnitCase{"", 's'},
                                           UnitCase{"m", 'm'},      // check an unchecked box
                                           UnitCase{"h", 'h'},
                                           UnitCase{"s", 's'},      // click the checked Sec's
                                           UnitCase{"ss", 's'},
                                           UnitCase{"mm", 's'},     // click the checked Min's
                                           UnitCase{"hh", 's'},     // click the checked Hour's
                                           UnitCase{"mh", 'h'},     // every transition
                                           UnitCase{"hm", 'm'},
                                           UnitCase{"ms", 's'},
                                           UnitCase{"hs", 's'},
                                           UnitCase{"mhm", 'm'},
                                           UnitCase{"hmmh", 'h'}));

TEST_F(FormTest, ARunFindsTheUnitChosenAndKeepsItsLabels) {
    use_small_run();  // hours
    click(form->forage_run_button);
    EXPECT_TRUE(form->forage_by_h_cb->isChecked());
    EXPECT_FALSE(form->forage_by_s_cb->isChecked());
    EXPECT_EQ(form->label657->text(), "The costs of foraging, J/h");
    EXPECT_EQ(form->time_to_ingest_label->text(), "Time to ingest, h ( integer value only )");
    EXPECT_EQ(form->selected_time_unit(), pellanor::TimeUnit::hours);
    EXPECT_TRUE(modal.take().empty());
}
