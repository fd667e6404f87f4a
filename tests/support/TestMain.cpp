#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// A woken coroutine resumes from a later turn of its thread's event loop, and
// work on the thread pool hands its result back the same way: what a test's
// last objects cancelled or left finishing ends here, while the application
// still lives, instead of staying suspended past the leak check at exit.
// Turns without waiting: a wait no one ends stays reported.
void finishLeftoverWork()
{
    constexpr int kTurns = 20;
    for (int turn = 0; turn < kTurns; ++turn) {
        QThreadPool::globalInstance()->waitForDone(velmora::test::kWaitTimeoutMs);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace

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
    const int result = RUN_ALL_TESTS();
    finishLeftoverWork();
    return result;
}
