// From the "Run" click to the finished plot shown, with the defaults,
// through the real main window (offscreen unless a display is chosen):
// the time split into simulation, drawing and the rest, with the fast
// drawing and with the sequential reference drawing, side by side; and
// beside them, on the same CPUs, the bare model and the batch tool's run
// and plot of the same record (encoded as PNG).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/form1.h"
#include "plot/plot.h"
#include "session/record.h"
#include "sim/model.h"
#include "sim/run.h"

namespace {

using seconds = std::chrono::duration<double>;

struct Figures {
    double total = 0, simulation = 0, drawing = 0;
    double rest() const { return total - simulation - drawing; }
};

Figures click_run(Form1& form) {
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(form.forage_run_button, Qt::LeftButton);
    Figures f;
    f.total = seconds(std::chrono::steady_clock::now() - start).count();
    f.simulation = seconds(form.last_run_timings().simulation).count();
    f.drawing = seconds(form.last_run_timings().drawing).count();
    return f;
}

// The best of rounds of f's wall time, in seconds.
template <typename F>
double best_time(int rounds, F&& f) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, seconds(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

Figures best(const std::vector<Figures>& runs) {
    return *std::min_element(runs.begin(), runs.end(),
                             [](const Figures& a, const Figures& b) { return a.total < b.total; });
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int fast_runs = 3, reference_runs = 3;

    Form1 form;
    form.fix_seed_for_testing(1);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "bench_app: the main window was not shown\n");
        return 1;
    }

    std::vector<Figures> fast, reference;
    click_run(form);  // warms the caches and opens the plot window
    for (int i = 0; i < fast_runs; ++i) fast.push_back(click_run(form));
    const cv::Mat fast_image = form.trace_image.clone();

    // The same record as the batch tool makes it (its run and its plot,
    // encoded), and the bare model on arrays already set to their initial
    // values, in this process and on its CPUs.
    const int side_runs = 5;
    pellanor::RunSession batch_session;
    cv::Mat batch_image;
    const double batch_record = best_time(side_runs, [&] {
        pellanor::FieldTexts texts;
        pellanor::RecordPlot plot;
        plot.draw = true;
        plot.image = &batch_image;
        const pellanor::RecordOutcome outcome = pellanor::carry_out_record(batch_session, texts, 1, plot);
        if (!outcome.error.empty()) std::fprintf(stderr, "bench_app: %s\n", outcome.error.c_str());
    });
    pellanor::FieldTexts texts;
    pellanor::RunArrays arrays;
    const pellanor::ParameterReading reading =
        pellanor::read_run_parameters(texts, pellanor::invariant_culture(), arrays.foraging_day_food);
    double bare_model = 1e30;
    for (int i = 0; i < side_runs; ++i) {
        pellanor::allocate_run_arrays(arrays, reading.params.repeats, reading.params.cycles,
                                      static_cast<std::int32_t>(reading.params.total_steps),
                                      reading.params.overall_not_foraging_cost);
        std::mt19937 generator(1);
        bare_model = std::min(bare_model, best_time(1, [&] { pellanor::simulate_sigmoid_model(reading.params, arrays, generator); }));
    }

    form.set_plot_drawer(pellanor::draw_foraging_plot_reference);
    for (int i = 0; i < reference_runs; ++i) reference.push_back(click_run(form));
    const bool identical = cv::norm(fast_image, form.trace_image, cv::NORM_INF) == 0;

    const Figures f = best(fast), r = best(reference);
    std::printf("Run click to finished plot, default parameters (10 runs x 864000 steps, %d hardware threads)\n",
                static_cast<int>(std::thread::hardware_concurrency()));
    std::printf("%-12s %12s %12s %12s %12s\n", "drawing", "total s", "simulation s", "drawing s", "rest s");
    std::printf("%-12s %12.3f %12.3f %12.3f %12.3f   (best of %d)\n", "fast", f.total, f.simulation,
                f.drawing, f.rest(), fast_runs);
    std::printf("%-12s %12.3f %12.3f %12.3f %12.3f   (best of %d)\n", "reference", r.total, r.simulation,
                r.drawing, r.rest(), reference_runs);
    std::printf("speed-up end to end: %.2fx (goal 4x); drawing alone: %.2fx; plots identical: %s\n",
                r.total / f.total, r.drawing / f.drawing, identical ? "yes" : "NO");
    std::printf("bare model %.3f s (window's simulation / model %.2f); batch tool's run + plot of the record "
                "%.3f s (best of %d)\n",
                bare_model, f.simulation / bare_model, batch_record, side_runs);
    std::printf("window's Run to finished plot / batch tool's run + plot: %.2f (goal <= 1.2)\n",
                f.total / batch_record);
    return identical ? 0 : 1;
}
