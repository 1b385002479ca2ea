/*
 * Reads the number symbols of a Qt locale one character at a time.
 */
#include "app/locale_culture.h"

#include <QString>

namespace pellanor {

namespace {
// A character outside ASCII takes several bytes: a no-break space (U+00A0) as group separator
// becomes C2 A0.
std::string utf8(QChar c) { return QString(c).toUtf8().toStdString(); }
}  // namespace

Culture culture_from_locale(const QLocale& locale) {
    Culture culture;
    culture.decimal_separator = utf8(locale.decimalPoint());
    culture.group_separator = utf8(locale.groupSeparator());
    culture.negative_sign = utf8(locale.negativeSign());
    culture.positive_sign = utf8(locale.positiveSign());
    culture.infinity = "Infinity";
    culture.negative_infinity = "-Infinity";
    culture.nan = "NaN";
    return culture;
}

}  // namespace pellanor
