#include "cli/fallback_warnings.h"

#include <set>
#include <utility>

#include "sim/fields.h"
#include "sim/numbers.h"
#include "sim/quote_text.h"
#include "sim/run_parameters.h"

namespace pellanor::batch {

std::vector<std::string> fallback_warnings(const Options& options) {
    // A field's fallback depends on its own text alone, so the base texts
    // and each sweep value are read once, not every record.
    const Culture invariant = invariant_culture();
    std::set<std::string> swept;
    for (const Sweep& sweep : options.sweeps)
        if (const FieldInfo* info = find_field(sweep.field)) swept.insert(std::string(info->control));
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<std::string> lines;
    const auto check = [&](const FieldTexts& texts, const std::string* only) {
        for (const FieldFallback& fallback : run_fallbacks(texts, invariant)) {
            const std::string control(fallback.control);
            if (only != nullptr ? control != *only : swept.count(control) > 0) continue;
            if (!seen.emplace(control, fallback.text).second) continue;
            const bool fraction = fallback.note.starts_with("Not a whole number");
            lines.push_back("warning: " + control + ": " + quoted_for_message(fallback.text) +
                            (fraction ? " is not a whole number" : " is not a number") + "; the runs use " +
                            format_general(fallback.value, invariant));
        }
    };
    check(options.texts, nullptr);
    for (const Sweep& sweep : options.sweeps) {
        const FieldInfo* info = find_field(sweep.field);
        if (info == nullptr) continue;
        const std::string control(info->control);
        for (const std::string& value : sweep.values) {
            FieldTexts texts = options.texts;
            text_of(texts, *info) = value;
            check(texts, &control);
        }
    }
    return lines;
}

}  // namespace pellanor::batch
