// Where the program's windows go on the screen: the plot window's frame at
// a fixed place with its image area at the image's own size (fitted into
// the screen when the screen is smaller), and the main window's frame
// centred. A window manager adds its frame only after a window is mapped,
// so a placement is made with the frame known at the time and made again
// once the real frame is known.
#pragma once

#include <functional>

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace pellanor {

// The client rectangle (screen pixels) of the plot window: the image
// area at `image` size, with the frame's top-left at `frame_top_left`,
// where `frame` is the decoration around the client area. A frame that
// would reach beyond `available` (the screen less its panels) moves up or
// left as far as needed, never past the top-left of `available`; a frame
// larger than `available` shrinks, and the image area with it, keeping
// the image's proportions.
QRect plot_client_rect(QSize image, QPoint frame_top_left, QMargins frame, QRect available);

// The client rectangle whose frame is centred on `available`.
QRect centred_client_rect(QSize client, QMargins frame, QRect available);

// The decoration around a top-level widget as the window system reports
// it: zero until a window manager has framed the window (and always
// without one).
QMargins frame_margins(const QWidget& window);

// The visible top-level widget with this window title, or nullptr.
QWidget* top_level_window(const QString& title);

// The available area (the screen less its panels) of the primary screen,
// or of the screen that holds `point` (the primary one when none does);
// empty without any screen.
QRect available_area();
QRect available_area(QPoint point);

// Keeps a top-level window where it was put until its real frame is
// known: `place` gives the client rectangle for a given frame. Call
// `apply` to put the window in place; call `frame_may_have_changed` from
// the window's move, resize and paint events: once a frame (other than
// the one the last placement assumed) is known, the window is put in
// place again for it, and no more after that.
struct FramePlacement {
    std::function<QRect(QMargins frame)> place;
    QMargins assumed;      // the frame the last placement assumed
    bool settled = false;  // placed for the real frame

    void apply(QWidget& window, QMargins frame_estimate);
    void frame_may_have_changed(QWidget& window);
};

}  // namespace pellanor
