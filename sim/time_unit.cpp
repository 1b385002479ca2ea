/*
 * Turns the chosen step unit into label texts, a letter and step counts, with seconds as the
 * result when no other case applies.
 */
#include "sim/time_unit.h"

namespace pellanor {

UnitLabels unit_labels(TimeUnit unit) {
    // A std::string, because adding a bare char to a literal would move a pointer instead of
    // joining text.
    const std::string letter(1, unit_letter(unit));
    return UnitLabels{
        "The costs of foraging, J/" + letter,
        "The costs of not foraging, J/" + letter,
        "Time to reach foraging area, " + letter,
        "Time to ingest, " + letter + " ( integer value only )",
    };
}

char unit_letter(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::minutes: return 'm';
        case TimeUnit::hours: return 'h';
        case TimeUnit::seconds: break;
    }
    // Seconds break out of the switch to get here.
    return 's';
}

std::int32_t steps_per_hour(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::minutes: return 60;
        case TimeUnit::hours: return 1;
        case TimeUnit::seconds: break;
    }
    return 3600;
}

// Builds on the hourly count, so the two cannot disagree.
std::int32_t steps_per_24h_day(TimeUnit unit) { return 24 * steps_per_hour(unit); }

TimeUnit selected_unit(bool seconds_checked, bool minutes_checked, bool hours_checked) {
    if (seconds_checked) return TimeUnit::seconds;
    if (minutes_checked) return TimeUnit::minutes;
    if (hours_checked) return TimeUnit::hours;
    return TimeUnit::seconds;
}

}  // namespace pellanor
