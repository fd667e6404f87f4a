/*
 * Checks that the engine managers, installers and downloads end the process with a telling message
 * when a pointer they depend on is null. Each helper builds a complete set of options, lets a
 * callback take one member away, and then makes or runs the service, so that member is the only
 * difference from a full set. The table pairs these calls with their messages, and EXPECT_DEATH
 * runs them in a child process. The interface language is covered at compile time instead, by the
 * static assertions.
 */
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"
#include "VelmoraTrovik/engines/qwen/QwenModelScopeDownload.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <vector>

using namespace velmora;

namespace {

// One required dependency taken away, and the message the process dies with.
struct MissingDependency {
    const char* name;
    // Meant to run inside EXPECT_DEATH only: called directly, a refused dependency would end the
    // test program itself.
    std::function<void()> build;
    // Matched as a regular expression against the child's error output, where a partial match is
    // enough. It names both the service and the dependency, so dying for another reason does not
    // pass.
    const char* message;
};

// Built on first use and kept until the program ends, so the pointers that the helpers store in
// their options stay valid.
GateFileManager& gateFiles()
{
    static GateFileManager files([] { return AppLanguage::en; });
    return files;
}

const LanguageProvider english = [] { return AppLanguage::en; };

// Each takes its interface language where it is made: none can be made without one.
static_assert(!std::is_default_constructible_v<QwenAsrModelManager::Operations>);
static_assert(!std::is_default_constructible_v<QwenManagedRuntime::InstallOptions>);
static_assert(!std::is_default_constructible_v<WhisperRuntimeManager::InstallOptions>);

// The language has to be given in the braces, since Operations cannot be default-constructed. The
// clock and the files are pointers, which can be filled in afterwards and nulled by a case.
QwenAsrModelManager::Operations qwenOperations()
{
    QwenAsrModelManager::Operations operations { .interfaceLanguage = english };
    operations.clock = &Clock::system();
    operations.files = &gateFiles();
    return operations;
}

WhisperModelManager::Environment whisperEnvironment()
{
    return WhisperModelManager::Environment::standard(english, Clock::system(), gateFiles());
}

// Construction alone has to trigger the refusal; no method is called. The environment is made anew
// on each call, so a member removed by one case is back for the next.
void makeWhisperModels(const std::function<void(WhisperModelManager::Environment&)>& remove)
{
    WhisperModelManager::Environment environment = whisperEnvironment();
    remove(environment);
    WhisperModelManager manager(QStringLiteral("/nonexistent/velmora-models"), &WhisperModelManager::defaultIdentity,
        environment);
}

// A download through a manager made without what it needs for one.
void downloadWithWhisperModels(const std::function<void(WhisperModelManager::Environment&)>& remove)
{
    WhisperModelManager::Environment environment = whisperEnvironment();
    remove(environment);
    // Unlike makeWhisperModels, this goes on to call download() and waits for the task, because
    // the HTTP client is needed for a download rather than for the manager itself.
    WhisperModelManager manager(
        QStringLiteral("/nonexistent/velmora-models"), &WhisperModelManager::defaultIdentity, environment);
    (void)QCoro::waitFor(manager.download(WhisperModelTier::small));
}

// As with the Whisper models, the check belongs to the constructor, so making the manager is the
// whole test.
void makeQwenModels(const std::function<void(QwenAsrModelManager::Operations&)>& remove)
{
    QwenAsrModelManager::Operations operations = qwenOperations();
    remove(operations);
    QwenAsrModelManager manager(operations);
}

// The installer is a static function, so there is no object to refuse. The other arguments are
// left empty because the call is expected to die before it needs them.
void installQwenRuntime(const std::function<void(QwenManagedRuntime::InstallOptions&)>& remove)
{
    QwenManagedRuntime::InstallOptions options { .interfaceLanguage = english };
    options.clock = &Clock::system();
    options.files = &gateFiles();
    remove(options);
    (void)QCoro::waitFor(QwenManagedRuntime::installManagedRuntime(options, {}, {}));
}

void installWhisperRuntime(const std::function<void(WhisperRuntimeManager::InstallOptions&)>& remove)
{
    // The options keep only a pointer to this client, so it has to live until the wait below has
    // finished.
    HttpClient http(Clock::system());
    WhisperRuntimeManager::InstallOptions options { .interfaceLanguage = english };
    options.files = &gateFiles();
    options.clock = &Clock::system();
    options.http = &http;
    // Runs after every member is set; any earlier, a later assignment would put the removed
    // dependency back.
    remove(options);
    (void)QCoro::waitFor(WhisperRuntimeManager::installManagedRuntime(options, {}, {}));
}

void downloadFromModelScope(const std::function<void(QwenModelScopeDownload::Operations&)>& remove)
{
    // Declared before the operations that are built from it, so it is destroyed after them.
    HttpClient http(Clock::system());
    QwenModelScopeDownload::Operations operations
        = QwenModelScopeDownload::Operations::standard(Clock::system(), gateFiles(), http);
    remove(operations);
    (void)QCoro::waitFor(QwenModelScopeDownload::run({}, operations, {}));
}

void downloadWhisperModel(const std::function<void(WhisperModelManager::TransferControl&)>& remove)
{
    // The control carries the clock and the file manager, while the HTTP client is a separate
    // argument of downloadWithResume. That is why the table has no client case for the transfer.
    WhisperModelManager::TransferControl control;
    control.clock = &Clock::system();
    control.fileManager = &gateFiles();
    remove(control);
    HttpClient http(Clock::system());
    (void)QCoro::waitFor(WhisperModelManager::downloadWithResume(
        {}, {}, QStringLiteral("/nonexistent/model.bin"), {}, {}, http, 1, {}, control));
}

} // namespace

TEST(EngineDependencies, AnEngineServiceIsRefusedWithoutWhatItCannotDoWithout)
{
    // In this style the child starts the test program again and runs this test from the top up to
    // the death statement in question, instead of carrying on from a fork of a process that may
    // have threads. It has to be set before the first EXPECT_DEATH.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Since the table is rebuilt in each child, a row may only store its call, not perform it. The
    // generic lambdas let the same short form work on different option types; note that the
    // transfer control names its member `fileManager` and its message says "file manager", unlike
    // the others. A newly required dependency needs a row of its own.
    const std::vector<MissingDependency> cases {
        { "Qwen models: clock", [] { makeQwenModels([](auto& o) { o.clock = nullptr; }); },
            "QwenAsrModelManager: the operations have no clock" },
        { "Qwen models: files", [] { makeQwenModels([](auto& o) { o.files = nullptr; }); },
            "QwenAsrModelManager: the operations have no file system" },
        { "Qwen runtime: clock", [] { installQwenRuntime([](auto& o) { o.clock = nullptr; }); },
            "QwenManagedRuntime: the install options have no clock" },
        { "Qwen runtime: files", [] { installQwenRuntime([](auto& o) { o.files = nullptr; }); },
            "QwenManagedRuntime: the install options have no file system" },
        { "ModelScope: clock", [] { downloadFromModelScope([](auto& o) { o.clock = nullptr; }); },
            "QwenModelScopeDownload: the operations have no clock" },
        { "ModelScope: files", [] { downloadFromModelScope([](auto& o) { o.files = nullptr; }); },
            "QwenModelScopeDownload: the operations have no file system" },
        { "Whisper models: clock", [] { makeWhisperModels([](auto& e) { e.clock = nullptr; }); },
            "WhisperModelManager: the environment has no clock" },
        { "Whisper models: files", [] { makeWhisperModels([](auto& e) { e.files = nullptr; }); },
            "WhisperModelManager: the environment has no file system" },
        { "Whisper models download: HTTP client",
            [] { downloadWithWhisperModels([](auto& e) { e.http = nullptr; }); },
            "WhisperModelManager: the environment has no HTTP client" },
        { "Whisper transfer: clock", [] { downloadWhisperModel([](auto& c) { c.clock = nullptr; }); },
            "WhisperModelManager: the transfer control has no clock" },
        { "Whisper transfer: files", [] { downloadWhisperModel([](auto& c) { c.fileManager = nullptr; }); },
            "WhisperModelManager: the transfer control has no file manager" },
        { "Whisper runtime install: files", [] { installWhisperRuntime([](auto& o) { o.files = nullptr; }); },
            "WhisperRuntimeManager: the install options have no file system" },
        { "Whisper runtime install: clock", [] { installWhisperRuntime([](auto& o) { o.clock = nullptr; }); },
            "WhisperRuntimeManager: the install options have no clock" },
        { "Whisper runtime install: HTTP client",
            [] { installWhisperRuntime([](auto& o) { o.http = nullptr; }); },
            "WhisperRuntimeManager: the install options have no HTTP client" },
    };
    for (const MissingDependency& c : cases) {
        SCOPED_TRACE(c.name);
        // A call that returns normally fails the expectation as well. EXPECT rather than ASSERT
        // lets the remaining rows run after a failure.
        EXPECT_DEATH(c.build(), c.message);
    }
}
