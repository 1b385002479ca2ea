// From the "Run" click to the finished plot shown, with the defaults,
// through the real main window (offscreen unless a display is chosen):
// the time split into simulation, drawing and the rest, with the fast
// drawing and with the sequential reference drawing, side by side.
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
    return identical ? 0 : 1;
}
