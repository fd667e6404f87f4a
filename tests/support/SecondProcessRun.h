#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace testing {
class TestInfo;
}

namespace velmora::test {

// How a test runs again in a second process of the test program.
struct SecondProcessRun {
    // The second process's environment; gtest's variables that would change
    // which tests it runs or where it reports are dropped from it.
    QProcessEnvironment environment;
    // Its working folder, where its report is written too.
    QString folder;
    // Says the run in messages: "as nobody", say.
    std::string who;
    // Runs between fork and exec (raw system calls only).
    std::function<void()> childModifier;
    // The exit status that says childModifier failed, and what that means.
    std::optional<std::pair<int, std::string>> modifierFailure;
};

// Runs `test` alone in a second process of the test program, with
// --gtest_also_run_disabled_tests, and reports its failures here as
// failures of this test, each with its own file and line; a skip there
// skips this test, and a run that ends by a signal, by an exit code the
// report does not explain, or not at all (ten minutes) fails it.
void runTestInSecondProcess(const ::testing::TestInfo& test, const SecondProcessRun& run);

} // namespace velmora::test
