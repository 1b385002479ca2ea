// Where the windows go: the plot window's frame at (20, 80) with an image
// area of the image's size, fitted into smaller screens; the main
// window's frame centred; and a placement made again once the window
// manager has framed a window.
#include <cstdlib>

#include <QWidget>

#include "app/window_placement.h"
#include "support.h"

using namespace apptest;
using pellanor::centred_client_rect;
using pellanor::plot_client_rect;

namespace {

const QSize image(1900, 800);
const QPoint corner(20, 80);
const QMargins openbox_frame(1, 20, 1, 5);  // title bar above, handle below

}  // namespace

TEST(PlotPlacement, ImageSizeAtItsPlaceOrMovedAndFittedIntoTheScreen) {
    const struct {
        const char* what;
        QMargins frame;
        QRect available;
        QRect client;
    } cases[] = {
        {"large screen: the frame at the corner", openbox_frame, {0, 0, 2560, 1440}, {21, 100, 1900, 800}},
        {"no window manager: the client at the corner", {}, {0, 0, 2560, 1440}, {20, 80, 1900, 800}},
        {"just too narrow at the corner: moves left, keeps its size", openbox_frame, {0, 0, 1920, 1080},
         {19, 100, 1900, 800}},
        {"a panel above: stays below it", openbox_frame, {0, 100, 2560, 1340}, {21, 120, 1900, 800}},
        {"small screen: as wide as the screen, the image's proportions", openbox_frame, {0, 0, 1366, 768},
         {1, 100, 1364, 574}},
        {"low screen: as high as the screen", {}, {0, 0, 800, 300}, {20, 0, 713, 300}},
        {"no screen known: image size at the corner", openbox_frame, {}, {21, 100, 1900, 800}},
    };
    for (const auto& c : cases) {
        const QRect client = plot_client_rect(image, corner, c.frame, c.available);
        EXPECT_EQ(client, c.client) << c.what;
        if (!c.available.isEmpty()) {
            EXPECT_TRUE(c.available.contains(client.marginsAdded(c.frame))) << c.what;
        }
    }
}

TEST(MainPlacement, TheFrameIsCentredOnTheAvailableArea) {
    const struct {
        QSize client;
        QMargins frame;
        QRect available;
        QRect expected;
    } cases[] = {
        {{1254, 396}, {1, 20, 1, 1}, {0, 0, 2560, 1440}, {653, 531, 1254, 396}},
        {{1254, 396}, {}, {0, 0, 2560, 1440}, {653, 522, 1254, 396}},
        {{1254, 396}, {1, 20, 1, 1}, {1920, 30, 1366, 738}, {1920 + 56, 30 + 180, 1254, 396}},
        // Larger than the screen: centred all the same, over both edges.
        {{1254, 396}, {}, {0, 0, 800, 600}, {-227, 102, 1254, 396}},
    };
    for (const auto& c : cases) {
        const QRect client = centred_client_rect(c.client, c.frame, c.available);
        EXPECT_EQ(client, c.expected);
        EXPECT_LE(std::abs(client.marginsAdded(c.frame).center().x() - c.available.center().x()), 1);
    }
}

TEST(FramePlacement, PlacesAgainOnceTheFrameIsKnownAndThenLeavesTheWindowAlone) {
    // The offscreen platform frames a shown window with 2 pixels on every
    // side; before it is shown the frame is unknown.
    QWidget window;
    window.resize(200, 100);
    pellanor::FramePlacement placement;
    placement.place = [](QMargins frame) {
        return QRect(QPoint(50, 60) + QPoint(frame.left(), frame.top()), QSize(200, 100));
    };
    placement.apply(window, QMargins());
    EXPECT_FALSE(placement.settled);
    EXPECT_EQ(window.geometry(), QRect(50, 60, 200, 100));

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QMargins frame = pellanor::frame_margins(window);
    ASSERT_FALSE(frame.isNull());
    placement.frame_may_have_changed(window);
    EXPECT_TRUE(placement.settled);
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(50, 60));
    EXPECT_EQ(window.size(), QSize(200, 100));

    // A window the user moves afterwards stays where it was put.
    window.move(300, 300);
    placement.frame_may_have_changed(window);
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(300, 300));

    // Placed again while its frame is known: settled at once.
    placement.apply(window, QMargins());
    EXPECT_TRUE(placement.settled);
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(50, 60));
}

TEST_F(FormTest, ThePlotWindowIsPutInPlaceEveryRunWithTheImageAsItsWholeClientArea) {
    use_small_run(1, 1);
    click(form->forage_run_button);
    QWidget* plot = plot_window();
    ASSERT_NE(plot, nullptr);
    expect_plot_window_in_place(plot);
    // The offscreen screen (800 × 600) is smaller than the image: the
    // window fills its width, at the image's proportions.
    const QRect area = pellanor::available_area(corner);
    EXPECT_EQ(plot->frameGeometry().width(), area.width());
    EXPECT_LE(std::abs(plot->width() * image.height() - plot->height() * image.width()), image.width());

    // Maximised by the user: the next run shows it at its place again.
    plot->showMaximized();
    QApplication::processEvents();
    click(form->forage_run_button);
    ASSERT_EQ(plot_window(), plot);
    EXPECT_FALSE(plot->isMaximized());
    expect_plot_window_in_place(plot);
}
