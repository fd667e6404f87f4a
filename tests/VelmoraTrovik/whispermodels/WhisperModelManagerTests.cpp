/*
 * Runs a WhisperModelManager against a scripted local server and a temporary folder, then checks
 * what it publishes, which files it leaves and which requests it sends. A test plants files or
 * scripts server faults first, starts a coroutine call, and then turns the event loop with
 * QCoro::waitFor or waitUntil until the outcome is in. The fixture logs each distinct published
 * state, so order as well as end state can be compared. Tests that need another clock or other
 * sources build their own manager over the same models folder from an Environment. The last test
 * compares fixed identities and texts and uses no fixture.
 */
#include "ModelBytes.h"
#include "ModelServer.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

using test::Fault;
using test::identityOf;
using test::modelBytes;
using test::ModelServer;
using test::readBytes;
using test::waitUntil;
using test::writeBytes;
using State = WhisperModelIntegrity::State;
using Kind = WhisperModelDownloadError::Kind;

// 2,101,473 bytes. The number is odd, so kModelSize / 2 rounds down to 1,050,736 and a
// half-written model is a share just under 0.5.
constexpr qsizetype kModelSize = 2 * 1024 * 1024 + 4321;

// The published download properties, with the progress reduced to where it stands.
struct Published {
    // none means the manager reports no progress at all, which differs from zero, a reported 0.0.
    // Everything but exactly 0.0 and 1.0 is flowing, so a test need not know how many steps a
    // transfer is cut into.
    enum class Progress { none, zero, flowing, done };

    bool downloading = false;
    std::optional<WhisperModelTier> tier;
    Progress progress = Progress::none;
    std::optional<QString> error;

    // Compares all four fields. record() relies on it to drop repeats, and the download test to
    // compare a whole sequence at once.
    bool operator==(const Published&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Published. Progress is printed as its enum position: 0 none, 1 zero, 2 flowing, 3 done.
void PrintTo(const Published& p, std::ostream* out)
{
    *out << "{" << (p.downloading ? "downloading" : "idle") << ", "
         << (p.tier ? toString(*p.tier).toStdString() : "-") << ", progress " << int(p.progress) << ", "
         << (p.error ? p.error->toStdString() : "-") << "}";
}

// Takes the text in the app's current language instead of a fixed one, so that comparisons with
// lastDownloadError() do not tie the tests to one language.
QString message(Kind kind)
{
    return WhisperModelDownloadError::of(kind).localizedMessage(SettingsL10n::currentAppLanguage());
}

class WhisperModelManagerTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the server exists before identity
    // is computed from its bytes, and both are ready when makeManager() runs in the body.
    WhisperModelManagerTest() : server(modelBytes(kModelSize)), identity(identityOf(server.bytes())) { makeManager(); }

    // Also plays the part of an app restart: the new manager gets the same folders, so it can know
    // only what is on disk. Connections a test made to the old manager are gone afterwards and
    // must be made again.
    void makeManager(int attempts = WhisperModelManager::kMaximumAttempts)
    {
        // Without this the new manager would be built while the old one still exists, and two
        // would share one folder for a moment.
        manager.reset();
        manager = loopbackWhisperModels(server, QDir(dir.path()).filePath(QStringLiteral("models")),
            QDir(dir.path()).filePath(QStringLiteral("qwen")), attempts);
        published.clear();
        // The connection belongs to the manager that sends the signal and ends with it, so a
        // replaced manager cannot write into the new log.
        QObject::connect(manager.get(), &WhisperModelManager::publishedChanged, [this] { record(); });
        // Logs the starting state, so published is never empty and the waits below may call back()
        // without a check.
        record();
    }

    // The signal carries no values, so the state is read back through the getters. A repeat of the
    // last entry is skipped: progress of 0.2, 0.5 and 0.9 leaves a single flowing entry if nothing
    // else changes.
    void record()
    {
        Published now;
        now.downloading = manager->isDownloading();
        now.tier = manager->downloadingTier();
        const auto progress = manager->downloadProgress();
        // The comparisons with 0.0 and 1.0 are exact on purpose: 0.999 is still flowing, and only
        // a finished download counts as done.
        now.progress = !progress          ? Published::Progress::none
            : *progress == 0.0            ? Published::Progress::zero
            : *progress == 1.0            ? Published::Progress::done
                                          : Published::Progress::flowing;
        now.error = manager->lastDownloadError();
        if (published.empty() || published.back() != now)
            published.push_back(now);
    }

    QString model(WhisperModelTier tier) const { return manager->modelPath(tier); }

    // Declared first and so destroyed last: the folder is removed only after the manager working
    // in it is gone.
    QTemporaryDir dir;
    ModelServer server;
    // Expected identity of the served bytes. The tests that build their own manager hand it out
    // for whichever tier is asked, so the same bytes pass as any model.
    WhisperModelIntegrity::Identity identity;
    std::unique_ptr<WhisperModelManager> manager;
    std::vector<Published> published;
};

using P = Published;
using Pr = Published::Progress;

// No case asks for a verification, so even the correct bytes give unchecked and not verified.
TEST_F(WhisperModelManagerTest, InstallationStateReadsOnlyTheFileStatus)
{
    const QString path = model(WhisperModelTier::small);
    const QString elsewhere = QDir(dir.path()).filePath(QStringLiteral("elsewhere.bin"));
    // The link target holds the right bytes, so the link case is turned down for being a link and
    // not for its contents.
    ASSERT_TRUE(writeBytes(elsewhere, server.bytes()));
    struct Case {
        const char* name;
        // An ASSERT inside one of these lambdas returns only from the lambda. The case is marked
        // failed, but the loop still goes on to the cleanup and the next case.
        std::function<void()> make;
        State expected;
    };
    const Case cases[] = {
        {"nothing there", [] {}, State::missing},
        {"right size, never verified", [&] { ASSERT_TRUE(writeBytes(path, server.bytes())); }, State::unchecked},
        {"one byte short", [&] { ASSERT_TRUE(writeBytes(path, server.bytes().chopped(1))); }, State::incomplete},
        {"link to a model", [&] { ASSERT_TRUE(QFile::link(elsewhere, path)); }, State::unavailable},
        {"link to nothing", [&] { ASSERT_TRUE(QFile::link(elsewhere + "-gone", path)); }, State::missing},
        // A folder under the model's name is never a usable model.
        {"directory", [&] { ASSERT_TRUE(QDir().mkpath(path)); }, State::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const State state = manager->installationState(WhisperModelTier::small);
        EXPECT_EQ(state, c.expected);
        // Of the states in this table only unchecked is usable: a file of the right size may be
        // used before its bytes have been checked.
        EXPECT_EQ(WhisperModelManager::isUsable(state), c.expected == State::unchecked);
        // Removes a file, or a link without touching its target, so the file in elsewhere
        // survives. The next line deals with the directory case. The path has to be free again
        // because QFile::link does not replace an existing file.
        QFile::remove(path);
        QDir(path).removeRecursively();
    }
}

TEST_F(WhisperModelManagerTest, VerificationIsPublishedAndKeptWhileTheFileIsUnchanged)
{
    const QString small = model(WhisperModelTier::small);
    const QString medium = model(WhisperModelTier::medium);
    const QString turbo = model(WhisperModelTier::largeV3Turbo);
    ASSERT_TRUE(writeBytes(small, server.bytes()));
    ASSERT_TRUE(writeBytes(medium, modelBytes(kModelSize, 8))); // right size, other bytes
    ASSERT_TRUE(writeBytes(turbo, server.bytes().chopped(1)));

    // Takes a copy of the whole result map at each signal, so the passing checking state can still
    // be examined after the run.
    std::vector<std::map<WhisperModelTier, State>> results;
    QObject::connect(manager.get(), &WhisperModelManager::publishedChanged,
                     [&] { results.push_back(manager->integrityResults()); });
    QCoro::waitFor(manager->verifyInstalledModels(
        {WhisperModelTier::small, WhisperModelTier::medium, WhisperModelTier::largeV3Turbo, WhisperModelTier::largeV3}));

    // The short turbo file and the absent largeV3 have no entry: a wrong size or a missing file is
    // settled without reading bytes. Medium has the right size, so only its digest can show that
    // it is wrong.
    const std::map<WhisperModelTier, State> expected{{WhisperModelTier::small, State::verified},
                                                     {WhisperModelTier::medium, State::incomplete}};
    EXPECT_EQ(manager->integrityResults(), expected);
    // Two files are checked with two signals each. This is an ASSERT because the next line indexes
    // into the vector.
    ASSERT_EQ(results.size(), 4u); // checking, verdict, checking, verdict
    EXPECT_EQ(results[0].at(WhisperModelTier::small), State::checking);
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::verified);
    EXPECT_EQ(manager->installationState(WhisperModelTier::medium), State::incomplete);
    // The same state as medium, reached another way: here the size alone decides, and
    // integrityResults() holds nothing for this tier.
    EXPECT_EQ(manager->installationState(WhisperModelTier::largeV3Turbo), State::incomplete);

    // Verdicts that still hold are not taken again.
    results.clear();
    QCoro::waitFor(manager->verifyInstalledModels({WhisperModelTier::small, WhisperModelTier::medium}));
    EXPECT_TRUE(results.empty());

    // Touching the file drops the verdict.
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(small).constData(), &st), 0);
    // utimensat takes the access time first and the modification time second. Both are filled from
    // the current status, so only the modification time moves.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 7;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(small).constData(), times, 0), 0);
    // Size and bytes are what they were when the verdict was taken, yet it no longer counts. It is
    // tied to the file's status, and the file goes back to unchecked without being read again.
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::unchecked);
}

// Covers the race between a background check and an uninstall: a verdict that arrives late must
// not bring back an entry for a file that is gone.
TEST_F(WhisperModelManagerTest, VerdictOfAFileRemovedDuringItsCheckIsDropped)
{
    ASSERT_TRUE(writeBytes(model(WhisperModelTier::small), server.bytes()));
    // A QCoro task starts at once and runs to its first suspension, so the checking state is
    // already set when the call returns.
    auto verifying = manager->verifyInstalledModels({WhisperModelTier::small});
    // The check now runs off the main thread; the removal lands before its verdict.
    EXPECT_EQ(manager->integrityResults().at(WhisperModelTier::small), State::checking);
    ASSERT_TRUE(manager->uninstall(WhisperModelTier::small).has_value());
    // Turns the event loop until the check has ended, which gives the late verdict its chance to
    // be stored. Looking at the results before this would prove nothing.
    QCoro::waitFor(std::move(verifying));
    EXPECT_TRUE(manager->integrityResults().empty());
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::missing);
}

TEST_F(WhisperModelManagerTest, TwoDownloadsInARowThenAnIdleCancel)
{
    server.script({Fault::slow});
    auto first = manager->download(WhisperModelTier::small);
    // Makes sure bytes of the first model have arrived before it is replaced. Otherwise there
    // might be no partial file to find further down.
    ASSERT_TRUE(waitUntil([&] { return published.back().progress == Pr::flowing; }));
    // Taken before the second call, this is the index at which requests for the other model must
    // begin.
    const qsizetype smallRequests = server.http().requestCount();

    // Starting another tier does not fail or queue behind the running download: it cancels it, and
    // the first call ends with the cancelled kind.
    auto second = manager->download(WhisperModelTier::medium);
    const Result<void> secondResult = QCoro::waitFor(std::move(second));
    const Result<void> firstResult = QCoro::waitFor(std::move(first));

    ASSERT_FALSE(firstResult.has_value());
    EXPECT_EQ(firstResult.error().as<WhisperModelDownloadError>()->kind, Kind::cancelled);
    ASSERT_TRUE(secondResult.has_value());
    // The first writer had ended before the second asked for anything.
    const auto requests = server.http().requests();
    // Both directions are checked. With a count of 1, request 0 must be for the small model and no
    // later one may be, so a late retry by the cancelled download would fail here.
    for (qsizetype i = 0; i < qsizetype(requests.size()); ++i)
        EXPECT_EQ(requests[size_t(i)].path().endsWith(QStringLiteral("ggml-small.bin")), i < smallRequests) << i;

    EXPECT_EQ(readBytes(model(WhisperModelTier::medium)), server.bytes());
    EXPECT_FALSE(QFile::exists(model(WhisperModelTier::small)));
    // QFile::size() is 0 for a missing file, so this covers both that the partial exists and that
    // it holds something.
    EXPECT_GT(QFile(WhisperModelManager::partialPath(model(WhisperModelTier::small))).size(), 0);
    EXPECT_EQ(manager->integrityResults().at(WhisperModelTier::medium), State::verified);
    EXPECT_EQ(manager->installationState(WhisperModelTier::medium), State::verified);

    // Nothing is running, yet the call still has an effect: it clears the progress of 1.0 that the
    // finished download left, which is the last entry below.
    manager->cancelDownload();

    const auto small = WhisperModelTier::small;
    const auto medium = WhisperModelTier::medium;
    // The cancelled message of the first call has to come before the medium download starts,
    // because that start clears the error. The other way round, an old message would stand over a
    // running download. The last progress also outlives the download: the entry after "installed"
    // is idle but still done.
    const std::vector<Published> expected{
        P{false, {}, Pr::none, {}},
        P{true, small, Pr::zero, {}},
        P{true, small, Pr::flowing, {}},
        P{false, {}, Pr::none, {}}, // superseded
        P{false, {}, Pr::none, message(Kind::cancelled)}, // the first call ends
        P{true, medium, Pr::zero, {}},
        P{true, medium, Pr::flowing, {}},
        P{true, medium, Pr::done, {}}, // installed
        P{false, {}, Pr::done, {}},
        P{false, {}, Pr::none, {}}, // idle cancel
    };
    EXPECT_EQ(published, expected);
}

// A cancel clears the progress but leaves a message and the partial file. A failure, tested next,
// keeps the progress as well.
TEST_F(WhisperModelManagerTest, CancelledDownloadPublishesTheCancelAndKeepsThePartial)
{
    server.script({Fault::slow});
    auto running = manager->download(WhisperModelTier::small);
    ASSERT_TRUE(waitUntil([&] { return published.back().progress == Pr::flowing; }));
    manager->cancelDownload();
    const Result<void> result = QCoro::waitFor(std::move(running));

    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_EQ(manager->lastDownloadError(), message(Kind::cancelled));
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_EQ(manager->downloadProgress(), std::nullopt);
    // A partial file does not count as an installation, so the tier is missing and not incomplete.
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::missing);
    EXPECT_GT(QFile(WhisperModelManager::partialPath(model(WhisperModelTier::small))).size(), 0);

    // The next call resumes the kept partial.
    ASSERT_TRUE(QCoro::waitFor(manager->download(WhisperModelTier::small)).has_value());
    // A Range header shows that the transfer continued from the kept bytes. The comparison after
    // it shows that old and new bytes were joined at the right place.
    EXPECT_FALSE(server.http().requests().back().header("Range").isEmpty());
    EXPECT_EQ(readBytes(model(WhisperModelTier::small)), server.bytes());
}

TEST_F(WhisperModelManagerTest, FailedDownloadPublishesItsMessageAndKeepsTheLastProgress)
{
    // Two attempts for two scripted faults: the dropped connection uses up the first, and the
    // not-found answer to the second decides which kind is reported.
    makeManager(2);
    server.script({Fault::dropped, Fault::notFound});
    const Result<void> result = QCoro::waitFor(manager->download(WhisperModelTier::small));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().as<WhisperModelDownloadError>()->kind, Kind::missingAtSource);
    EXPECT_EQ(manager->lastDownloadError(), message(Kind::missingAtSource));
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_EQ(manager->downloadingTier(), std::nullopt);
    // The bytes that came before the connection dropped had moved the progress off zero, and the
    // failure leaves it there. Only the tier and the downloading flag are reset.
    EXPECT_EQ(published.back().progress, Pr::flowing);
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::missing);
}

TEST_F(WhisperModelManagerTest, UninstallGoesThroughTheGateAndOnlyWhenNoDownloadRuns)
{
    const QString small = model(WhisperModelTier::small);
    const QString partial = WhisperModelManager::partialPath(small);
    // The model is written and verified first, so that the uninstall has a stored verdict to drop.
    ASSERT_TRUE(writeBytes(small, server.bytes()));
    QCoro::waitFor(manager->verifyInstalledModels({WhisperModelTier::small}));

    // Refused during a download of any tier.
    server.script({Fault::slow});
    auto running = manager->download(WhisperModelTier::medium);
    ASSERT_TRUE(manager->isDownloading());
    // Planted while another tier downloads, so that the check after the refusal can show that a
    // refused uninstall deletes nothing, not even a partial.
    ASSERT_TRUE(writeBytes(partial, "kept"));
    const Result<void> refused = manager->uninstall(WhisperModelTier::small);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is(WhisperModelRemovalError::downloadInProgress));
    manager->cancelDownload();
    (void)QCoro::waitFor(std::move(running));
    EXPECT_TRUE(QFile::exists(small));
    // The cancelled medium download left this message. The uninstall of the small model is
    // expected to clear it, although it belongs to another tier.
    EXPECT_TRUE(manager->lastDownloadError().has_value());

    ASSERT_TRUE(QFile::exists(partial));
    // Gives the partial its companion file, so that the uninstall has three files to remove:
    // model, partial and sidecar.
    ASSERT_TRUE(writeBytes(WhisperModelManager::sidecarPath(partial), identity.toJson()));
    ASSERT_TRUE(manager->uninstall(WhisperModelTier::small).has_value());
    EXPECT_FALSE(QFile::exists(small));
    // What an unfinished download kept goes with it.
    EXPECT_FALSE(QFile::exists(partial));
    EXPECT_FALSE(QFile::exists(WhisperModelManager::sidecarPath(partial)));
    EXPECT_EQ(manager->lastDownloadError(), std::nullopt);
    // count() is used because at() would throw for the missing entry this line hopes for.
    EXPECT_EQ(manager->integrityResults().count(WhisperModelTier::small), 0u);
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::missing);

    // Nothing to remove is no error; a folder under the name is left alone.
    EXPECT_TRUE(manager->uninstall(WhisperModelTier::small).has_value());
    ASSERT_TRUE(QDir().mkpath(small));
    EXPECT_TRUE(manager->uninstall(WhisperModelTier::small).has_value());
    EXPECT_TRUE(QFileInfo(small).isDir());
}

TEST_F(WhisperModelManagerTest, InstalledVerifiedModelIsNotDownloadedAgain)
{
    // Written without a check, so download() has to verify the bytes itself before it can do
    // without the server.
    ASSERT_TRUE(writeBytes(model(WhisperModelTier::small), server.bytes()));
    ASSERT_TRUE(QCoro::waitFor(manager->download(WhisperModelTier::small)).has_value());
    EXPECT_EQ(server.http().requestCount(), 0);
    // Nothing was transferred, but the progress still ends at 1.0, as after a real download.
    EXPECT_EQ(manager->downloadProgress(), 1.0);
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::verified);
}

TEST_F(WhisperModelManagerTest, AKeptPartialIsCountedAfterACancelACrashAndARestart)
{
    const QString small = model(WhisperModelTier::small);
    const QString partial = WhisperModelManager::partialPath(small);
    // With no partial there is no share at all, which callers can tell from a share of 0.0.
    EXPECT_EQ(manager->keptShare(WhisperModelTier::small), std::nullopt);

    // Cancel mid-download.
    server.script({Fault::slow});
    auto running = manager->download(WhisperModelTier::small);
    ASSERT_TRUE(waitUntil([&] { return published.back().progress == Pr::flowing; }));
    manager->cancelDownload();
    (void)QCoro::waitFor(std::move(running));
    // Read after the cancelled task has ended, so that no writer can still add bytes between this
    // and the share taken below.
    const qint64 keptBytes = QFile(partial).size();
    ASSERT_GT(keptBytes, 0);
    const auto afterCancel = manager->keptShare(WhisperModelTier::small);
    ASSERT_TRUE(afterCancel.has_value());
    // The share is kept bytes over full size, so it must match a division by the published size
    // and not by what the server had sent.
    EXPECT_DOUBLE_EQ(*afterCancel, double(keptBytes) / double(kModelSize));

    // A restart (a new manager over the same folder) finds the same share.
    makeManager();
    EXPECT_EQ(manager->keptShare(WhisperModelTier::small), afterCancel);

    // A crash leaves whatever reached the disk, without a clean end.
    ASSERT_TRUE(writeBytes(partial, server.bytes().left(kModelSize / 2)));
    // A new manager has no memory of the earlier cancel, so the share has to come from the size of
    // the file just written.
    makeManager();
    const auto afterCrash = manager->keptShare(WhisperModelTier::small);
    ASSERT_TRUE(afterCrash.has_value());
    // 1,050,736 / 2,101,473, or about 0.49999976.
    EXPECT_DOUBLE_EQ(*afterCrash, double(kModelSize / 2) / double(kModelSize));

    // The next download starts its bar at that share, not at nothing.
    std::vector<double> starts;
    // Connected after makeManager(), since a connection to the earlier manager would be gone. Only
    // the first progress seen during the download is kept.
    QObject::connect(manager.get(), &WhisperModelManager::publishedChanged, [&] {
        if (manager->isDownloading() && manager->downloadProgress() && starts.empty())
            starts.push_back(*manager->downloadProgress());
    });
    ASSERT_TRUE(QCoro::waitFor(manager->download(WhisperModelTier::small)).has_value());
    ASSERT_FALSE(starts.empty());
    EXPECT_DOUBLE_EQ(starts.front(), *afterCrash);
    // Once the model is installed there is no partial left to count.
    EXPECT_EQ(manager->keptShare(WhisperModelTier::small), std::nullopt);
}

TEST_F(WhisperModelManagerTest, AHealingServerErrorShowsItsRetryOnTheFakeClockAndThenCompletes)
{
    // Declared ahead of the manager that uses it, so it is destroyed after it.
    test::FakeClock clock;
    // Static, so it outlives the local manager built with it.
    static GateFileManager files([] { return AppLanguage::en; });
    WhisperModelManager::Environment environment = WhisperModelManager::Environment::standard(
        &SettingsL10n::currentAppLanguage, clock, files, &server.client());
    // Replaces the standard sources, so both hosts lead to the scripted server.
    environment.sources = [this](WhisperModelTier tier) { return server.sources(tier); };
    environment.qwenModelsRoot = QDir(dir.path()).filePath(QStringLiteral("qwen"));
    // Works in the same models folder as the fixture's manager, which stays idle during this test.
    WhisperModelManager fake(QDir(dir.path()).filePath(QStringLiteral("models")),
                             [id = identity](WhisperModelTier) { return id; }, environment);
    using Notice = WhisperModelManager::DownloadNotice;
    std::vector<Notice> seen;
    QObject::connect(&fake, &WhisperModelManager::publishedChanged, [&] {
        // Keeps a notice only when it differs from the last one, so other published changes during
        // a wait add no entries. Times without a notice are skipped.
        if (const auto notice = fake.downloadNotice(); notice && (seen.empty() || seen.back() != *notice))
            seen.push_back(*notice);
    });

    server.script({Fault::serverError, Fault::serverError});
    auto running = fake.download(WhisperModelTier::small);
    // The first number is the attempt that comes next, the second the whole seconds left until it
    // starts.
    const auto retrying = [](int attempt, int seconds) {
        return Notice{Notice::Kind::retrying, attempt, std::chrono::seconds(seconds)};
    };
    // Each second of a wait is its own step of the countdown.
    for (const Notice& expected : {retrying(2, 1), retrying(3, 2), retrying(3, 1)}) {
        // The notice alone is not enough: if the clock moved before the wait was registered with
        // it, there would be nothing to wake and the countdown could stall.
        ASSERT_TRUE(waitUntil([&] { return fake.downloadNotice() == expected && clock.pendingCalls() > 0; }));
        EXPECT_TRUE(fake.isDownloading());
        clock.advance(std::chrono::seconds(1));
    }
    const Result<void> result = QCoro::waitFor(std::move(running));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(seen, (std::vector<Notice>{retrying(2, 1), retrying(3, 2), retrying(3, 1)}));
    EXPECT_EQ(fake.downloadNotice(), std::nullopt);
    EXPECT_EQ(fake.installationState(WhisperModelTier::small), State::verified);
}

TEST_F(WhisperModelManagerTest, OfflineADownloadReportsItsFailureWithinSeconds)
{
    static GateFileManager files([] { return AppLanguage::en; });
    // This runs on the system clock, so any wait between attempts takes real time and counts
    // towards the limit below.
    WhisperModelManager::Environment environment = WhisperModelManager::Environment::standard(
        &SettingsL10n::currentAppLanguage, Clock::system(), files, &server.client());
    // Nothing listens on the discard port of loopback.
    environment.sources = [](WhisperModelTier tier) {
        const QString path = QStringLiteral("/") + fileName(tier);
        QUrl nowhere(QStringLiteral("http://127.0.0.1:9"));
        nowhere.setPath(path);
        // Primary and mirror are the same dead address, so falling back from one to the other
        // cannot help.
        return WhisperModelManager::DownloadSources{nowhere, nowhere};
    };
    environment.qwenModelsRoot = QDir(dir.path()).filePath(QStringLiteral("qwen"));
    WhisperModelManager offline(QDir(dir.path()).filePath(QStringLiteral("models")),
                                [id = identity](WhisperModelTier) { return id; }, environment);
    QElapsedTimer elapsed;
    elapsed.start();
    const Result<void> result = QCoro::waitFor(offline.download(WhisperModelTier::small));
    // Milliseconds, measured over the whole call with all its attempts.
    EXPECT_LT(elapsed.elapsed(), 10000);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().as<WhisperModelDownloadError>()->kind, Kind::unreachable);
    EXPECT_EQ(offline.lastDownloadError(), message(Kind::unreachable));
}

// The state, the use for recognition and the explicit check must agree on a file the manager did
// not download itself.
TEST_F(WhisperModelManagerTest, AHandCopiedFileGetsOneVerdictAtUseAndInTheWindow)
{
    const QString small = model(WhisperModelTier::small);
    struct Case {
        const char* name;
        QByteArray bytes;
        State verdict;
        bool usable;
        // Set only for a file of the right size with other bytes. It lets a caller tell a
        // different model from an unfinished one, though both have the state incomplete.
        bool mismatch;
    };
    const Case cases[] = {
        {"the published model", server.bytes(), State::verified, true, false},
        {"another file of the published size", modelBytes(kModelSize, 8), State::incomplete, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts without a verdict, so the result of the previous case cannot answer for this
        // file.
        makeManager();
        ASSERT_TRUE(writeBytes(small, c.bytes));
        // Not checked yet: used, and its check starts in the background.
        EXPECT_TRUE(manager->usableForRecognition(WhisperModelTier::small));
        // For the second case the size is right, so incomplete can appear only once the background
        // check has read the bytes.
        ASSERT_TRUE(waitUntil([&] { return manager->installationState(WhisperModelTier::small) == c.verdict; }));
        // The same question as before the check, now answered by the verdict: the other file goes
        // from usable to refused.
        EXPECT_EQ(manager->usableForRecognition(WhisperModelTier::small), c.usable);
        EXPECT_EQ(manager->hasDigestMismatch(WhisperModelTier::small), c.mismatch);
        // The window's check finds the verdict holding and takes it again from nowhere else.
        QCoro::waitFor(manager->verifyInstalledModels({WhisperModelTier::small}));
        EXPECT_EQ(WhisperModelManager::isUsable(manager->installationState(WhisperModelTier::small)), c.usable);
        QFile::remove(small);
    }
    // A wrong size is an unfinished file, not another model.
    ASSERT_TRUE(writeBytes(small, server.bytes().chopped(1)));
    // Refused on the very first call, unlike the files above, because the size already rules it
    // out and no check is needed.
    EXPECT_FALSE(manager->usableForRecognition(WhisperModelTier::small));
    EXPECT_FALSE(manager->hasDigestMismatch(WhisperModelTier::small));
}

TEST_F(WhisperModelManagerTest, HostSettingsAcceptAPortAndRefuseWhatNamesNoHost)
{
    // Keeps the settings in the temporary folder, so the test neither reads nor changes the user's
    // own.
    UserDefaults defaults(QDir(dir.path()).filePath(QStringLiteral("defaults.json")), Clock::system());
    AppSettings settings(defaults);
    struct Case {
        const char* name;
        const char* hub;
        const char* mirror;
        const char* owner;
        // Empty when the row is accepted, and then the two URLs are compared. Otherwise it is the
        // setting the error must name, and the URL columns are not read.
        std::optional<QString> refusedKey;
        const char* primary; // scheme, host and owner when accepted
        const char* mirrorUrl;
    };
    const Case cases[] = {
        {"defaults", "", "", "", {}, "https://huggingface.co/ggerganov", "https://hf-mirror.com/ggerganov"},
        {"a private mirror with a port", "models.example.org:8443", " 10.0.0.7:9000 ", "team", {},
         "https://models.example.org:8443/team", "https://10.0.0.7:9000/team"},
        {"a path in the hub", "evil.example/path", "", "", QStringLiteral("whisperModelHubHost"), "", ""},
        {"a user in the mirror", "", "user@evil.example", "", QStringLiteral("whisperModelMirrorHost"), "", ""},
        {"a port out of range", "", "mirror.example:70000", "", QStringLiteral("whisperModelMirrorHost"), "", ""},
        {"an empty port", "hub.example:", "", "", QStringLiteral("whisperModelHubHost"), "", ""},
        {"a scheme", "https://hub.example", "", "", QStringLiteral("whisperModelHubHost"), "", ""},
        {"an owner with a slash", "", "", "a/b", QStringLiteral("whisperModelRepositoryOwner"), "", ""},
    };
    const QString tail = QStringLiteral("/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/ggml-small.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three settings are written for each row, empty ones included, so nothing carries
        // over from the row before.
        settings.setWhisperModelHubHost(QString::fromUtf8(c.hub));
        settings.setWhisperModelMirrorHost(QString::fromUtf8(c.mirror));
        settings.setWhisperModelRepositoryOwner(QString::fromUtf8(c.owner));
        const auto sources = WhisperModelManager::configuredSources(WhisperModelTier::small, settings);
        if (c.refusedKey) {
            ASSERT_FALSE(sources.has_value());
            const auto* typed = sources.error().as<WhisperModelDownloadError>();
            // as<>() gives a pointer that is null for another error type, so it is checked before
            // it is used.
            ASSERT_NE(typed, nullptr);
            EXPECT_EQ(typed->kind, Kind::invalidSource);
            EXPECT_EQ(typed->reason, *c.refusedKey);
            EXPECT_TRUE(sources.error().message(AppLanguage::en).contains(*c.refusedKey));
            // An error holds no sources, so the URL checks below must not be reached.
            continue;
        }
        ASSERT_TRUE(sources.has_value());
        EXPECT_EQ(sources->primary.toString(), QString::fromUtf8(c.primary) + tail);
        EXPECT_EQ(sources->mirror.toString(), QString::fromUtf8(c.mirrorUrl) + tail);
    }

    // A refused setting ends the download before any request, with its own message.
    static GateFileManager files([] { return AppLanguage::en; });
    WhisperModelManager::Environment environment = WhisperModelManager::Environment::standard(
        &SettingsL10n::currentAppLanguage, Clock::system(), files, &server.client());
    // Reads the settings when the sources are asked for and not when the manager is built. That is
    // why the host set further down still takes effect.
    environment.sources
        = [&settings](WhisperModelTier tier) { return WhisperModelManager::configuredSources(tier, settings); };
    environment.qwenModelsRoot = QDir(dir.path()).filePath(QStringLiteral("qwen"));
    WhisperModelManager refusing(QDir(dir.path()).filePath(QStringLiteral("models")),
                                 [id = identity](WhisperModelTier) { return id; }, environment);
    settings.setWhisperModelHubHost(QStringLiteral("hub.example/elsewhere"));
    const Result<void> result = QCoro::waitFor(refusing.download(WhisperModelTier::small));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().as<WhisperModelDownloadError>()->kind, Kind::invalidSource);
    EXPECT_FALSE(refusing.isDownloading());
    EXPECT_EQ(server.http().requestCount(), 0);
}

// These values are written out in full, so a change to a default identity or a translation has to
// be made here too.
TEST(WhisperModelManagerDefaultsTest, IdentitiesAndMessagesAreTheFixedTables)
{
    EXPECT_EQ(WhisperModelManager::defaultIdentity(WhisperModelTier::largeV3),
              (WhisperModelIntegrity::Identity{3095033483,
                                               QStringLiteral("64d182b440b98d5203c4f9bd541544d84c605196c4f7b845dfa11fb23594d1e2")}));
    EXPECT_EQ(WhisperModelManager::defaultIdentity(WhisperModelTier::small).byteCount, 487601967);
    // Only the end is compared, since the part before it depends on the user's home folder.
    EXPECT_TRUE(WhisperModelManager::defaultModelsDirectory().endsWith(QStringLiteral("/.cache/whisper-models")));

    EXPECT_EQ(WhisperModelDownloadError::of(Kind::incompatiblePartial).localizedMessage(AppLanguage::zhTW),
              QStringLiteral("已有下載片段不相符，正在重新下載此模型"));
    EXPECT_EQ(WhisperModelDownloadError::http(503).localizedMessage(AppLanguage::en),
              QStringLiteral("Unable to download the model right now; please try again later"));
    EXPECT_EQ(Error(WhisperModelRemovalError::downloadInProgress).message(AppLanguage::zhCN),
              QStringLiteral("模型正在下载，请先取消下载"));
    // Being cancelled has to survive the conversion to the general Error type, because callers ask
    // that type whether the user stopped the download.
    EXPECT_TRUE(Error(WhisperModelDownloadError::of(Kind::cancelled)).isCancelled());
}

} // namespace
} // namespace velmora
