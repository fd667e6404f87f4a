#include <QApplication>

#include <gtest/gtest.h>

// Every test executable runs inside a Qt application so that timers, queued
// calls and coroutines have an event loop; windows go to the offscreen platform.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
