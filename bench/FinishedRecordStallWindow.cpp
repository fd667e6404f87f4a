// The window's part of the finished-record stall bench, over the tests'
// helpers: the coordinator fixture with the real workbench window (its
// drafts, lifecycle and transcript pane, a real records submission into a
// local records root) and the tests' scripted microphone and recognition.
//
// A new live session records `segments` segments (with --continued a
// stored session of `segments - 8` is continued live until it holds
// `segments`); a second finished session of `segments` segments waits in
// the history. Each place is measured by a 1 ms timer on the main thread
// (the longest wall-clock gap between its turns, which counts a blocking
// file write) and by the tests' main-thread watch (the longest stretch of
// the thread's own processor time between two turns, which a loaded
// machine does not lengthen but a wait on the disk does not show):
//   live start         the start of the new live session until its capture
//                      runs, the session made on disk (not with
//                      --continued);
//   page transitions   home and the record's page, three times each, while
//                      the session records;
//   stop to record     the stop, the drain and the hand-off until the
//                      record of the session is on disk;
//   open               the finished session opened from the history until
//                      its transcript shows;
//   action after an    an edit of it autosaved (its journal checkpoint
//   autosave           written here, its store write asked of the store's
//                      writer), then the header's copy asked at once, until
//                      both saves are done and the copy ran;
//   window close       the window closed while the session records again:
//                      the coordinator stops and drains it;
//   discard            the session discarded while it records;
//   delete             the finished session deleted from the history;
//   file import        a file import of `segments` slices (the tests'
//                      scripted slice text) while its slices are recognised
//                      and each one's record is written.

#include "FinishedRecordStallWindow.h"

#include "VelmoraTrovik/longsessionflow/LongSessionLiveCaptureFixture.h"
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionArchiveHooks.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/workbench/LongSessionRecordPage.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/MainThreadWatch.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

constexpr double kGoalMs = 50.0;

QString sentence(int index)
{
    static const QStringList sentences { QStringLiteral("我们先看一下这个季度的预算，然后讨论下一步的计划。"),
        QStringLiteral("The review is next Tuesday, so please send the notes before Monday."),
        QStringLiteral("客户那边反馈说第二版的界面更清楚，但是导出还需要再快一点。"),
        QStringLiteral("OK, let's move on to the hiring plan and the budget for Q3.") };
    return sentences[index % sentences.size()];
}

// The archive hooks of the tests, except that a session that has just
// finished is handed to the records submission, as the application binds
// it: its record is made from the store on the submission's queue.
class SubmittingArchiveHooks final : public LongSessionArchiveHooks {
public:
    SubmittingArchiveHooks(LongSessionArchiveHooks& inner, LongRecordSubmitter* const& submitter)
        : m_inner(inner), m_submitter(submitter)
    {
    }

    Result<void> archiveDeletionValidator(const QString& directory) override
    {
        return m_inner.archiveDeletionValidator(directory);
    }
    Result<LongSessionRecordArchive::TrashResult> archivedDocumentTrasher(const QString& directory) override
    {
        return m_inner.archivedDocumentTrasher(directory);
    }
    Result<void> sessionTrasher(const QString& directory) override
    {
        return m_inner.sessionTrasher(directory);
    }
    QCoro::Task<Result<void>> derivedArchivePublisher(QString directory) override
    {
        return m_inner.derivedArchivePublisher(std::move(directory));
    }
    QCoro::Task<Result<void>> finishedSessionPublisher(QString directory) override
    {
        LongRecordSubmitter::SessionHandOff handOff { .sessionDirectory = std::move(directory),
            .boundary = LongRecordSubmitter::Boundary::sourceFinalized,
            .language = LongSessionRecordLanguage(AppLanguage::en),
            .preferredLanguages = QStringList { QStringLiteral("en-US") } };
        const auto queued = co_await m_submitter->enqueueSessionAsync(std::move(handOff));
        if (!queued)
            co_return std::unexpected(queued.error());
        co_return Result<void> {};
    }
    QCoro::Task<> deletionPresentationPublisher(QString directory) override
    {
        return m_inner.deletionPresentationPublisher(std::move(directory));
    }
    QCoro::Task<> publishPresentationIndexIfEnabled(QString directory) override
    {
        return m_inner.publishPresentationIndexIfEnabled(std::move(directory));
    }
    void startMonitoring(std::function<void()> onChange) override
    {
        m_inner.startMonitoring(std::move(onChange));
    }
    void ensureDesktopEntry() override { m_inner.ensureDesktopEntry(); }
    LongSessionRecordArchive::ReconcileResult reconcileArchivedDocuments(
        const std::optional<QString>& baseDirectory, const QString& sessionsBase, bool untracked) override
    {
        return m_inner.reconcileArchivedDocuments(baseDirectory, sessionsBase, untracked);
    }
    bool readBackArchivedDocument(const QString& sessionDirectory) override
    {
        return m_inner.readBackArchivedDocument(sessionDirectory);
    }
    LongSessionRecordArchive::RootAvailability rootAvailability(
        const std::optional<QString>& baseDirectory, const QString& sessionsBase) override
    {
        return m_inner.rootAvailability(baseDirectory, sessionsBase);
    }
    Result<LongSessionRecordArchive::BulkDeleteResult> confirmRecordsRootDeletion(
        const QString& sessionsBase) override
    {
        return m_inner.confirmRecordsRootDeletion(sessionsBase);
    }
    bool hasArchiveLink(const QString& directory) override { return m_inner.hasArchiveLink(directory); }
    const LongSessionRecordArchive::RecordsRootSources* recordsRootSources() override
    {
        return m_inner.recordsRootSources();
    }
    Result<void> archive(const ArchiveWrite& write) override { return m_inner.archive(write); }
    Result<void> moveArchivedDocuments(const QStringList& directories, const std::optional<QString>& folder,
        const std::optional<QString>& baseDirectory, const QString& sessionsBase) override
    {
        return m_inner.moveArchivedDocuments(directories, folder, baseDirectory, sessionsBase);
    }

private:
    LongSessionArchiveHooks& m_inner;
    // The fixture's submitter of the moment: it is made again with the drafts.
    LongRecordSubmitter* const& m_submitter;
};

// The longest gaps of the main thread while it lives.
class GapWatch {
public:
    double wallMs() { return double(m_watch.longestWallGap().count()); }
    double processorMs() { return double(m_watch.longestBlock().count()); }

private:
    test::MainThreadWatch m_watch;
};

// The event loop runs until `done` holds or `timeoutMs` passed; the wait
// itself only polls.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    const Steady::time_point until = Steady::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Steady::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void runFor(int milliseconds)
{
    const Steady::time_point until = Steady::now() + std::chrono::milliseconds(milliseconds);
    while (Steady::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class WindowStalls final : public test::WorkbenchViewTest {
public:
    using Outcome = LongSessionRoadCoordinator::SegmentOutcome;
    using Store = test::Store;

    void TestBody() override { }

    // The window and what works over the coordinator go before it, and it
    // goes before the archive hooks and the microphone it was given.
    ~WindowStalls() override
    {
        finishWindowWork();
        view.reset();
        drafts.reset();
        dialogs.reset();
        coordinator.reset();
    }

    WindowStalls() : m_archive(archive, m_submitterOfMoment)
    {
        QDir().mkpath(workFolder());
        QFile::setPermissions(
            workFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        hooks.liveTranscriptStoreFactory = [this] { return storeAt(newSessionDirectory()); };
        hooks.audioCaptureStart = [this](QUuid id) { return probe.startAudioCaptureOnce(id); };
        hooks.liveSegmentText = [this](QString, int index) -> QCoro::Task<Outcome> {
            ++m_recognised;
            co_return Outcome::text(sentence(index));
        };
        LongSessionCoordinator::Operations ops = operations();
        ops.makeLiveMicrophonePipeline = [this] {
            AudioPipeline::Environment audio { .interfaceLanguage = [] { return AppLanguage::en; } };
            audio.clock = &clock;
            audio.pause = [](Clock::Duration) {};
            return std::make_shared<AudioPipeline>(microphone.operations(), nullptr, std::move(audio));
        };
        ops.liveWorkFolder = [this]() -> std::expected<QString, FileError> { return workFolder(); };
        // Each slice's text comes on a later turn of the event loop, as an
        // engine's answer does.
        fileImportSeams.sliceRecognition
            = std::make_shared<ScriptedFileSliceText>([](int index) -> QCoro::Task<QString> {
                  QTimer turn;
                  turn.setSingleShot(true);
                  turn.start(0);
                  co_await qCoro(turn).waitForTimeout();
                  co_return sentence(index);
              });
        LongSessionCoordinator::Dependencies deps
            = dependencies(viewModel, initialAsr, whisper, std::move(ops));
        deps.archiveHooks = &m_archive;
        coordinator
            = LongSessionCoordinatorTestAccess::make(hooks, std::move(deps), nullptr, fileImportSeams);
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
        // The drafts and dialogs over the new coordinator.
        makeSubmitter();
        m_submitterOfMoment = submitter.get();
        historyList.answerFrom(navigation);
    }

    int run(int segments, bool allLive)
    {
        const int live = allLive ? segments : std::min(segments, 8);
        const Store waiting = seeded(segments);
        makeView();
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            std::fprintf(stderr, "the window did not show\n");
            return 1;
        }
        settle();

        // Page transitions while the session records.
        std::optional<Store> started;
        if (allLive) {
            // The start until its capture runs, the session made on disk.
            measure("start of a live session (the start until capture runs)", [&] {
                started = startLive();
                return started.has_value();
            });
            if (!started || !speakUntilRecognised(segments))
                return 1;
        } else {
            started = seeded(segments - live);
            if (!continueLive(*started) || !speakUntilStored(*started, segments))
                return 1;
        }
        const Store recorded = *started;
        measure("page transitions (home and back, three times)", [&] {
            for (int i = 0; i < 3; ++i) {
                navigation.setPage(WorkbenchPage::home);
                runFor(150);
                navigation.setPage(WorkbenchPage::workspace);
                runFor(150);
            }
            return true;
        });

        // The stop until the record is on disk.
        measure("stop to record on disk", [&] {
            bool stopped = false;
            runTask(coordinator->stopLive(), stopped);
            return runUntil([&] { return stopped; }) && runUntil([&] { return hasRecordOnDisk(recorded); });
        });

        const auto recordedSegments = loaded(recorded).segments.size();

        // The finished session opened from the history.
        const LongSessionTranscriptStore::HistoryItem waitingItem = itemOf(waiting);
        measure("open from the history", [&] {
            coordinator->openHistoricalSessionFromHistoryCard(waitingItem, true, false);
            return runUntil([&] {
                return viewModel.isActiveSessionDirectory(waiting.directory())
                    && !viewModel.isOpeningHistoricalSession() && !viewModel.rawText().isEmpty();
            });
        });
        runFor(300);

        // The header's copy asked right after the minute's autosave of an
        // edit: the copy's save waits for the autosave's store write on the
        // store's writer, not on this thread.
        const QString edited = viewModel.formattedRawText() + QStringLiteral("\n\nOne more line.");
        typeInView(edited);
        (void)viewDrafts().saveSequenceAsync();
        measure("an action right after an autosave (copy, 2,000 segments)", [&] {
            view->recordPage()->titleEditing()->copyPrimaryFromHeader();
            return runUntil([&] {
                const std::optional<TaskHandle>& save = viewDrafts().lastSave();
                return save && save->isFinished() && fields().rawEditBaseline == edited;
            });
        });
        runFor(300);

        // The window closed while the session records again.
        if (!continueLive(recorded))
            return 1;
        speakFor(30);
        measure("window close while recording", [&] {
            view->close();
            bool closed = false;
            runTask(coordinator->handleWindowWillClose(false), closed);
            return runUntil([&] { return closed; });
        });
        view->show();
        runFor(300);

        // The session discarded while it records.
        if (!continueLive(recorded))
            return 1;
        speakFor(30);
        measure("discard while recording", [&] {
            bool discarded = false;
            runTask(coordinator->discardCurrentSession(), discarded);
            return runUntil([&] { return discarded; });
        });
        runFor(300);

        // The finished session deleted from the history.
        measure("delete from the history", [&] {
            bool deleted = false;
            runTask(coordinator->deleteHistoricalSession(waitingItem), deleted);
            return runUntil([&] { return deleted && !QFileInfo::exists(waiting.directory()); });
        });

        // A file import's slices recognised and written one after another,
        // into a session bound and shown as an import's is (the discard
        // above left its cancel behind).
        const Store imported = createdStore();
        probe.setTranscriptStore(imported);
        probe.setFileTranscriptionCancelRequested(false);
        velmora::test::owners(viewModel).sessionForgotten();
        if (!viewModel.advancePhase(LongSessionPhaseEvent::fileTranscriptionBegan)) {
            std::fprintf(stderr, "the screen refused the file import's start\n");
            return 1;
        }
        navigation.setPage(WorkbenchPage::workspace);
        settle();
        QList<LongSessionFileSlice> slices;
        for (int i = 0; i < segments; ++i)
            slices.push_back({ i, i * 6.0, i * 6.0 + 6.0, QStringLiteral("/nowhere/slice_%1.wav").arg(i) });
        measure("a file import of its slices recognised and written", [&] {
            bool done = false;
            runTask(probe.runFileSliceQueue(
                        imported, QString(), slices, QDateTime::currentDateTimeUtc(), 0, segments),
                done);
            // Each slice's record rewrites the manifest, which holds every segment, so
            // the whole import grows faster than its slices: its time bound
            // grows with them (the goal is the longest turn, not the total).
            return runUntil([&] { return done; }, std::max(120000, segments * 60));
        });
        if (loaded(imported).segments.size() != segments) {
            std::fprintf(stderr, "the file import stored %lld of %d slices\n",
                static_cast<long long>(loaded(imported).segments.size()), segments);
            m_failed = true;
        }

        std::printf("segments: %lld stored in the recorded session (%d of them recorded live), %d in the "
                    "deleted session\n",
            static_cast<long long>(recordedSegments), live, segments);
        finishWindowWork();
        if (submitter)
            submitter->waitUntilIdle();
        return m_failed ? 1 : m_missed ? 2 : 0;
    }

private:
    // A finished live session of `count` segments.
    Store seeded(int count)
    {
        Store store = createdStore(test::utc(2026, 1, 2, 1));
        QList<LongSessionTranscriptStore::SegmentRecord> records;
        qint64 characters = 0;
        for (int i = 0; i < count; ++i) {
            LongSessionTranscriptStore::SegmentRecord record = test::segment(i, sentence(i));
            record.revisedText = record.text;
            record.startSec = i * 6.0;
            record.endSec = i * 6.0 + 6.5;
            characters += sentence(i).size();
            records.append(record);
        }
        if (!store.upsertSegments(records)
            || !store.markTerminal(
                test::utc(2026, 1, 2, 3, 20), count * 6.0, characters, QStringLiteral("complete"))) {
            std::fprintf(stderr, "seeding failed\n");
            std::exit(1);
        }
        return store;
    }

    // A new live session; its store once it records.
    std::optional<Store> startLive()
    {
        if (!recording(
                coordinator->startLive(std::nullopt, std::nullopt, LongSessionAudioSource::microphone)))
            return std::nullopt;
        return storeAt(*viewModel.activeSessionDirectory());
    }

    bool continueLive(const Store& store) { return recording(coordinator->continueRecording(itemOf(store))); }

    // The microphone proves itself with the first second of audio.
    bool recording(QCoro::Task<> starting)
    {
        using namespace std::chrono_literals;
        if (!runUntil([&] { return microphone.isRunning(); })) {
            std::fprintf(stderr, "the microphone did not start\n");
            return false;
        }
        microphone.speak(10);
        if (!runUntil([&] {
                clock.advance(20ms);
                microphone.speak(1);
                return viewModel.phase() == LongSessionPhase::recording;
            })) {
            std::fprintf(stderr, "the session did not record\n");
            return false;
        }
        QCoro::waitFor(std::move(starting));
        return true;
    }

    void speakFor(int seconds)
    {
        using namespace std::chrono_literals;
        for (int s = 0; s < seconds; ++s) {
            microphone.speak(10);
            clock.advance(1s);
            QCoreApplication::processEvents();
        }
    }

    // Speaks until `segments` segments were cut, then lets the queue drain.
    bool speakUntilRecognised(int segments)
    {
        const Steady::time_point until = Steady::now() + std::chrono::minutes(30);
        while (m_recognised + viewModel.queueDepth() < segments) {
            if (Steady::now() > until) {
                std::fprintf(stderr, "only %d segments were recognised\n", m_recognised);
                return false;
            }
            speakFor(1);
        }
        return runUntil([&] { return viewModel.queueDepth() == 0; });
    }

    bool speakUntilStored(const Store& store, int segments)
    {
        for (int minute = 0; minute < 60; ++minute) {
            speakFor(10);
            if (loaded(store).segments.size() >= segments)
                return true;
        }
        std::fprintf(stderr, "the session did not reach %d segments\n", segments);
        return false;
    }

    static bool hasRecordOnDisk(const Store& store)
    {
        if (!QFileInfo::exists(store.directory() + QStringLiteral("/record-archive.json")))
            return false;
        const auto state = LongSessionRecordArchive::loadState(store.directory());
        return state && QFileInfo::exists(state->filePath);
    }

    // Starts `task` and sets `done` when it ends; the caller runs the loop.
    static void runTask(QCoro::Task<> task, bool& done)
    {
        (void)[](QCoro::Task<> running, bool& over)->QCoro::Task<>
        {
            co_await std::move(running);
            over = true;
        }
        (std::move(task), done);
    }

    void measure(const char* name, const std::function<bool()>& act)
    {
        GapWatch watch;
        const Steady::time_point began = Steady::now();
        const bool finished = act();
        const double total = std::chrono::duration<double, std::milli>(Steady::now() - began).count();
        const double wall = watch.wallMs();
        const double processor = watch.processorMs();
        if (!finished) {
            std::printf("%s: did not finish within its time (%.0f ms)\n", name, total);
            m_failed = true;
            return;
        }
        const bool meets = wall <= kGoalMs;
        m_missed = m_missed || !meets;
        std::printf("%s: longest main-thread gap %.1f ms (of its own processor time %.0f ms) in %.0f ms, "
                    "goal: none over %.0f ms: %s\n",
            name, wall, processor, total, kGoalMs, meets ? "meets" : "misses");
    }

    QString workFolder() const { return home.root() + QStringLiteral("/work"); }

    test::ScriptedMicrophone microphone;
    LongRecordSubmitter* m_submitterOfMoment = nullptr;
    SubmittingArchiveHooks m_archive;
    int m_recognised = 0;
    bool m_failed = false;
    bool m_missed = false;
};

} // namespace

int runFinishedRecordWindowStalls(int segments, bool allLive)
{
    WindowStalls bench;
    return bench.run(segments, allLive);
}
