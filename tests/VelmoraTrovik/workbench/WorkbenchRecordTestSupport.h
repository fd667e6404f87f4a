#pragma once

#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/onboarding/StarterGuideDocument.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "support/FakeCloudDrive.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace velmora::test {

// The open record's road over the real store, the coordinator, a real
// submitter with its journal in the private home and a local records root
// chosen in the records-sync settings. Publication goes through the real
// record archive unless a test records the candidates instead.
class WorkbenchRecordTest : public CoordinatorTest {
protected:
    using Boundary = LongRecordSubmitter::Boundary;
    using Fields = LongSessionWorkbenchState::Fields;

    WorkbenchRecordTest()
    {
        // Every file step of the stores, by the thread that makes it.
        environment.faultHook = [this](AtomicWriteStep) {
            ++storeSteps;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++mainThreadStoreSteps;
            return failStoreWrites.load() ? EIO : 0;
        };
        settings->setAppLanguageRaw(QStringLiteral("en"));
        EXPECT_TRUE(settingsStore.defaults->set(RecordsSyncConfiguration::localRootKey, recordsRoot()));
        EXPECT_TRUE(QDir().mkpath(recordsRoot()));
        navigation.follow(viewModel);
        makeSubmitter();
    }

    ~WorkbenchRecordTest() override
    {
        if (submitter)
            submitter->waitUntilIdle();
    }

    QString recordsRoot() const { return home.root() + QStringLiteral("/Records"); }
    QString journalDirectory() const
    {
        return home.dataHome() + QStringLiteral("/Velmora/Records Submit/Long");
    }
    QString journalFile(const QString& directory) const
    {
        return journalDirectory() + u'/' + LongRecordSubmitter::key(directory) + QStringLiteral(".json");
    }
    QJsonObject journal(const QString& directory) const
    {
        QFile file(journalFile(directory));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // A submitter that publishes through the archive, or (`recording`) only
    // notes the candidates it is asked to publish.
    void makeSubmitter(bool recording = false)
    {
        drafts.reset();
        dialogs.reset();
        if (submitter)
            submitter->waitUntilIdle();
        submitter.reset();
        LongRecordSubmitter::Publisher publish;
        if (recording) {
            publish = [this](const LongRecordSubmitter::Candidate& candidate) -> Result<void> {
                std::lock_guard guard(publishedLock);
                published.push_back(candidate);
                return {};
            };
        }
        LongRecordSubmitter::Environment submitting { journalDirectory(), clock, records, submitRetryDelay, {},
            std::move(publish), {}, [this](AtomicWriteStep step) {
                if (step == AtomicWriteStep::stagingCreated) {
                    ++journalWrites;
                    if (QThread::currentThread() == QCoreApplication::instance()->thread())
                        ++mainThreadJournalWrites;
                    if (QThread::currentThread()->objectName()
                        == QStringLiteral("Velmora.LongRecordSubmit.HandOff"))
                        ++handOffJournalWrites;
                }
                return failJournalWrites.load() ? EIO : 0;
            },
            LongRecordSubmitter::postingOutsideEdits(notifications), std::nullopt, [this] {
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    ++mainThreadJournalReads;
            } };
        if (submitterTellsRefusals) {
            submitting.archiveRefused = LongRecordSubmitter::postingArchiveRefusals(notifications);
            submitting.archiveRefusalEnded = LongRecordSubmitter::postingArchiveRefusalEnds(notifications);
        }
        submitter = std::make_unique<LongRecordSubmitter>(std::move(submitting));
        drafts = std::make_unique<LongSessionWorkbenchDrafts>(LongSessionWorkbenchDrafts::Environment { state,
            viewModel, *coordinator, *submitter, records.roots, *settings, rawBridge, structuredBridge,
            [this] { return settings->appLanguage(); }, [this] { return navigation.page(); },
            [this] { return viewModel.sessionTitle(); },
            [this] {
                return LongSessionWorkbenchPredicates::currentRawForActions(
                    state.fields(), LongSessionWorkbenchInputs::read(viewModel, navigation));
            },
            {}, [] { return QStringList { QStringLiteral("en-US") }; } });
        dialogs = std::make_unique<LongSessionWorkbenchDialogs>(
            LongSessionWorkbenchDialogs::Environment { state, viewModel, *coordinator, *submitter, records,
                *settings, [this] { return settings->appLanguage(); } });
    }

    // A finished live recording of one segment.
    Store finishedSession(const QString& text = QStringLiteral("Earlier words."))
    {
        Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        EXPECT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
        return store;
    }
    LongSessionTranscriptStore::HistoryItem itemOf(const Store& store) const
    {
        if (auto item = Store::historyItem(store.directory(), true, false, environment))
            return *item;
        LongSessionTranscriptStore::HistoryItem plain;
        plain.directory = store.directory();
        plain.manifest = loaded(store);
        plain.id = plain.manifest.sessionID;
        return plain;
    }
    // Binds the session as a finished open does, and loads its drafts as the
    // workbench does when the bound session changes.
    void open(const Store& store)
    {
        probe.bindHistoricalSession(probe.prepareHistoricalSession(itemOf(store)));
        drafts->synchronizeRawDraft(viewModel.formattedRawText(), store.directory());
        drafts->synchronizeStructuredDraft(viewModel.structuredText(), store.directory());
    }
    // What the user's typing does to the raw draft.
    void type(const QString& draft)
    {
        state.update([&](Fields& f) { f.rawEditDraft = draft; });
        drafts->markHumanDraftMutation();
    }

    std::vector<LongRecordSubmitter::Candidate> publishedCandidates()
    {
        submitter->waitUntilIdle();
        std::lock_guard guard(publishedLock);
        return published;
    }

    QStringList markdownFiles() const
    {
        QStringList files;
        QDirIterator it(recordsRoot(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        files.sort();
        return files;
    }
    static QString fileText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // What the next makeSubmitter() gives the submitter: its retry delay
    // (none: no retries), and whether it tells the archive's refusals and
    // their ends, as the application's does.
    std::optional<Clock::Duration> submitRetryDelay;
    bool submitterTellsRefusals = false;
    WorkbenchNavigation navigation;
    FakeCloudDrive driveFake;
    CloudDrive drive = driveFake.operations();
    LongSessionRecordArchive::FolderOperationEnvironment records { { *settingsStore.defaults, drive }, files,
        environment, base(), home.root() + QStringLiteral("/recovery"),
        [](const QString&) -> std::expected<bool, FileError> { return true; },
        StarterGuideDocument::operations(environment) };
    std::atomic<int> journalWrites { 0 };
    // Of those, the ones made on the main thread.
    std::atomic<int> mainThreadJournalWrites { 0 };
    // Of those, the ones of hand-offs on the submitter's queue: one for each
    // hand-off that made a record's content, also when the journal dropped
    // it as already published.
    std::atomic<int> handOffJournalWrites { 0 };
    std::atomic<bool> failJournalWrites { false };
    // The submitter's journal reads made on the main thread.
    std::atomic<int> mainThreadJournalReads { 0 };
    // The same for the session stores' files.
    std::atomic<int> storeSteps { 0 };
    std::atomic<int> mainThreadStoreSteps { 0 };
    std::atomic<bool> failStoreWrites { false };
    std::mutex publishedLock;
    std::vector<LongRecordSubmitter::Candidate> published;
    std::unique_ptr<LongRecordSubmitter> submitter;
    LongSessionWorkbenchState state;
    VelmoraFormattedTextBridge rawBridge;
    VelmoraFormattedTextBridge structuredBridge;
    std::unique_ptr<LongSessionWorkbenchDrafts> drafts;
    std::unique_ptr<LongSessionWorkbenchDialogs> dialogs;
};

} // namespace velmora::test
