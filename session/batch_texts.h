// The texts of a record as the batch tool reads them: the batch reads in
// the invariant culture, the window in the user's, so the window's texts
// are written in the batch's notation with every reading unchanged.
#pragma once

#include "sim/culture.h"
#include "sim/field_texts.h"

namespace pellanor {

// texts as read in culture, in the invariant culture's notation: every
// number reading of every field (the run's and the header's) gives in the
// invariant culture what it gives for the original in culture. A text that
// reads the same in both is kept as typed; a number that reads only in
// culture is written in the shortest invariant form that reads back to the
// same value ("0,09" becomes "0.09"; "1.200" becomes "1200.0", so that it
// still fails an integer reading); a text that does not read in culture but
// would in the invariant one is put in brackets ("[0.09]"), which never
// reads, so that it falls back there too.
FieldTexts batch_texts(const FieldTexts& texts, const Culture& culture);

// The same from any culture `from` into any culture `to` (batch_texts is
// from culture into the invariant one): a parameter file in the batch's
// notation opened in the window goes the other way.
FieldTexts texts_in_culture(const FieldTexts& texts, const Culture& from, const Culture& to);

}  // namespace pellanor
