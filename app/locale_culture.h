// The number symbols of a Qt locale as the core reads and writes them.
#pragma once

#include <QLocale>

#include "sim/culture.h"

namespace pellanor {

// Decimal point, group separator and signs of the locale (UTF-8); the
// infinity and not-a-number symbols are "Infinity", "-Infinity", "NaN".
Culture culture_from_locale(const QLocale& locale);

}  // namespace pellanor
