// The colours of the main window (RGB).
#pragma once

#include <QColor>

namespace pellanor::colours {

inline const QColor pale_green{192, 255, 192};    // editable input fields
inline const QColor light_red{255, 128, 128};     // counter and mean-time fields
inline const QColor yellow_green{192, 255, 50};   // result field of a run
inline const QColor lime{0, 255, 0};              // a button that can be used
inline const QColor gold{255, 215, 0};            // a button that cannot
inline const QColor aqua{0, 255, 255};            // a flat button under the mouse
inline const QColor pale_pink{255, 192, 192};     // the runs and cycles fields while a buffer is open
inline const QColor dark_orange{255, 140, 0};     // frame of a field whose text did not read
inline const QColor red{255, 0, 0};               // "Red for second" pressed
inline const QColor white{255, 255, 255};         // window and file-row fields

}  // namespace pellanor::colours
