#include "ModelBytes.h"
#include "ModelServer.h"
#include "support/WaitUntil.h"

#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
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

constexpr qsizetype kModelSize = 2 * 1024 * 1024 + 4321;

// The published download properties, with the progress reduced to where it stands.
struct Published {
    enum class Progress { none, zero, flowing, done };

    bool downloading = false;
    std::optional<WhisperModelTier> tier;
    Progress progress = Progress::none;
    std::optional<QString> error;

    bool operator==(const Published&) const = default;
};

void PrintTo(const Published& p, std::ostream* out)
{
    *out << "{" << (p.downloading ? "downloading" : "idle") << ", "
         << (p.tier ? toString(*p.tier).toStdString() : "-") << ", progress " << int(p.progress) << ", "
         << (p.error ? p.error->toStdString() : "-") << "}";
}

QString message(Kind kind)
{
    return WhisperModelDownloadError::of(kind).localizedMessage(SettingsL10n::currentAppLanguage());
}

class WhisperModelManagerTest : public ::testing::Test {
protected:
    WhisperModelManagerTest() : server(modelBytes(kModelSize)), identity(identityOf(server.bytes())) { makeManager(); }

    void makeManager(int attempts = WhisperModelManager::kMaximumAttempts)
    {
        manager.reset();
        manager = loopbackWhisperModels(server, QDir(dir.path()).filePath(QStringLiteral("models")),
            QDir(dir.path()).filePath(QStringLiteral("qwen")), attempts);
        published.clear();
        QObject::connect(manager.get(), &WhisperModelManager::publishedChanged, [this] { record(); });
        record();
    }

    void record()
    {
        Published now;
        now.downloading = manager->isDownloading();
        now.tier = manager->downloadingTier();
        const auto progress = manager->downloadProgress();
        now.progress = !progress          ? Published::Progress::none
            : *progress == 0.0            ? Published::Progress::zero
            : *progress == 1.0            ? Published::Progress::done
                                          : Published::Progress::flowing;
        now.error = manager->lastDownloadError();
        if (published.empty() || published.back() != now)
            published.push_back(now);
    }

    QString model(WhisperModelTier tier) const { return manager->modelPath(tier); }

    QTemporaryDir dir;
    ModelServer server;
    WhisperModelIntegrity::Identity identity;
    std::unique_ptr<WhisperModelManager> manager;
    std::vector<Published> published;
};

using P = Published;
using Pr = Published::Progress;

TEST_F(WhisperModelManagerTest, InstallationStateReadsOnlyTheFileStatus)
{
    const QString path = model(WhisperModelTier::small);
    const QString elsewhere = QDir(dir.path()).filePath(QStringLiteral("elsewhere.bin"));
    ASSERT_TRUE(writeBytes(elsewhere, server.bytes()));
    struct Case {
        const char* name;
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
        EXPECT_EQ(WhisperModelManager::isUsable(state), c.expected == State::unchecked);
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

    std::vector<std::map<WhisperModelTier, State>> results;
    QObject::connect(manager.get(), &WhisperModelManager::publishedChanged,
                     [&] { results.push_back(manager->integrityResults()); });
    QCoro::waitFor(manager->verifyInstalledModels(
        {WhisperModelTier::small, WhisperModelTier::medium, WhisperModelTier::largeV3Turbo, WhisperModelTier::largeV3}));

    const std::map<WhisperModelTier, State> expected{{WhisperModelTier::small, State::verified},
                                                     {WhisperModelTier::medium, State::incomplete}};
    EXPECT_EQ(manager->integrityResults(), expected);
    ASSERT_EQ(results.size(), 4u); // checking, verdict, checking, verdict
    EXPECT_EQ(results[0].at(WhisperModelTier::small), State::checking);
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::verified);
    EXPECT_EQ(manager->installationState(WhisperModelTier::medium), State::incomplete);
    EXPECT_EQ(manager->installationState(WhisperModelTier::largeV3Turbo), State::incomplete);

    // Verdicts that still hold are not taken again.
    results.clear();
    QCoro::waitFor(manager->verifyInstalledModels({WhisperModelTier::small, WhisperModelTier::medium}));
    EXPECT_TRUE(results.empty());

    // Touching the file drops the verdict.
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(small).constData(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 7;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(small).constData(), times, 0), 0);
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::unchecked);
}

TEST_F(WhisperModelManagerTest, VerdictOfAFileRemovedDuringItsCheckIsDropped)
{
    ASSERT_TRUE(writeBytes(model(WhisperModelTier::small), server.bytes()));
    auto verifying = manager->verifyInstalledModels({WhisperModelTier::small});
    // The check now runs off the main thread; the removal lands before its verdict.
    EXPECT_EQ(manager->integrityResults().at(WhisperModelTier::small), State::checking);
    ASSERT_TRUE(manager->uninstall(WhisperModelTier::small).has_value());
    QCoro::waitFor(std::move(verifying));
    EXPECT_TRUE(manager->integrityResults().empty());
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::missing);
}

TEST_F(WhisperModelManagerTest, TwoDownloadsInARowThenAnIdleCancel)
{
    server.script({Fault::slow});
    auto first = manager->download(WhisperModelTier::small);
    ASSERT_TRUE(waitUntil([&] { return published.back().progress == Pr::flowing; }));
    const qsizetype smallRequests = server.http().requestCount();

    auto second = manager->download(WhisperModelTier::medium);
    const Result<void> secondResult = QCoro::waitFor(std::move(second));
    const Result<void> firstResult = QCoro::waitFor(std::move(first));

    ASSERT_FALSE(firstResult.has_value());
    EXPECT_EQ(firstResult.error().as<WhisperModelDownloadError>()->kind, Kind::cancelled);
    ASSERT_TRUE(secondResult.has_value());
    // The first writer had ended before the second asked for anything.
    const auto requests = server.http().requests();
    for (qsizetype i = 0; i < qsizetype(requests.size()); ++i)
        EXPECT_EQ(requests[size_t(i)].path().endsWith(QStringLiteral("ggml-small.bin")), i < smallRequests) << i;

    EXPECT_EQ(readBytes(model(WhisperModelTier::medium)), server.bytes());
    EXPECT_FALSE(QFile::exists(model(WhisperModelTier::small)));
    EXPECT_GT(QFile(WhisperModelManager::partialPath(model(WhisperModelTier::small))).size(), 0);
    EXPECT_EQ(manager->integrityResults().at(WhisperModelTier::medium), State::verified);
    EXPECT_EQ(manager->installationState(WhisperModelTier::medium), State::verified);

    manager->cancelDownload();

    const auto small = WhisperModelTier::small;
    const auto medium = WhisperModelTier::medium;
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
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::missing);
    EXPECT_GT(QFile(WhisperModelManager::partialPath(model(WhisperModelTier::small))).size(), 0);

    // The next call resumes the kept partial.
    ASSERT_TRUE(QCoro::waitFor(manager->download(WhisperModelTier::small)).has_value());
    EXPECT_FALSE(server.http().requests().back().header("Range").isEmpty());
    EXPECT_EQ(readBytes(model(WhisperModelTier::small)), server.bytes());
}

TEST_F(WhisperModelManagerTest, FailedDownloadPublishesItsMessageAndKeepsTheLastProgress)
{
    makeManager(2);
    server.script({Fault::dropped, Fault::notFound});
    const Result<void> result = QCoro::waitFor(manager->download(WhisperModelTier::small));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().as<WhisperModelDownloadError>()->kind, Kind::http);
    EXPECT_EQ(manager->lastDownloadError(), message(Kind::http));
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_EQ(manager->downloadingTier(), std::nullopt);
    EXPECT_EQ(published.back().progress, Pr::flowing);
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::missing);
}

TEST_F(WhisperModelManagerTest, UninstallGoesThroughTheGateAndOnlyWhenNoDownloadRuns)
{
    const QString small = model(WhisperModelTier::small);
    const QString partial = WhisperModelManager::partialPath(small);
    ASSERT_TRUE(writeBytes(small, server.bytes()));
    ASSERT_TRUE(writeBytes(partial, "kept"));
    QCoro::waitFor(manager->verifyInstalledModels({WhisperModelTier::small}));

    // Refused during a download of any tier.
    server.script({Fault::slow});
    auto running = manager->download(WhisperModelTier::medium);
    ASSERT_TRUE(manager->isDownloading());
    const Result<void> refused = manager->uninstall(WhisperModelTier::small);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is(WhisperModelRemovalError::downloadInProgress));
    manager->cancelDownload();
    (void)QCoro::waitFor(std::move(running));
    EXPECT_TRUE(QFile::exists(small));
    EXPECT_TRUE(manager->lastDownloadError().has_value());

    ASSERT_TRUE(manager->uninstall(WhisperModelTier::small).has_value());
    EXPECT_FALSE(QFile::exists(small));
    EXPECT_TRUE(QFile::exists(partial));
    EXPECT_EQ(manager->lastDownloadError(), std::nullopt);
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
    ASSERT_TRUE(writeBytes(model(WhisperModelTier::small), server.bytes()));
    ASSERT_TRUE(QCoro::waitFor(manager->download(WhisperModelTier::small)).has_value());
    EXPECT_EQ(server.http().requestCount(), 0);
    EXPECT_EQ(manager->downloadProgress(), 1.0);
    EXPECT_EQ(manager->installationState(WhisperModelTier::small), State::verified);
}

TEST(WhisperModelManagerDefaultsTest, IdentitiesAndMessagesAreTheFixedTables)
{
    EXPECT_EQ(WhisperModelManager::defaultIdentity(WhisperModelTier::largeV3),
              (WhisperModelIntegrity::Identity{3095033483,
                                               QStringLiteral("64d182b440b98d5203c4f9bd541544d84c605196c4f7b845dfa11fb23594d1e2")}));
    EXPECT_EQ(WhisperModelManager::defaultIdentity(WhisperModelTier::small).byteCount, 487601967);
    EXPECT_TRUE(WhisperModelManager::defaultModelsDirectory().endsWith(QStringLiteral("/.cache/whisper-models")));

    EXPECT_EQ(WhisperModelDownloadError::of(Kind::incompatiblePartial).localizedMessage(AppLanguage::zhTW),
              QStringLiteral("已有下載片段不相符，正在重新下載此模型"));
    EXPECT_EQ(WhisperModelDownloadError::http(503).localizedMessage(AppLanguage::en),
              QStringLiteral("Unable to download the model right now; please try again later"));
    EXPECT_EQ(Error(WhisperModelRemovalError::downloadInProgress).message(AppLanguage::zhCN),
              QStringLiteral("模型正在下载，请先取消下载"));
    EXPECT_TRUE(Error(WhisperModelDownloadError::of(Kind::cancelled)).isCancelled());
}

} // namespace
} // namespace velmora
