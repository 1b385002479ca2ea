// The desktop program: the main window "The Pellanor" and, from the first
// run on, the plot window "Foraging". Command-line arguments are ignored.
#include <QApplication>

#include <opencv2/highgui.hpp>

#include "app/form1.h"

int main(int argc, char** argv) {
    // The application object comes before any window, the plot window's too.
    QApplication application(argc, argv);
    {
        Form1 window;
        window.show();
        application.exec();
    }
    cv::destroyAllWindows();
    return 0;
}
