#include "support/ScopedTestHome.h"

#include <QApplication>

#include <gtest/gtest.h>

// Every test executable runs inside a Qt application so that timers, queued
// calls and coroutines have an event loop; windows go to the offscreen
// platform. The whole process gets a throwaway home and XDG folders, so no
// test reads or writes the real user's settings or data.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    velmora::test::ScopedTestHome processHome;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
