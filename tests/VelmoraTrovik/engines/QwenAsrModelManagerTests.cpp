/*
 * Drives the download manager end to end while the runtime, the download tool and the free-space
 * figure are fakes and the files on disk are real. ManagerFixture turns its own fields into the
 * Operations the manager calls, so a test sets a field, starts a download and then reads the
 * manager's published state. Downloads are coroutines: tests that need only the result block on
 * them with QCoro::waitFor, while tests that act in mid-download use startDownload and pump with
 * waitUntil. Expected texts are built in kLanguage and compared whole. The fixture is declared
 * before the manager in each test, since the manager's callbacks point back into it.
 */
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Manager = QwenAsrModelManager;
using Variant = QwenAsrModelVariant;
using Interruption = Manager::DownloadInterruption;
using Status = Manager::StatusKey;
using Kind = QwenAsrModelDownloadError::Kind;

// The interface language the manager is given: not the default one, so a
// text built in any other language shows.
constexpr AppLanguage kLanguage = AppLanguage::zhTW;

// ASSERT needs a void function and returns from this helper only, so after a failed open the
// calling test is marked failed but still runs on. The parent folder is made first because QFile
// does not create folders.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A file of `size` bytes that takes no room on the disk.
void writeSparse(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Growing an empty file by resize sets its length without writing data, so code that sums file
    // sizes sees `size` bytes.
    ASSERT_TRUE(file.resize(size));
}

// Labels are built in the same language that operations() hands the manager, so comparing with
// statusText() also checks which language it used.
QString status(Status key)
{
    return Manager::statusLabel(key, kLanguage);
}

// Success and an error of some other type both give nullopt. Comparing with a Kind therefore fails
// in both cases, and no separate success check is needed.
std::optional<Kind> kindOf(const Result<void>& result)
{
    if (result)
        return std::nullopt;
    const QwenAsrModelDownloadError* error = result.error().as<QwenAsrModelDownloadError>();
    return error ? std::optional(error->kind) : std::nullopt;
}

// Fakes for the runtime, the tool and the volume, over a models folder in a
// private home.
struct ManagerFixture {
    test::ScopedTestHome home;
    // Built from `home`, which must stay declared above it: members are initialised in declaration
    // order.
    QString modelsRoot = home.home() + QStringLiteral("/models");
    GateFileManager files { [] { return AppLanguage::en; } };
    bool runtimePresent = true;
    // Empty stands for a volume whose free space is unknown, which is not the same as zero bytes
    // free.
    std::optional<qint64> capacity;
    QStringList events;
    QList<QStringList> downloads;
    // A test sets `fetch` and `install` only if it expects them to be reached. Calling an empty
    // std::function throws, so an unexpected download or install does not pass unnoticed.
    std::function<QCoro::Task<Result<void>>(QString folder, CancellationToken)> fetch;
    std::function<QCoro::Task<Result<Manager::Tools>>(
        QwenManagedRuntime::ProgressCallback, CancellationToken)>
        install;

    QString folder(Variant variant) const { return modelsRoot + QLatin1Char('/') + directoryName(variant); }

    // The callbacks capture `this` and read the fields at the time of each call. A test may thus
    // change runtimePresent, capacity or fetch after the manager exists, but the fixture must
    // neither move nor die before the manager and its running downloads.
    Manager::Operations operations()
    {
        Manager::Operations operations { .interfaceLanguage = [] { return kLanguage; } };
        operations.runtimeResolver = [this]() -> std::optional<Manager::Tools> {
            if (!runtimePresent)
                return std::nullopt;
            return Manager::Tools { QStringLiteral("/rt/bin/python"), QStringLiteral("/rt/bin/hf") };
        };
        operations.runtimeInstaller
            = [this](QwenManagedRuntime::ProgressCallback progress, CancellationToken token) {
                  return install(std::move(progress), std::move(token));
              };
        operations.downloader = [this](QString program, QStringList arguments, CancellationToken token) {
            // The program goes in front of its arguments, so one list comparison covers the whole
            // command.
            downloads.append(QStringList { program } + arguments);
            // The arguments are "download", the repository, "--local-dir" and the folder, so index
            // 3 is the target folder. With a shorter list, value() gives an empty string instead
            // of reading out of range.
            return fetch(arguments.value(3), std::move(token));
        };
        // This is the real check on the real folder, not a flag. A fake download has to leave
        // model.safetensors behind to count as installed.
        operations.isModelInstalled
            = [this](Variant variant) { return QwenAsrService::isUsableModelDirectory(folder(variant)); };
        operations.availableCapacity = [this](const QString&) { return capacity; };
        operations.modelsRoot = modelsRoot;
        operations.clock = &Clock::system();
        operations.files = &files;
        return operations;
    }
};

// The folder is taken by value because a coroutine keeps its parameters in its own frame, while a
// reference could outlive the caller's string.
QCoro::Task<Result<void>> writeWeights(QString folder)
{
    writeFile(folder + QStringLiteral("/model.safetensors"), "weights");
    co_return {};
}

// Waits for a cancel (then ends after a short delay, like a real child).
QCoro::Task<Result<void>> untilCancelled(QStringList* events, QString name, CancellationToken token)
{
    // The event is noted before the first suspension, so a test that sees "start" knows the fake
    // is running and can be cancelled. `events` is a bare pointer and must outlive the coroutine.
    events->append(QStringLiteral("start ") + name);
    while (!token.isCancelled())
        (void)co_await sleepFor(Clock::system(), std::chrono::milliseconds(20), token);
    // This sleep gets no token, so it lasts its full 100 ms even though a cancel has come. Without
    // the gap, a manager that starts the next download before this one has ended could still
    // produce the right order of events.
    co_await sleepFor(Clock::system(), std::chrono::milliseconds(100));
    events->append(QStringLiteral("end ") + name);
    co_return std::unexpected(Error::cancelled());
}

// Starts a download without waiting for it; `out` stays empty until the download ends. QCoro runs
// a task at once up to its first suspension and lets it go on after the Task object is dropped.
// The manager and `out` are held by reference, so a test has to wait for `out` before they go out
// of scope.
void startDownload(Manager& manager, Variant variant, std::optional<Result<void>>& out)
{
    // Everything comes in as parameters, not captures: the lambda object dies at the end of this
    // statement, but the parameters live on in the coroutine frame.
    [](Manager& m, Variant v, std::optional<Result<void>>& o) -> QCoro::Task<> {
        QCoro::Task<Result<void>> running = m.download(v);
        o.emplace(co_await std::move(running));
    }(manager, variant, out);
}

} // namespace

TEST(QwenAsrModelManager, AFailureIsPublishedAndAReadyVariantLaterForgetsIt)
{
    ManagerFixture fixture;
    fixture.fetch = [](QString, CancellationToken) -> QCoro::Task<Result<void>> {
        co_return std::unexpected(Error(QwenModelDownloadFailure { 1, QwenModelDownloadReason::network, 7 }));
    };
    Manager manager(fixture.operations());
    const Result<void> failed = QCoro::waitFor(manager.download(Variant::b06q4));
    ASSERT_FALSE(failed);
    // The tool's error keeps its own type on the way through the manager; it is not turned into a
    // QwenAsrModelDownloadError.
    ASSERT_NE(failed.error().as<QwenModelDownloadFailure>(), nullptr);
    const QString message
        = QwenModelDownloadFailure { 1, QwenModelDownloadReason::network, 7 }.localizedMessage(
            kLanguage);
    EXPECT_EQ(manager.lastError(), message);
    EXPECT_EQ(manager.statusText(), status(Status::failed));
    EXPECT_EQ(manager.downloadInterruptions().at(Variant::b06q4), Interruption::failed(message));
    EXPECT_EQ(manager.downloadingVariant(), std::nullopt);
    EXPECT_EQ(manager.downloadProgress(), std::nullopt);
    // The repository ends in "0.6B-4bit" while the local folder is "0.6B-MLX-4bit", so the two
    // names cannot be derived from each other.
    EXPECT_EQ(fixture.downloads,
        (QList<QStringList> { { QStringLiteral("/rt/bin/hf"), QStringLiteral("download"),
            QStringLiteral("mlx-community/Qwen3-ASR-0.6B-4bit"), QStringLiteral("--local-dir"),
            fixture.folder(Variant::b06q4) } }));

    // The model turned up: nothing runs, only the record goes.
    writeFile(fixture.folder(Variant::b06q4) + QStringLiteral("/model.safetensors"), "weights");
    EXPECT_TRUE(QCoro::waitFor(manager.download(Variant::b06q4)));
    EXPECT_TRUE(manager.downloadInterruptions().empty());
    EXPECT_EQ(fixture.downloads.size(), 1);
    EXPECT_EQ(manager.statusText(), status(Status::failed));
}

TEST(QwenAsrModelManager, SpaceCheckCountsPartialFilesTheRuntimeAndAMargin)
{
    const struct {
        const char* name;
        bool runtimePresent;
        std::optional<qint64> capacity;
        // The bytes the refusal must name; empty where the download has to go through.
        std::optional<qint64> refusedRequirement;
    } cases[] = {
        { "one byte short", true, 2'799'999'999, 2'800'000'000 },
        { "exactly enough", true, 2'800'000'000, std::nullopt },
        { "runtime missing too", false, 4'299'999'999, 4'300'000'000 },
        { "unknown capacity", true, std::nullopt, std::nullopt },
    };
    for (const auto& row : cases) {
        ManagerFixture fixture;
        fixture.runtimePresent = row.runtimePresent;
        fixture.capacity = row.capacity;
        fixture.fetch = [](QString folder, CancellationToken) { return writeWeights(folder); };
        fixture.install = [](QwenManagedRuntime::ProgressCallback,
                              CancellationToken) -> QCoro::Task<Result<Manager::Tools>> {
            co_return Manager::Tools { QStringLiteral("/rt/bin/python"), QStringLiteral("/rt/bin/hf") };
        };
        // 2 GB already received for the full model (3.8 GB).
        writeSparse(
            fixture.folder(Variant::full) + QStringLiteral("/.velmora-modelscope/a.partial"), 2'000'000'000);
        Manager manager(fixture.operations());
        const Result<void> result = QCoro::waitFor(manager.download(Variant::full));
        if (row.refusedRequirement) {
            ASSERT_FALSE(result) << row.name;
            const QwenAsrModelDownloadError* error = result.error().as<QwenAsrModelDownloadError>();
            ASSERT_NE(error, nullptr) << row.name;
            EXPECT_EQ(*error,
                (QwenAsrModelDownloadError {
                    Kind::insufficientDiskSpace, 0, *row.refusedRequirement, *row.capacity }))
                << row.name;
            // The refusal has to come before the tool is started, not after a first attempt.
            EXPECT_TRUE(fixture.downloads.isEmpty()) << row.name;
            EXPECT_EQ(manager.lastError(), error->localizedMessage(kLanguage))
                << row.name;
        } else {
            EXPECT_TRUE(result) << row.name;
        }
    }
    // Both numbers print as 2.8 GB because the text rounds to one decimal. The one-byte difference
    // shows only in the error's fields, which is why the rows above compare those.
    EXPECT_EQ((QwenAsrModelDownloadError { Kind::insufficientDiskSpace, 0, 2'800'000'000, 2'799'999'999 }
                      .localizedMessage(AppLanguage::en)),
        QStringLiteral("Not enough disk space: need at least 2.8 GB, 2.8 GB available"));
}

// The installer's own 0 to 1 is scaled by 0.24, so its 0.5 is published as 0.12 and its 1.0 as
// 0.24. The model then moves between 0.25 and 0.9925, and 1.0 is kept for the finished download.
TEST(QwenAsrModelManager, RuntimeThenModelPublishProgressInTheirOwnRanges)
{
    ManagerFixture fixture;
    fixture.runtimePresent = false;
    fixture.install = [](QwenManagedRuntime::ProgressCallback progress,
                          CancellationToken) -> QCoro::Task<Result<Manager::Tools>> {
        progress(0.0, QStringLiteral("fetching"));
        progress(0.5, QStringLiteral("installing"));
        progress(1.0, QStringLiteral("ready"));
        co_return Manager::Tools { QStringLiteral("/rt/bin/python"), QStringLiteral("/rt/bin/hf") };
    };
    // The fake download has to look at the manager, which is built later, so it reaches it through
    // this pointer; it must be set before download() is called.
    Manager* watched = nullptr;
    fixture.fetch = [&watched](QString folder, CancellationToken token) -> QCoro::Task<Result<void>> {
        // Half of the 713 MB arrives; the bar follows before the end.
        writeSparse(folder + QStringLiteral("/.cache/huggingface/download/w.incomplete"), 356'500'000);
        // Holds the download open until the bar has passed 0.25. The manager can only get there by
        // measuring the folder while the tool is still running, since the fake reports no progress
        // itself.
        while (!(watched->downloadProgress() && *watched->downloadProgress() > 0.25))
            (void)co_await sleepFor(Clock::system(), std::chrono::milliseconds(20), token);
        QFile::remove(folder + QStringLiteral("/.cache/huggingface/download/w.incomplete"));
        writeFile(folder + QStringLiteral("/model.safetensors"), "weights");
        co_return {};
    };
    Manager manager(fixture.operations());
    watched = &manager;
    // One entry for each publishedChanged signal, with the bar and the text as they stood together
    // at that moment.
    QList<std::pair<std::optional<double>, QString>> published;
    QObject::connect(&manager, &Manager::publishedChanged, [&] {
        published.append({ manager.downloadProgress(), manager.statusText() });
    });

    ASSERT_TRUE(QCoro::waitFor(manager.download(Variant::b06q4)));
    const auto runtimeEnd = std::find_if(published.begin(), published.end(),
        [](const auto& entry) { return entry.second == QStringLiteral("ready"); });
    ASSERT_NE(runtimeEnd, published.end());
    QList<double> runtimeProgress;
    // Goes up to and including the "ready" entry. Entries with another text or without a bar are
    // passed over, as only the installer's reports are compared.
    for (auto it = published.begin(); it != std::next(runtimeEnd); ++it) {
        if (it->first
            && (it->second == QStringLiteral("fetching") || it->second == QStringLiteral("installing")
                || it->second == QStringLiteral("ready")))
            runtimeProgress.append(*it->first);
    }
    EXPECT_EQ(runtimeProgress, (QList<double> { 0.0, 0.12, 0.24 }));
    bool sawModelProgress = false;
    std::optional<double> previous = runtimeEnd->first;
    for (auto it = std::next(runtimeEnd); it != published.end(); ++it) {
        // A signal may change the text alone and repeat the old bar value, such as the runtime's
        // last 0.24. Only entries where the bar moved are held to the model's range, and the
        // closing 1.0 is left out.
        const bool moved = it->first != previous;
        previous = it->first;
        if (!moved || !it->first || *it->first == 1.0)
            continue;
        sawModelProgress = true;
        EXPECT_GE(*it->first, 0.25);
        EXPECT_LE(*it->first, 0.9925);
        EXPECT_EQ(it->second, status(Status::downloadingModel));
    }
    EXPECT_TRUE(sawModelProgress);
    ASSERT_GE(published.size(), 2);
    // The last two signals are the full bar and then the cleared one; the size check above keeps
    // the index in range.
    EXPECT_EQ(published[published.size() - 2].first, 1.0);
    EXPECT_EQ(manager.statusText(), status(Status::complete));
    EXPECT_EQ(manager.downloadProgress(), std::nullopt);
    EXPECT_EQ(manager.downloadingVariant(), std::nullopt);
}

// The order of events is the proof: "end full" must come before "start q4", so the second download
// waits for the first to finish and not merely for its cancel.
TEST(QwenAsrModelManager, ANewDownloadCancelsAndWaitsForTheRunningOne)
{
    ManagerFixture fixture;
    fixture.fetch = [&](QString folder, CancellationToken token) -> QCoro::Task<Result<void>> {
        // The 1.7B folder name is also the beginning of the 4bit one, so a search anywhere in the
        // path would match both; only the end tells them apart.
        if (folder.endsWith(directoryName(Variant::full)))
            return untilCancelled(&fixture.events, QStringLiteral("full"), std::move(token));
        fixture.events.append(QStringLiteral("start q4"));
        return writeWeights(folder);
    };
    Manager manager(fixture.operations());
    std::optional<Result<void>> first;
    std::optional<Result<void>> second;
    startDownload(manager, Variant::full, first);
    ASSERT_TRUE(test::waitUntil([&] { return fixture.events.contains(QStringLiteral("start full")); }));
    EXPECT_EQ(manager.downloadingVariant(), Variant::full);
    startDownload(manager, Variant::q4, second);
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));

    EXPECT_EQ(fixture.events, (QStringList { "start full", "end full", "start q4" }));
    EXPECT_EQ(kindOf(*first), Kind::cancelled);
    EXPECT_TRUE(*second);
    // Interruptions are kept per variant. The cancelled record of the full model survives although
    // q4 has since completed and the status line says so.
    EXPECT_EQ(manager.downloadInterruptions().at(Variant::full), Interruption::cancelled());
    EXPECT_FALSE(manager.downloadInterruptions().contains(Variant::q4));
    EXPECT_EQ(manager.statusText(), status(Status::complete));

    // Nothing running: the line still says cancelled.
    manager.cancelDownload();
    EXPECT_EQ(manager.statusText(), status(Status::cancelled));
    EXPECT_EQ(manager.downloadingVariant(), std::nullopt);
}

TEST(QwenAsrModelManager, CancelDownloadEndsTheInstallAsCancelled)
{
    ManagerFixture fixture;
    fixture.fetch = [&](QString, CancellationToken token) {
        return untilCancelled(&fixture.events, QStringLiteral("q4"), std::move(token));
    };
    Manager manager(fixture.operations());
    std::optional<Result<void>> result;
    startDownload(manager, Variant::q4, result);
    ASSERT_TRUE(test::waitUntil([&] { return fixture.events.contains(QStringLiteral("start q4")); }));
    manager.cancelDownload();
    // The variant is cleared at once by cancelDownload(), while the fake is still in its 100 ms
    // ending. The result arrives later, so it has to be waited for.
    EXPECT_EQ(manager.downloadingVariant(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(kindOf(*result), Kind::cancelled);
    EXPECT_EQ(manager.downloadInterruptions().at(Variant::q4), Interruption::cancelled());
    EXPECT_EQ(manager.statusText(), status(Status::cancelled));
}

// The tool reports success but writes nothing. The manager checks the folder again after the tool
// ends and turns this success into an error.
TEST(QwenAsrModelManager, ADownloadThatLeavesNoUsableFolderIsIncomplete)
{
    ManagerFixture fixture;
    fixture.fetch = [](QString, CancellationToken) -> QCoro::Task<Result<void>> { co_return {}; };
    Manager manager(fixture.operations());
    const Result<void> result = QCoro::waitFor(manager.download(Variant::q4));
    EXPECT_EQ(kindOf(result), Kind::incomplete);
    const QString message = QwenAsrModelDownloadError { Kind::incomplete, 0, 0, 0 }.localizedMessage(
        kLanguage);
    EXPECT_EQ(manager.lastError(), message);
    EXPECT_EQ(manager.downloadInterruptions().at(Variant::q4), Interruption::failed(message));
    EXPECT_EQ((QwenAsrModelDownloadError { Kind::incomplete, 0, 0, 0 }.localizedMessage(AppLanguage::en)),
        QStringLiteral("Download incomplete; click again to resume"));
}

TEST(QwenAsrModelManager, UninstallRemovesTheFolderThroughTheGateButNotWhileItDownloads)
{
    ManagerFixture fixture;
    // Uninstall really deletes, so the test stops here unless the models folder lies in the
    // private home.
    ASSERT_EQ(fixture.modelsRoot, QDir::homePath() + QStringLiteral("/models"));
    writeFile(fixture.folder(Variant::b06q4) + QStringLiteral("/model.safetensors"), "weights");
    writeFile(fixture.folder(Variant::b06q4) + QStringLiteral("/config.json"), "{}");
    Manager manager(fixture.operations());

    // Nothing is installed for q4: uninstalling it succeeds and leaves the status line blank.
    EXPECT_TRUE(manager.uninstall(Variant::q4));
    EXPECT_TRUE(manager.statusText().isEmpty());

    ASSERT_TRUE(manager.uninstall(Variant::b06q4));
    EXPECT_FALSE(QFileInfo::exists(fixture.folder(Variant::b06q4)));
    EXPECT_EQ(manager.statusText(), status(Status::uninstalled));

    fixture.fetch = [&](QString, CancellationToken token) {
        return untilCancelled(&fixture.events, QStringLiteral("b06q4"), std::move(token));
    };
    std::optional<Result<void>> running;
    startDownload(manager, Variant::b06q4, running);
    ASSERT_TRUE(test::waitUntil([&] { return fixture.events.contains(QStringLiteral("start b06q4")); }));
    const Result<void> refused = manager.uninstall(Variant::b06q4);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(QwenAsrModelRemovalError::downloadInProgress));
    // The download refers to locals of this test, so it is cancelled and waited for before they go
    // away.
    manager.cancelDownload();
    ASSERT_TRUE(test::waitUntil([&] { return running.has_value(); }));
}
