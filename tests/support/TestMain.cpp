#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <execinfo.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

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

// A case that crashes says where: the signal, the case and the stack, on
// the standard error, before the process ends as the signal ends it.
void sayWhereItCrashed(int signal)
{
    const auto say = [](const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); };
    say("\n*** crashed with signal ");
    char number[8] = {};
    std::snprintf(number, sizeof number, "%d", signal);
    say(number);
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        say(" in ");
        say(test->test_suite_name());
        say(".");
        say(test->name());
    }
    say("\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void sayCrashes()
{
    // Loaded once here, so that the handler allocates nothing.
    void* frame = nullptr;
    (void)backtrace(&frame, 1);
    for (const int signal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        std::signal(signal, sayWhereItCrashed);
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
    // A line written before a crash reaches ctest's log: the standard
    // output is a pipe there, which would hold it in a buffer the crash loses.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    sayCrashes();
    velmora::test::ScopedTestHome processHome;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    finishLeftoverWork();
    return result;
}
