// The time unit of one simulation step and the texts that follow it.
#pragma once

#include <cstdint>
#include <string>

namespace pellanor {

enum class TimeUnit { seconds, minutes, hours };

// The four labels that name the unit, in the order a unit change sets them.
struct UnitLabels {
    std::string label657;                      // "The costs of foraging, J/s"
    std::string label659;                      // "The costs of not foraging, J/s"
    std::string time_to_reach_foraging_label;  // "Time to reach foraging area, s"
    std::string time_to_ingest_label;          // "Time to ingest, s ( integer value only )"
};

UnitLabels unit_labels(TimeUnit unit);
char unit_letter(TimeUnit unit);                // 's', 'm', 'h'
std::int32_t steps_per_hour(TimeUnit unit);     // 3600, 60, 1
std::int32_t steps_per_24h_day(TimeUnit unit);  // 86400, 1440, 24

// The first checked box in the order seconds, minutes, hours decides;
// with none checked, seconds.
TimeUnit selected_unit(bool seconds_checked, bool minutes_checked, bool hours_checked);

}  // namespace pellanor
