// Runs the window tests inside one QApplication, offscreen unless told otherwise.
#include <QApplication>

#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>

// Under AddressSanitizer an allocation that cannot be met returns null, as
// it does in the program, instead of ending the tests.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
// The toolkit, font and display libraries keep caches for the life of the
// process, the plot window's library among them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt5Core\nleak:libQt5Gui\nleak:libQt5Widgets\nleak:libQt5Test\n"
           "leak:libopencv_highgui\nleak:libfontconfig\nleak:libglib\nleak:libdbus\n";
}

namespace {

// The offscreen platform says for every fixed-size window that it cannot
// pass size hints on; other messages pass as usual.
QtMessageHandler default_handler = nullptr;
void filter_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains("does not support propagateSizeHints")) return;
    if (default_handler) default_handler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    default_handler = qInstallMessageHandler(filter_messages);
    QApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    cv::destroyAllWindows();
    return status;
}
