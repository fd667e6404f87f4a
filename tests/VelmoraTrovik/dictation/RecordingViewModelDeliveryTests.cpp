/*
 * Drives the delivery side of RecordingSessionState through ViewModelHarness and reads the results
 * back from the state, the view model and the fake coordinator. In most tests captureReady() opens
 * a session and yields its token, beginDeliveryObservation() ties a request to it, and selections,
 * delivery work and clipboard text are then recorded against them. The harness's commit arbiter
 * decides who may deliver, and its journal lists the commit scopes that were retired. Releases are
 * posted to the event loop, so tests call drainEvents() before they expect one.
 */
#include "RecordingViewModelFixture.h"

#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velmora;
using namespace velmora::test;

namespace {

using Context = RecordingViewModel::DeliveryObservationContext;
using PasteResult = AccessibilityWriter::PasteResult;
using Stage = AccessibilityWriter::PasteFailureStage;

// Sets just the request ID, so the observation key of such a context is the ID itself. The members
// are, in order, the folder, the request ID, the session ID and the action.
Context requestContext(const QString& requestID)
{
    return Context{std::nullopt, requestID, std::nullopt, PostDictationAction::pasteRaw};
}

PasteResult resultWith(AccessibilityWriter::PasteStatus status, std::optional<Stage> stage)
{
    PasteResult result;
    result.status = status;
    result.failureStage = stage;
    return result;
}

} // namespace

TEST(RecordingViewModelDelivery, ObservationKeyPrefersSessionThenRequestThenResolvedFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString real = root.filePath(QStringLiteral("sample"));
    // The folder must exist: canonicalFilePath() returns an empty string for a path that does not.
    ASSERT_TRUE(QDir().mkpath(real));
    const QString link = root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));
    // Resolved from the real folder rather than compared with its plain path, since the temporary
    // directory may itself lie behind a symbolic link.
    const QString resolved = QFileInfo(real).canonicalFilePath();

    // Each row removes the strongest identity of the row before. The folder is passed as a link,
    // so the third row also proves that two paths to one folder give one key.
    const std::vector<std::pair<Context, QString>> table{
        {Context{link, QStringLiteral("R"), QStringLiteral("S"), std::nullopt}, QStringLiteral("S")},
        {Context{link, QStringLiteral("R"), std::nullopt, std::nullopt}, QStringLiteral("R")},
        {Context{link, std::nullopt, std::nullopt, std::nullopt}, resolved},
        {Context{}, QStringLiteral("none")},
    };
    for (const auto& [context, key] : table)
        EXPECT_EQ(RecordingSessionState::observationKey(context), key);
}

TEST(RecordingViewModelDelivery, FirstSelectionOfAnObservedRequestWinsAndShowsInThePanel)
{
    ViewModelHarness harness;
    RecordingViewModel& vm = harness.vm();
    const Context unobserved = requestContext(QStringLiteral("U"));
    // No observation has begun for U, so this selection has nowhere to go and is dropped without a
    // trace.
    harness.state().noteLastDeliverySelectedSource(QStringLiteral("selectedModel"), QStringLiteral("lost"), unobserved);
    EXPECT_FALSE(harness.state().deliverySelection(unobserved)) << "selections are kept only for observed requests";

    const Context other = requestContext(QStringLiteral("A"));
    const Context observed = requestContext(QStringLiteral("B"));
    harness.state().beginDeliveryObservation(other);
    harness.state().beginDeliveryObservation(observed); // the observed one is the newest
    harness.state().setTranscriptText(QStringLiteral("live"));

    harness.state().noteLastDeliverySelectedSource(QStringLiteral("appleFinal"), QStringLiteral("其他"), other);
    EXPECT_EQ(vm.transcriptText(), QStringLiteral("live")) << "another request leaves the panel alone";

    const QString text = QStringLiteral("e\u0301t\u00e9 👍🏽");
    // Without a context the selection goes to the request observed at present, which is B. The
    // next line names B openly and must lose, because the first selection is final.
    harness.state().noteLastDeliverySelectedSource(QStringLiteral("selectedModel"), text, std::nullopt);
    harness.state().noteLastDeliverySelectedSource(QStringLiteral("appleLatestPartial"), QStringLiteral("second"), observed);
    const auto selection = harness.state().deliverySelection(observed);
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->source, QStringLiteral("selectedModel"));
    EXPECT_EQ(selection->text, text);
    // The hash is taken from the text exactly as given. Normalising the decomposed first letter
    // would change it.
    EXPECT_EQ(selection->contentHash, SessionSampleRecorder::contentHash(text));
    EXPECT_EQ(vm.transcriptText(), text);
    // The five clusters are e with its combining accent, t, é, the space, and the thumb with its
    // skin tone. The same text has 9 UTF-16 units, so QString::size() would lock too much.
    EXPECT_EQ(vm.lockedTextLength(), 5) << "locked length counts grapheme clusters";

    // Contexts without any identity share the key "none".
    harness.state().beginDeliveryObservation(Context{});
    harness.state().noteLastDeliverySelectedSource(QStringLiteral("none"), QStringLiteral("x"), Context{});
    // The action differs from the one used to record, yet the selection is found: the action is
    // not part of the key.
    EXPECT_EQ(harness.state().deliverySelection(Context{std::nullopt, std::nullopt, std::nullopt, PostDictationAction::pasteStructured})->text,
        QStringLiteral("x"));
}

TEST(RecordingViewModelDelivery, CompletedSelectionsStayForTheLast32RequestsWithASelection)
{
    ViewModelHarness harness;
    // A completed request without a selection takes no place in the window.
    harness.state().beginDeliveryObservation(requestContext(QStringLiteral("empty")));
    for (int i = 0; i < 33; ++i) {
        // Each dictation: capture ready closes the previous observation.
        harness.captureReady();
        // A fresh ID per round gives 33 selections, R0 to R32, one more than the window holds.
        const Context context = requestContext(QStringLiteral("R%1").arg(i));
        harness.state().beginDeliveryObservation(context);
        harness.state().noteLastDeliverySelectedSource(QStringLiteral("selectedModel"), QStringLiteral("t%1").arg(i), context);
    }
    // Closes R32, the last observation, which would otherwise still be open and not counted among
    // the completed ones.
    harness.captureReady();
    EXPECT_FALSE(harness.state().deliverySelection(requestContext(QStringLiteral("R0")))) << "the 33rd drops the oldest";
    for (int i = 1; i < 33; ++i)
        EXPECT_TRUE(harness.state().deliverySelection(requestContext(QStringLiteral("R%1").arg(i)))) << i;
    // 34 is the 33 rounds plus the request without a selection, which retires its scope although
    // it takes no place in the window.
    EXPECT_EQ(harness.journal->retiredScopes.size(), 34) << "every closed observation retired its commit scope";
}

// Three things must come together before the scope is retired: no open work item, a finished
// automatic delivery, and a turn of the event loop. The test adds them one at a time and checks
// after each that nothing was released too early.
TEST(RecordingViewModelDelivery, TokenIsReleasedOnlyWhenItsLastWorkEndsAndDeliveryIsDone)
{
    ViewModelHarness harness;
    RecordingViewModel& vm = harness.vm();
    const DeliverySessionToken token = harness.captureReady();
    harness.state().beginDeliveryObservation(requestContext(QStringLiteral("R")));
    // The claim makes the hot key the owner of this token's commit; finishAutomaticDelivery()
    // below names the same owner.
    ASSERT_TRUE(harness.commits.claim(token, DeliveryCommitOwner::hotKey));

    const QUuid first = harness.state().beginShortDeliveryWork();
    const QUuid second = harness.state().beginShortDeliveryWork();
    harness.state().endShortDeliveryWork(first);
    drainEvents();
    // While work is open the request ID is reported as protected, which keeps its data from being
    // cleared away under a running delivery.
    EXPECT_TRUE(harness.state().protectedDeliveryRequestIDs().contains(QStringLiteral("R")));
    EXPECT_TRUE(harness.journal->retiredScopes.isEmpty()) << "the other work item still holds the token";

    harness.state().endShortDeliveryWork(second);
    drainEvents();
    EXPECT_TRUE(harness.journal->retiredScopes.isEmpty()) << "the automatic delivery is still pending";
    harness.state().endShortDeliveryWork(second); // not open any more: no change

    harness.commits.finishAutomaticDelivery(token, DeliveryCommitOwner::hotKey);
    // The condition is looked at when a work item ends. Opening and ending one more item prompts
    // that look now that the delivery is finished.
    const QUuid third = harness.state().beginShortDeliveryWork();
    harness.state().endShortDeliveryWork(third);
    EXPECT_TRUE(harness.journal->retiredScopes.isEmpty()) << "the release runs after the call returns";
    drainEvents();
    EXPECT_EQ(harness.journal->retiredScopes, QStringList{QStringLiteral("scope:R")});
    EXPECT_FALSE(vm.hasPendingShortDelivery());
}

TEST(RecordingViewModelDelivery, FreshRecordingKeepsObservationsWhoseDeliveryStillWorks)
{
    ViewModelHarness harness;
    harness.captureReady();
    harness.state().beginDeliveryObservation(requestContext(QStringLiteral("busy")));
    const QUuid work = harness.state().beginShortDeliveryWork();
    // A new capture normally closes the previous observation and retires its scope. The open work
    // item holds that back here until it ends.
    harness.captureReady();
    EXPECT_TRUE(harness.journal->retiredScopes.isEmpty());
    EXPECT_TRUE(harness.state().protectedDeliveryRequestIDs().contains(QStringLiteral("busy")));
    EXPECT_FALSE(harness.state().deliveryObservationContext()) << "the panel observes nothing after a fresh start";

    // Ending the last work item is enough in this test: no owner ever claimed the token, so no
    // automatic delivery is pending.
    harness.state().endShortDeliveryWork(work);
    drainEvents();
    EXPECT_EQ(harness.journal->retiredScopes, QStringList{QStringLiteral("scope:busy")});
}

TEST(RecordingViewModelDelivery, RetainsOnlyTextThatNeverReachedTheClipboard)
{
    // The first three stages end with the text not on the clipboard, so it has to be kept for a
    // manual copy. In the others the text is there already and just the paste did not happen or
    // was not confirmed, as also when no stage is given.
    const std::vector<std::pair<std::optional<Stage>, bool>> table{
        {Stage::deliveryCancelled, true},
        {Stage::pasteboardWrite, true},
        {Stage::pasteboardChanged, true},
        {Stage::automaticPasteDisabled, false},
        {Stage::accessibilityPermission, false},
        {Stage::verification, false},
        {std::nullopt, false},
    };
    for (const auto& [stage, retained] : table) {
        // A new harness per row, so text retained by one row cannot be mistaken for the result of
        // the next.
        ViewModelHarness harness;
        const DeliverySessionToken token = harness.captureReady();
        harness.state().retainUndeliveredClipboardText(
            QStringLiteral("text"), resultWith(AccessibilityWriter::PasteStatus::clipboardOnly, stage), token);
        EXPECT_EQ(harness.vm().pendingClipboardDeliveryText().has_value(), retained);
    }

    ViewModelHarness harness;
    const DeliverySessionToken stale = harness.captureReady();
    // The second capture starts a new session, which makes the first token stale.
    harness.captureReady();
    const PasteResult changed = resultWith(AccessibilityWriter::PasteStatus::clipboardOnly, Stage::pasteboardChanged);
    harness.state().retainUndeliveredClipboardText(QStringLiteral("text"), changed, stale);
    // The token is the current one here, so the empty text alone is the reason that nothing is
    // kept.
    harness.state().retainUndeliveredClipboardText(QString(), changed, *harness.vm().deliverySessionToken());
    EXPECT_FALSE(harness.vm().pendingClipboardDeliveryText()) << "an earlier session or an empty text changes nothing";
}

TEST(RecordingViewModelDelivery, CopyClearsThePendingTextOnlyAfterAWriteOfTheSameSession)
{
    struct Case {
        const char* name;
        AccessibilityWriter::PasteStatus status;
        bool newSessionDuringWrite;
        bool cleared;
    };
    const std::vector<Case> cases{
        {"written", AccessibilityWriter::PasteStatus::clipboardWritten, false, true},
        {"write failed", AccessibilityWriter::PasteStatus::failed, false, false},
        {"next dictation began meanwhile", AccessibilityWriter::PasteStatus::clipboardWritten, true, false},
    };
    for (const Case& c : cases) {
        // The clipboard writer is built before the harness exists, so it reaches it through this
        // pointer, which is set right after construction. The pointer and the list are declared
        // before the harness because the writer holds references to both.
        ViewModelHarness* current = nullptr;
        QStringList written;
        ViewModelHarness harness([&](HarnessServices& services) {
            services.writeToClipboard = [&, c](QString text, std::shared_ptr<Pasteboard>) -> QCoro::Task<PasteResult> {
                written.append(text);
                // Starts the next session while the copy is still in progress. The write itself
                // succeeds, but its result belongs to an earlier session and must not clear
                // anything.
                if (c.newSessionDuringWrite)
                    current->state().markSessionCaptureReady();
                co_return resultWith(c.status, std::nullopt);
            };
        });
        current = &harness;
        const DeliverySessionToken token = harness.captureReady();
        harness.state().retainUndeliveredClipboardText(QStringLiteral("kept"),
            resultWith(AccessibilityWriter::PasteStatus::clipboardOnly, Stage::pasteboardWrite), token);
        // Blocks until the copy has finished, so the captures of the writer outlive its coroutine.
        // The scripted writer ignores the pasteboard, so a null one will do.
        QCoro::waitFor(harness.vm().copyPendingClipboardDelivery(nullptr));
        EXPECT_EQ(written, QStringList{QStringLiteral("kept")}) << c.name;
        EXPECT_EQ(!harness.vm().pendingClipboardDeliveryText().has_value(), c.cleared) << c.name;
    }
}

TEST(RecordingViewModelDelivery, GuardAsksTheArbiterBeforeTheCallersWriteCheck)
{
    ViewModelHarness harness([](HarnessServices& services) {
        services.clipboardChangeCountProvider = [] { return qint64(41); };
    });
    const DeliverySessionToken token = harness.captureReady();
    // The change count at the stop, 41, is stored with the arbiter before anyone claims the token;
    // a guard can hand it out as the baseline later.
    harness.commits.captureStopClipboard(token, harness.state().clipboardChangeCount());
    int writeAsks = 0;
    // The third argument answers false, yet the write is permitted further down, so it has no say
    // in writes. The fourth is the caller's write check and counts how often it is asked.
    auto unclaimed = harness.state().automaticDeliveryGuard(
        token, DeliveryCommitOwner::hotKey, [] { return false; }, [&] { ++writeAsks; return true; });
    EXPECT_FALSE(unclaimed.clipboardBaseline) << "no baseline before the owner holds the commit";
    EXPECT_FALSE(unclaimed.permitsWrite());
    // The arbiter refused first, so the caller's check was never reached. Asking it earlier could
    // trigger its side effects for a delivery that may not happen.
    EXPECT_EQ(writeAsks, 0);
    EXPECT_FALSE(unclaimed.permitsPaste());

    ASSERT_TRUE(harness.commits.claim(token, DeliveryCommitOwner::hotKey));
    // The write check is left out here, and the arbiter's consent then suffices.
    auto claimed = harness.state().automaticDeliveryGuard(token, DeliveryCommitOwner::hotKey, [] { return true; });
    EXPECT_EQ(claimed.clipboardBaseline, 41);
    EXPECT_TRUE(claimed.permitsWrite());
    // This guard was made before the claim. It permits the write now because it asks the arbiter
    // at the time of the call and keeps no earlier answer.
    EXPECT_TRUE(unclaimed.permitsWrite()) << "the write check asks anew each time";
    EXPECT_EQ(writeAsks, 1);
}

TEST(RecordingViewModelDelivery, DraftPassesFromPendingToAcceptedToRestored)
{
    // The feedback texts expected below are in Traditional Chinese, so the interface language is
    // set for the duration of the test.
    ScopedInterfaceLanguage language(QStringLiteral("zhTW"));
    AppSettings settings;
    StructureSettings config;
    config.provider = QStringLiteral("cloud");
    config.applyTo(settings);

    // Returns a fixed draft whatever it is asked, so no model or network takes part.
    class AnswerPipeline final : public StructurePipeline {
    public:
        AnswerPipeline() : StructurePipeline(Clock::system(), [] { return AppLanguage::en; }) { }
        QCoro::Task<Result<StructureResult>> run(RunArguments) override
        {
            co_return StructureResult{QStringLiteral("整理後的文字"), QStringLiteral("clean_transcript"),
                QStringLiteral("cloud"), 10, std::nullopt, std::nullopt};
        }
    };
    // Accept every rewrite so that the draft is a pending advice.
    ViewModelHarness permissive([](HarnessServices& services) {
        services.textTools.validate = [](const QString&, const QString&, const QStringList&,
                                          const std::optional<QString>&) {
            return StrictCleanIntegrityGate::Decision{true, std::nullopt, 1, 1, 0, 0};
        };
        services.correctionSnapshot = [](const AppSettings&) { return std::nullopt; };
    });
    RecordingViewModel& model = permissive.vm();
    EXPECT_FALSE(model.restoreLastRawDeliverable()) << "nothing to undo before any draft";
    const QString raw = QStringLiteral("原本的文字 ");
    // The export returns the raw text even though a draft was produced and accepted by the
    // validator. The draft is set aside as pending advice until the user takes it.
    EXPECT_EQ(QCoro::waitFor(permissive.coordinator().structuredTextForExport(raw, &settings, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::make_shared<AnswerPipeline>())),
        raw);
    EXPECT_EQ(model.pendingStructuredAdvice(), QStringLiteral("整理後的文字"));

    // Accepting hands out the draft and clears it, but the raw text stays stored so that the
    // choice can be undone.
    EXPECT_EQ(model.acceptPendingStructuredAdvice(), QStringLiteral("整理後的文字"));
    EXPECT_TRUE(model.structuredAdviceAccepted());
    EXPECT_FALSE(model.pendingStructuredAdvice());
    EXPECT_EQ(model.lastStructureFeedback(), QStringLiteral("已採用 AI 整理稿"));
    EXPECT_FALSE(model.acceptPendingStructuredAdvice()) << "a draft is taken once";

    // The trailing space of the raw text must survive, and the undo uses up the stored text, as
    // the last check shows.
    EXPECT_EQ(model.restoreLastRawDeliverable(), raw) << "returned as stored, untrimmed";
    EXPECT_FALSE(model.structuredAdviceAccepted());
    EXPECT_EQ(model.lastStructureFeedback(), QStringLiteral("已恢復聽寫原文"));
    EXPECT_FALSE(model.restoreLastRawDeliverable()) << "nothing left to undo";
}

TEST(RecordingViewModelDelivery, ExportPrefersTheRecordedSelectionThenTheCoordinator)
{
    ViewModelHarness harness;
    FakeCoordinator& coordinator = harness.coordinator();
    coordinator.deliverable = QStringLiteral("from coordinator");
    RecordingSessionState& state = harness.state();
    const Context context = requestContext(QStringLiteral("R"));
    state.beginDeliveryObservation(context);

    // An observation is open but has no selection yet, so the coordinator is asked. Its answer
    // goes before the frozen text passed in.
    EXPECT_EQ(QCoro::waitFor(coordinator.deliverableForExport(std::nullopt, QStringLiteral("frozen"))),
        QStringLiteral("from coordinator"));
    EXPECT_EQ(coordinator.deliverableCalls, 1);

    state.noteLastDeliverySelectedSource(QStringLiteral("selectedModel"), QStringLiteral("selected"), context);
    EXPECT_EQ(QCoro::waitFor(coordinator.deliverableForExport(context, std::nullopt)), QStringLiteral("selected"));
    EXPECT_EQ(coordinator.deliverableCalls, 1) << "a recorded selection needs no decision";

    state.setTranscriptText(QStringLiteral("live"));
    // A snapshot of white space counts as no snapshot, and the live text takes its place. One with
    // visible characters is returned with its outer spaces intact.
    coordinator.pasteSnapshot = QStringLiteral("  \n");
    EXPECT_EQ(coordinator.pasteTranscriptForExport(), QStringLiteral("live"));
    coordinator.pasteSnapshot = QStringLiteral(" snap ");
    EXPECT_EQ(coordinator.pasteTranscriptForExport(), QStringLiteral(" snap "));

    // This fake coordinator was given no deliverable, so the frozen text is the last resort.
    ViewModelHarness undecided;
    EXPECT_EQ(QCoro::waitFor(undecided.coordinator().deliverableForExport(std::nullopt, QStringLiteral("frozen"))),
        QStringLiteral("frozen"));
}
