// The desktop program: the main window "The Pellanor" and, from the first
// run on, the plot window "Foraging". Command-line arguments are ignored.
#include <cstdio>
#include <exception>

#include <QApplication>

#include <opencv2/highgui.hpp>

#include "app/form1.h"

int main(int argc, char** argv) {
    // The toolkit would read options of its own from the command line
    // (a style sheet, a platform, right-to-left layout): it is given the
    // program name alone. Its argument count must outlive the application.
    static char fallback_name[] = "pellanor";
    static int toolkit_argc = 1;
    static char* toolkit_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name, nullptr};
    // The application object comes before any window, the plot window's too.
    QApplication application(toolkit_argc, toolkit_argv);
    try {
        Form1 window;
        window.show();
        application.exec();
    } catch (const std::exception& e) {
        // Only the window's construction can get here: every handler keeps
        // its exceptions to itself.
        std::fprintf(stderr, "pellanor: %s\n", e.what());
        cv::destroyAllWindows();
        return 1;
    }
    cv::destroyAllWindows();
    return 0;
}
