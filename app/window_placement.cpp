/*
 * Works out client rectangles from frame margins and a screen's free area, and puts live widgets
 * there. The rectangle functions are plain arithmetic and touch no window. FramePlacement joins
 * them to a widget: apply places it with the measured or estimated frame, and a later
 * frame_may_have_changed corrects that at most once, when real margins turn up.
 */
#include "app/window_placement.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace pellanor {

namespace {

// The top-left of a frame of `outer` size moved into `area` as far as it
// can go: up and left until its far edges are inside, but never past the
// area's top-left.
QPoint kept_inside(QPoint top_left, QSize outer, QRect area) {
    // With an area 1000 wide from 0, a frame 300 wide at 800 moves to 700; one 1200 wide gets -200
    // from min, which max lifts to 0.
    const int x = std::max(area.left(), std::min(top_left.x(), area.left() + area.width() - outer.width()));
    const int y = std::max(area.top(), std::min(top_left.y(), area.top() + area.height() - outer.height()));
    return {x, y};
}

QRect screen_area(const QScreen* screen) { return screen != nullptr ? screen->availableGeometry() : QRect(); }

}  // namespace

QRect plot_client_rect(QSize image, QPoint frame_top_left, QMargins frame, QRect available) {
    QSize client = image;
    if (!available.isEmpty() && !image.isEmpty()) {
        const int room_width = available.width() - frame.left() - frame.right();
        const int room_height = available.height() - frame.top() - frame.bottom();
        if (image.width() > room_width || image.height() > room_height) {
            // The tighter side decides: a 1000x800 image with room for 900x400 gets scale 0.5 and
            // becomes 500x400. The lower bound of 1 keeps the size valid even when the margins
            // leave no room.
            const double scale = std::min(static_cast<double>(room_width) / image.width(),
                                          static_cast<double>(room_height) / image.height());
            client = QSize(std::max(1L, std::lround(image.width() * scale)),
                           std::max(1L, std::lround(image.height() * scale)));
        }
        frame_top_left = kept_inside(frame_top_left, client.grownBy(frame), available);
    }
    return {frame_top_left + QPoint(frame.left(), frame.top()), client};
}

QRect centred_client_rect(QSize client, QMargins frame, QRect available) {
    const QSize outer = client.grownBy(frame);
    // Nothing is clamped here: a frame 200 wider than the area starts 100 left of it.
    const QPoint top_left = available.topLeft() + QPoint((available.width() - outer.width()) / 2,
                                                         (available.height() - outer.height()) / 2);
    return {top_left + QPoint(frame.left(), frame.top()), client};
}

QMargins frame_margins(const QWidget& window) {
    // Before its native window exists a widget reports no frame but a
    // frame geometry one pixel smaller than its geometry.
    if (!window.testAttribute(Qt::WA_WState_Created) || !window.isVisible()) return {};
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

QWidget* top_level_window(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == title && w->isVisible()) return w;
    return nullptr;
}

QRect available_area() { return screen_area(QGuiApplication::primaryScreen()); }

QRect available_area(QPoint point) {
    const QScreen* screen = QGuiApplication::screenAt(point);
    return screen_area(screen != nullptr ? screen : QGuiApplication::primaryScreen());
}

void FramePlacement::apply(QWidget& window, QMargins frame_estimate) {
    const QMargins known = frame_margins(window);
    // Null margins count as unknown, so a window that never gets a frame stays unsettled and keeps
    // the estimate.
    settled = !known.isNull();
    assumed = settled ? known : frame_estimate;
    window.setGeometry(place(assumed));
}

void FramePlacement::frame_may_have_changed(QWidget& window) {
    if (settled || !place) return;
    const QMargins known = frame_margins(window);
    if (known.isNull()) return;  // not framed yet
    // Set before setGeometry, whose move and resize events may call back into this method; the
    // flag makes those calls return at once.
    settled = true;
    if (known == assumed) return;
    assumed = known;
    window.setGeometry(place(known));
}

}  // namespace pellanor
