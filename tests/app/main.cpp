// Runs the window tests inside one QApplication, offscreen unless told otherwise.
#include <QApplication>

#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>

// Under AddressSanitizer an allocation that cannot be met returns null, as
// it does in the program, instead of ending the tests.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    cv::destroyAllWindows();
    return status;
}
