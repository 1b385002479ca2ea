// Fuzz target: a whole run through the core from arbitrary field texts.
//
// Input layout: the first line holds up to three option characters: the
// time unit ('s', 'm' or 'h'), the line thickness ('1'..'9', '0' for 10)
// and the culture ('e' English, 'g' German). Every further line is the
// text of the next field in fuzzed_fields(), in order; fields without a
// line keep their default text.
//
// A run is carried out when its arrays stay small (a larger one is
// refused here, which is a valid outcome); then the plot is drawn, the
// summary formed, a small results buffer created and filled, and the
// export text written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plot/plot.h"
#include "session/run_session.h"
#include "sim/culture.h"
#include "sim/field_texts.h"
#include "sim/run_parameters.h"

namespace {

using namespace pellanor;

// The largest run the fuzzer carries out: repeats x time steps.
constexpr std::int64_t max_trace_elements = 40'000;
// The largest results buffer it creates, in values.
constexpr std::int64_t max_buffer_values = 200'000;

const std::vector<std::string>& fuzzed_fields() {
    static const std::vector<std::string> names = {
        "foraging_repeats_tb",
        "foraging_max_time_points_tb",
        "hours_foraging_tb",
        "hours_not_foraging_tb",
        "time_to_reach_foraging_tb",
        "sigmoid_constant_tb",
        "foraging_food_energy_value_J_tb",
        "foraging_food_energy_value2_J_tb",
        "time_to_ingest_tb",
        "time_to_ingest2_tb",
        "foraging_costs_of_foraging_value_Js_tb",
        "foraging_overall_costs_not_foraging_value_J_tb",
        "foraging_costs_not_foraging_value_Js_tb",
        "foraging_catch_probability_tb",
        "foraging_catch_probability2_tb",
        "foraging_upper_energy_limit_J_tb",
        "foraging_hours_tb",
        "forage_graph_top_tb",
        "forage_graph_bottom_tb",
        "foraging_buffer_columns_tb",
        "split_suffix_tb",
        "foraging_mean_time_to_equilibrate_energy_tb",
        "foraging_mean_time_to_feed_chics_tb",
        "foraging_day1_tb",
        "foraging_day2_tb",
        "foraging_day3_tb",
        "foraging_day4_tb",
        "foraging_day5_tb",
        "foraging_day6_tb",
        "foraging_day7_tb",
        "foraging_day8_tb",
        "foraging_day9_tb",
        "foraging_day10_tb",
        "foraging_day11_tb",
        "foraging_day12_tb",
        "foraging_day13_tb",
        "foraging_day14_tb",
        "foraging_day15_tb",
    };
    return names;
}

Culture german_culture() {
    Culture c;
    c.decimal_separator = ",";
    c.group_separator = ".";
    return c;
}

std::vector<std::string_view> split_lines(std::string_view data) {
    std::vector<std::string_view> lines;
    while (true) {
        const auto end = data.find('\n');
        lines.push_back(data.substr(0, end));
        if (end == std::string_view::npos) break;
        data.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const auto lines = split_lines(data);

    FieldTexts texts;
    int thickness = 1;
    Culture culture = invariant_culture();
    const std::string_view options = lines.front();
    if (options.size() > 0) {
        if (options[0] == 'm') texts.time_unit = TimeUnit::minutes;
        if (options[0] == 'h') texts.time_unit = TimeUnit::hours;
    }
    if (options.size() > 1 && options[1] >= '0' && options[1] <= '9')
        thickness = options[1] == '0' ? 10 : options[1] - '0';
    if (options.size() > 2 && options[2] == 'g') culture = german_culture();

    const auto& names = fuzzed_fields();
    for (std::size_t i = 1; i < lines.size() && i - 1 < names.size(); ++i)
        *field_text(texts, names[i - 1]) = std::string(lines[i]);

    // The size check reads the parameters on its own copy: a larger run is
    // refused here, before the session carries it out.
    {
        FieldTexts probe = texts;
        std::array<double, days_with_food> day_food{};
        const ParameterReading reading = read_run_parameters(probe, culture, day_food);
        if (reading.ok() && check_run_counts(reading.params).status == RunCheck::ok &&
            static_cast<std::int64_t>(reading.params.repeats) * reading.params.total_steps > max_trace_elements)
            return 0;
    }

    RunSession session;
    const SessionRun outcome = session.run(texts, culture, 12345u);
    if (!outcome.ok()) return 0;
    const RunParameters& params = outcome.reading.params;

    cv::Mat image = new_trace_image();
    const PlotInput input = plot_input(params, session.arrays(), thickness, true);
    const PlotStatus status =
        draw_foraging_plot(image, input, texts.forage_graph_top_tb, texts.forage_graph_bottom_tb, culture,
                           [&] { texts.foraging_final_mean_tb = outcome.summary_text; }, 2);
    if (status != PlotStatus::drawn) return 0;

    // The buffer is created from the fields, which may ask for more than
    // the fuzzer allows; shrink the capacity text then.
    const std::int64_t values = buffer_value_count(3, params.cycles, params.repeats);
    if (values < 0 || values > max_buffer_values) return 0;
    texts.foraging_buffer_columns_tb.assign(1, '3');
    if (!session.create_buffer(texts, culture)) return 0;
    for (int i = 0; i < 4; ++i) session.add_to_buffer(texts, culture);
    const std::string text = session.export_text(texts.time_unit);
    (void)text;
    return 0;
}
