// The file import and resume road on its own: the session state it works
// on, the rest of the coordinator and the insights replaced by fakes that
// write down what they are asked, in one log, and slices recognised by a
// script.

#include "FileImportTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionFileTransition.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionInsights.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "support/FakeExecutable.h"

namespace velmora::test {
namespace {

// The rest of the coordinator: every ask and every event of the road goes
// into `log` by name, a record and a discard with what they were asked for.
class RecordingFileContext final {
public:
    explicit RecordingFileContext(QStringList& log) : m_log(log) { }

    // False: the glossary's set-up finds the run cancelled.
    bool glossaryGoesOn = true;

    LongSessionFileImportContext context()
    {
        return LongSessionFileImportContext {
            .hasLiveCaptureResources = [] { return false; },
            .prepareTranscriptRevisionGlossary = [this](LongSessionTranscriptStore,
                                                     LongSessionTranscriptStore::Manifest) -> QCoro::Task<bool> {
                co_return glossaryGoesOn;
            },
            .discardEmptySession = [this](AppLanguage, bool) -> QCoro::Task<> {
                m_log << QStringLiteral("discardEmptyRecognizedSession:file");
                co_return;
            },
            .publishFinishedRecord = [this](QString sessionDirectory) -> QCoro::Task<> {
                m_log << QStringLiteral("publishFinishedRecord:") + sessionDirectory;
                co_return;
            },
            .recogniseInterruptedLiveSegments = [this](LongSessionTranscriptStore) -> QCoro::Task<> {
                m_log << QStringLiteral("recogniseInterruptedLiveSegments");
                co_return;
            },
        };
    }

    // Listens to what `road` says.
    void listenTo(LongSessionFileImport& road)
    {
        QObject::connect(&road, &LongSessionFileImport::fileSessionStarting, &road,
            [this] { m_log << QStringLiteral("cancelStructure"); });
        QObject::connect(&road, &LongSessionFileImport::fileSessionDropped, &road,
            [this] { m_log << QStringLiteral("clearWorkbenchSessionStateAfterDiscard"); });
        QObject::connect(&road, &LongSessionFileImport::automaticCleanUpDue, &road,
            [this] { m_log << QStringLiteral("startStructure"); });
    }

private:
    QStringList& m_log;
};

// The insights of the session, into the same log.
class RecordingInsights final : public LongSessionTranscriptionInsights {
public:
    explicit RecordingInsights(QStringList& log) : m_log(log) { }

    void prepareLiveInsights(bool) override { m_log << QStringLiteral("prepareLiveInsights"); }
    void prepareRollingInsightsForFileImport(
        const AppSettings&, const std::optional<LongSessionInsightState>& restoring) override
    {
        m_log << (restoring ? QStringLiteral("prepareRollingInsightsForFileImport:restoring")
                            : QStringLiteral("prepareRollingInsightsForFileImport:fresh"));
    }
    void setDigestedCharCount(int) override { m_log << QStringLiteral("setDigestedCharCount"); }
    void noteTranscriptAdvanced(const AppSettings&) override
    {
        m_log << QStringLiteral("noteTranscriptAdvanced");
    }
    QCoro::Task<> finalizeRollingInsights(const AppSettings&) override
    {
        m_log << QStringLiteral("finalizeRollingInsights");
        co_return;
    }
    void finishInsightsForIncompleteTranscription() override
    {
        m_log << QStringLiteral("finishInsightsForIncompleteTranscription");
    }
    void pauseInsightsForMemoryPressure() override
    {
        m_log << QStringLiteral("pauseInsightsForMemoryPressure");
    }
    void cancelInsights() override { m_log << QStringLiteral("cancelInsights"); }
    QCoro::Task<> cancelAndWaitForCloudFinalInsights() override { co_return; }

private:
    QStringList& m_log;
};

class FileImportRoadTest : public FileImportTest {
protected:
    FileImportRoadTest()
    {
        // A resume takes the engine the settings select: Whisper with an
        // installed model and program.
        writeBytes(readyModels.modelPath(WhisperModelTier::small), "ggml");
        QDir().mkpath(home.home() + QStringLiteral("/.local/bin"));
        FakeExecutable::write(home.home() + QStringLiteral("/.local/bin"), QStringLiteral("whisper-cli"),
            QStringLiteral("exit 1\n"));
        settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
        roads.listenTo(road);
    }

    // Starts `body` as the road's file run and waits until the run ended.
    void runToEnd(std::function<QCoro::Task<>()> body)
    {
        road.beginFileTranscriptionTask(std::move(body));
        ASSERT_TRUE(waitUntil([&] { return !road.task() && !road.runID(); }));
    }
    qsizetype count(const QString& entry) const { return log.count(entry); }
    // How often the Qwen helpers, the first and those of adopted
    // configurations, were shut down and waited for.
    int helperShutdowns() const
    {
        int waits = initialAsr->shutdownWaits;
        for (const auto& helper : madeHelpers)
            waits += helper->shutdownWaits;
        return waits;
    }
    qsizetype at(const QString& entry) const { return log.indexOf(entry); }

    WhisperModelManager readyModels { home.root() + QStringLiteral("/ready-models"),
        [](WhisperModelTier) {
            return WhisperModelManager::Identity { 4, std::nullopt };
        },
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, clock, files) };
    LongSessionEngineResolver readyResolver { readyModels };
    LongSessionCoordinator::Dependencies roadDependencies = [this] {
        LongSessionCoordinator::Dependencies deps
            = dependencies(viewModel, initialAsr, whisper, fileOperations());
        return LongSessionCoordinator::Dependencies { deps.sessionModel, deps.historyList, deps.settings,
            readyResolver, deps.learnedCorrections, deps.memoryGuard, deps.storeEnvironment, deps.clock,
            deps.lease, deps.warmPool, deps.heavyTasks, deps.teardownTasks, deps.liveAsr, deps.whisperSession,
            deps.operations, deps.files, deps.whisperService, deps.archiveHooks };
    }();
    LongSessionSessionBinding* const binding = &viewModel.owners().binding();
    std::unique_ptr<LongSessionEngines> engines = enginesOf(roadDependencies);
    QStringList log;
    RecordingFileContext roads { log };
    RecordingInsights insights { log };
    // Each slice gets its text from `sliceText`, its index noted.
    std::function<QString(int index)> sliceText
        = [](int index) { return QStringLiteral("第%1段").arg(index); };
    std::vector<int> recognised;
    // Whether a warm-up ran while a slice was recognised.
    bool warmUpWhileRecognising = false;
    LongSessionFileTransition fileTransition;
    LongSessionStoreWriter storeWriter;
    LongSessionTranscript& transcript = viewModel.owners().transcript();
    LongSessionFileImport road { roadDependencies, viewModel.fileImportOwners(), *engines, storeWriter, roads.context(),
        insights, fileTransition,
        { fileImportSeams.engine,
            std::make_shared<ScriptedFileSliceText>([this](int index) -> QCoro::Task<QString> {
                recognised.push_back(index);
                warmUpWhileRecognising = warmUpWhileRecognising || engines->asrWarmupTask().has_value();
                co_return sliceText(index);
            }) } };
};

// A new import makes its session, recognises its slices and hands on what it
// holds: text is published as a record before the final insights run, with
// the run's engines released before and after; a file in which nothing was
// heard is discarded and neither published nor given insights.
TEST_F(FileImportRoadTest, anImportHandsItsTextAndItsFinishOnByWhatItRecognised)
{
    struct Case {
        const char* name;
        QString text;
        bool kept;
    };
    const QList<Case> cases { { "text", QStringLiteral("第0段"), true },
        { "blank", QStringLiteral("  "), false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        recognised.clear();
        sliceText = [&](int) { return c.text; };
        const QString source = makeWav(QString::fromLatin1(c.name) + QStringLiteral(".wav"));
        const int shutdownsBefore = helperShutdowns();

        runToEnd([this, source]() -> QCoro::Task<> { co_await road.transcribeFile(source); });

        EXPECT_EQ(recognised, (std::vector<int> { 0 }));
        // The engines are released before and after the run.
        EXPECT_EQ(helperShutdowns() - shutdownsBefore, 2);
        // The script is no engine: nothing is warmed up for it.
        EXPECT_FALSE(warmUpWhileRecognising);
        // The clean-up of the session before is stale once the import takes it.
        EXPECT_EQ(count(QStringLiteral("cancelStructure")), 1);
        EXPECT_LT(at(QStringLiteral("cancelInsights")),
            at(QStringLiteral("prepareRollingInsightsForFileImport:fresh")));
        const std::optional<QString> directory = viewModel.activeSessionDirectory();
        if (c.kept) {
            ASSERT_TRUE(directory);
            const qsizetype published = at(QStringLiteral("publishFinishedRecord:") + *directory);
            ASSERT_GE(published, 0) << log.join(u',').toStdString();
            EXPECT_LT(at(QStringLiteral("noteTranscriptAdvanced")), published);
            EXPECT_LT(published, at(QStringLiteral("finalizeRollingInsights")));
            EXPECT_EQ(count(QStringLiteral("discardEmptyRecognizedSession:file")), 0);
            EXPECT_EQ(loaded(storeAt(*directory)).transcriptionStatus, QStringLiteral("complete"));
            EXPECT_TRUE(
                readText(*directory + QStringLiteral("/raw.txt")).value_or(QString()).contains(c.text));
            EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
        } else {
            EXPECT_EQ(count(QStringLiteral("discardEmptyRecognizedSession:file")), 1);
            EXPECT_EQ(count(QStringLiteral("noteTranscriptAdvanced")), 0);
            EXPECT_EQ(count(QStringLiteral("finalizeRollingInsights")), 0);
            EXPECT_FALSE(std::any_of(log.cbegin(), log.cend(), [](const QString& entry) {
                return entry.startsWith(QStringLiteral("publishFinishedRecord:"));
            })) << log.join(u',').toStdString();
        }
    }
}

// A resume recognises only what no finished segment covers: the slice after
// the last recognised one, whose text joins the stored one; the session's
// stored insights are restored for it.
TEST_F(FileImportRoadTest, aResumePicksUpAtTheFirstUnrecognisedSlice)
{
    const Store store = createdStore();
    const QString dir = store.directory();
    ASSERT_TRUE(
        QFile::copy(makeWav(QStringLiteral("source.wav")), dir + QStringLiteral("/source_audio.wav")));
    Segment first = segment(0, QStringLiteral("开场白"));
    first.startSec = 0;
    first.endSec = 5;
    ASSERT_TRUE(store.upsertSegments({ first }));
    LongSessionInsightState insightsSoFar;
    insightsSoFar.updatedAt = utc(2026, 1, 2, 3, 30);
    ASSERT_TRUE(store.updateManifest([&](Manifest& manifest) -> velmora::Result<Store::ManifestChange> {
        manifest.sourceDurationSeconds = 20;
        manifest.transcriptionStatus = QStringLiteral("incomplete");
        manifest.insights = insightsSoFar;
        return Store::ManifestChange::write;
    }));
    binding->resumableSessionFound(dir);

    road.beginResumeFileTranscription();
    ASSERT_TRUE(waitUntil([&] { return !road.task() && !road.runID(); }));

    EXPECT_EQ(recognised, (std::vector<int> { 1 }));
    EXPECT_EQ(count(QStringLiteral("prepareRollingInsightsForFileImport:restoring")), 1)
        << log.join(u',').toStdString();
    const Manifest manifest = loaded(store);
    ASSERT_EQ(manifest.segments.size(), 2);
    EXPECT_EQ(manifest.segments[1].startSec, 5);
    EXPECT_EQ(manifest.segments[1].endSec, 20);
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    const QString raw = readText(dir + QStringLiteral("/raw.txt")).value_or(QString());
    EXPECT_TRUE(raw.contains(QStringLiteral("开场白")) && raw.contains(QStringLiteral("第1段")))
        << raw.toStdString();
    EXPECT_GE(at(QStringLiteral("publishFinishedRecord:") + dir), 0) << log.join(u',').toStdString();
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
}

// A source that cannot be read fails the import before any slice: its new
// session folder and its private copy go, and nothing is handed on.
TEST_F(FileImportRoadTest, aFailedPreparationLeavesNoFolder)
{
    const QString broken = sourceFolder() + QStringLiteral("/broken.mp3");
    writeBytes(broken, "no audio in here");
    const QString cases[] = { sourceFolder() + QStringLiteral("/gone.mp3"), broken };
    for (const QString& source : cases) {
        SCOPED_TRACE(source.toStdString());
        log.clear();

        runToEnd([this, source]() -> QCoro::Task<> { co_await road.transcribeFile(source); });

        EXPECT_TRUE(recognised.empty());
        EXPECT_EQ(entries(base()), QStringList());
        EXPECT_EQ(entries(workFolder()), QStringList());
        EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
        EXPECT_EQ(viewModel.errorMessage(), LongSessionL10n::errReadAudioFile(settings->appLanguage()));
        EXPECT_FALSE(viewModel.activeSessionDirectory());
        for (const QString& handedOn :
            { QStringLiteral("noteTranscriptAdvanced"), QStringLiteral("finalizeRollingInsights"),
                QStringLiteral("discardEmptyRecognizedSession:file") })
            EXPECT_EQ(count(handedOn), 0) << handedOn.toStdString();
    }
}

// A new import cancelled in its set-up drops the session it bound: the road
// says so once, the folder it made goes, the screen is idle again and
// nothing is recognised or handed on.
TEST_F(FileImportRoadTest, anImportCancelledInItsSetUpSaysItsSessionIsDropped)
{
    roads.glossaryGoesOn = false;
    const QString source = makeWav(QStringLiteral("cancelled.wav"));

    runToEnd([this, source]() -> QCoro::Task<> { co_await road.transcribeFile(source); });

    EXPECT_TRUE(recognised.empty());
    EXPECT_EQ(count(QStringLiteral("clearWorkbenchSessionStateAfterDiscard")), 1)
        << log.join(u',').toStdString();
    EXPECT_EQ(entries(base()), QStringList());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
    for (const QString& handedOn : { QStringLiteral("startStructure"),
             QStringLiteral("discardEmptyRecognizedSession:file"), QStringLiteral("noteTranscriptAdvanced") })
        EXPECT_EQ(count(handedOn), 0) << handedOn.toStdString();
}

} // namespace
} // namespace velmora::test
