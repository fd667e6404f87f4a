/*
 * Drives the shortcut's stop-and-deliver flow on a DeliveryRig, whose fakes append what they are
 * asked to do to one trace. Most tests dictate, set a hook or a setting, stop, and then compare
 * the trace, the archive outbox and the state left in the controller and view model. The usual
 * path claims the commit, resolves the target, reserves the commit, pastes or copies, writes the
 * terminal and archives. Hooks run in the middle of that path, so a test can start a newer
 * dictation or withdraw the claim while the flow waits. The order of the trace matters as much as
 * its content.
 */
#include "ShortDictationControllerFixture.h"

#include "support/LogCapture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using Status = AccessibilityWriter::PasteStatus;
using Stage = AccessibilityWriter::PasteFailureStage;
using Reason = AccessibilityWriter::ClipboardOnlyReason;

// Lower case and without a full stop, so that "Meet at noon tomorrow." further down differs from
// it in nothing but capital and punctuation.
const QString kSaid = QStringLiteral("meet at noon tomorrow");

} // namespace

// The reference case for the paste path. The commit is reserved before anything visible happens,
// the panel is gone before the keystroke is sent, and the terminal follows the paste because it
// records how the paste ended.
TEST(HotKeyDelivery, VerifiedPasteClosesPanelFirstJournalsAndArchivesSilently)
{
    DeliveryRig rig;
    const DeliverySessionToken token = rig.dictate(kSaid);
    rig.stopAndDeliver();

    // The whole list is compared, so an extra step such as a notice, a second paste or a clipboard
    // copy would fail here too.
    EXPECT_EQ(rig.trace.steps,
        QStringList({QStringLiteral("reserve frozenStreaming targetApplication"), QStringLiteral("close"),
            QStringLiteral("paste ") + kSaid, QStringLiteral("terminal pasted")}));
    EXPECT_TRUE(rig.trace.toasts.empty());
    ASSERT_TRUE(rig.pastedInto);
    // Two targets are in play. The one captured at the start, "org.example.start", is handed to
    // the resolution, and the paste goes to what the resolution answered, "org.example.editor".
    EXPECT_EQ(rig.pastedInto->bundleIdentifier, QStringLiteral("org.example.editor"));
    // The target captured at the start reached the resolution.
    ASSERT_TRUE(rig.resolvedFromStart);
    EXPECT_EQ(rig.resolvedFromStart->bundleIdentifier, QStringLiteral("org.example.start"));

    ASSERT_EQ(rig.outbox().entries.size(), 1u);
    EXPECT_EQ(rig.outbox().entries[0].text, kSaid);
    EXPECT_EQ(rig.outbox().entries[0].entryID, QStringLiteral("entry-R1"));
    EXPECT_EQ(rig.outbox().entries[0].kind, ShortRecordArchive::TextKind::processed);
    // A first entry for its key. An entry with replace set belongs to a later AI draft, as in the
    // test of the post-dictation actions.
    EXPECT_FALSE(rig.outbox().entries[0].replace);

    // Everything the flow held is let go.
    EXPECT_FALSE(rig.vm().suppressAutomaticStopOutputHandling());
    // A target left behind here could be taken for the target of the next dictation.
    EXPECT_FALSE(rig.controller->hotKeyTargetContext());
    EXPECT_FALSE(rig.harness.commits.hasPendingAutomaticDelivery(token));
    EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
}

// Once a request is observed, the values frozen in it win over the current settings and the live
// text. The raw action keeps the pipeline from running, and "final words" is pasted in place of
// "live words".
TEST(HotKeyDelivery, ObservedRequestDecidesActionTextSourceAndJournalScope)
{
    // The settings ask for a structured paste; the request froze a raw one.
    DeliveryRig rig(StructureSettings{QStringLiteral("pasteStructured")});
    rig.dictate(QStringLiteral("live words"));
    const RecordingViewModel::DeliveryObservationContext observation{QStringLiteral("/samples/5"),
        QStringLiteral("REQ-5"), QStringLiteral("S-5"), PostDictationAction::pasteRaw};
    rig.state().beginDeliveryObservation(observation);
    // The source is noted under the same observation that was just opened. Its name,
    // "deliverable", then replaces "frozenStreaming" in the reservation and in the terminal's
    // commitSource.
    rig.state().noteLastDeliverySelectedSource(QStringLiteral("deliverable"), QStringLiteral("final words"), observation);
    rig.stopAndDeliver();

    EXPECT_EQ(rig.pipeline->runs, 0);
    EXPECT_EQ(rig.trace.steps,
        QStringList({QStringLiteral("reserve deliverable targetApplication"), QStringLiteral("close"),
            QStringLiteral("paste final words"), QStringLiteral("terminal pasted")}));
    // The directory and request ID of the observation reach the reservation, and the request ID
    // reaches the terminal as well, so both ends of the commit are journalled in one scope.
    EXPECT_EQ(rig.reservedIn, QStringLiteral("/samples/5"));
    EXPECT_EQ(rig.reservedFor, QStringLiteral("REQ-5"));
    EXPECT_EQ(rig.finishedFor, QStringLiteral("REQ-5"));
    ASSERT_EQ(rig.trace.terminals.size(), 1u);
    EXPECT_EQ(*rig.trace.terminals[0].details.find(u"commitSource")->asString(), QStringLiteral("deliverable"));
}

TEST(HotKeyDelivery, IncompletePasteShowsItsReasonAndStillJournalsAndArchives)
{
    struct Case {
        const char* name;
        AccessibilityWriter::PasteResult result;
        QString toast; // empty: no notice
        QString outcome;
        bool retained;
    };
    // Notice, journal outcome and retained text are decided separately. A failed paste gives a
    // notice, "pasteFailed" and a retained text, while a paste switched off by the user gives
    // "clipboardWritten" and no notice, since it is what the user asked for.
    const std::vector<Case> cases{
        {"target gone after the write", pasteResult(Status::clipboardOnly, Stage::targetResolution, Reason::targetMissing),
            QStringLiteral("Copied · return to the field and Ctrl+V"), QStringLiteral("clipboardOnly"), false},
        {"pasteboard changed by the user", pasteResult(Status::failed, Stage::pasteboardChanged, Reason::pasteboardChanged),
            QStringLiteral("Clipboard changed · check your transcript"), QStringLiteral("pasteFailed"), true},
        {"paste switched off meanwhile", pasteResult(Status::clipboardWritten, Stage::automaticPasteDisabled),
            QString(), QStringLiteral("clipboardWritten"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryRig rig;
        rig.pasteAnswer = c.result;
        rig.dictate(kSaid);
        // Capturing starts after the dictation, so the log line looked for below comes from the
        // delivery.
        LogCapture logs;
        rig.stopAndDeliver();

        if (c.toast.isEmpty()) {
            EXPECT_TRUE(rig.trace.toasts.empty());
        } else {
            ASSERT_EQ(rig.trace.toasts.size(), 1u);
            EXPECT_EQ(rig.trace.toasts[0].text, c.toast);
            EXPECT_EQ(rig.trace.toasts[0].seconds, 2.0);
            EXPECT_TRUE(logs.contains(QStringLiteral("GlobalHotKeyService: paste incomplete status=")));
        }
        ASSERT_EQ(rig.trace.terminals.size(), 1u);
        EXPECT_EQ(rig.trace.terminals[0].outcome, c.outcome);
        // The archive does not depend on how the paste ended: even the failed one leaves its
        // entry.
        EXPECT_EQ(rig.outbox().entries.size(), 1u);
        // Only a text that never reached the pasteboard is kept for the menu.
        EXPECT_EQ(rig.vm().pendingClipboardDeliveryText().has_value(), c.retained);
    }
}

// Text made of white space counts as nothing recognised, on both delivery paths.
TEST(HotKeyDelivery, NothingRecognisedShowsNoticeJournalsEmptyCommitAndArchivesNothing)
{
    for (const bool autoPaste : {true, false}) {
        SCOPED_TRACE(autoPaste ? "paste path" : "clipboard path");
        DeliveryRig rig;
        rig.settings.setAutoCopyOnExport(autoPaste);
        rig.dictate(QStringLiteral("  \n "));
        rig.stopAndDeliver();

        // An empty result still gets a reservation and a terminal, so the journal shows how the
        // dictation ended. Its source is "empty" and its target "none", because nothing is going
        // to be inserted.
        const QStringList journal{QStringLiteral("reserve empty none"), QStringLiteral("terminal empty")};
        QStringList expected{QStringLiteral("toast No speech recognized")};
        // The panel closes before the journal on the paste path, after it otherwise.
        if (autoPaste)
            expected << QStringLiteral("close") << journal;
        else
            expected << journal << QStringLiteral("close");
        EXPECT_EQ(rig.trace.steps, expected);
        ASSERT_EQ(rig.trace.terminals.size(), 1u);
        EXPECT_EQ(rig.trace.terminals[0].verification, QStringLiteral("notApplicable"));
        EXPECT_TRUE(rig.outbox().entries.empty());
    }
}

// A newer start advances the generation while the older flow waits for its target. The older flow
// must then stop without a paste, a reservation or a panel close, as the panel and the target now
// serve the newer dictation.
TEST(HotKeyDelivery, NewerStartWhileWaitingSupersedesFlowAndKeepsItsTarget)
{
    DeliveryRig rig;
    rig.dictate(kSaid);
    rig.whileResolvingTarget = [&] {
        rig.controller->advanceHotKeyDeliveryGeneration();
        rig.controller->setHotKeyTargetContext(editorTarget("org.example.newer"));
    };
    // Read before the stop, because the hook advances the generation during it. The event must
    // report both values: with 1 before, flowGeneration is 1 and currentGeneration is 2.
    const quint64 before = rig.controller->hotKeyDeliveryGeneration();
    rig.stopAndDeliver();

    EXPECT_EQ(rig.trace.steps, QStringList({QStringLiteral("event delivery.flow.superseded")}));
    const JsonObject& payload = rig.trace.events.at(0).payload;
    EXPECT_EQ(*payload.find(u"stage")->asString(), QStringLiteral("after-target-ready"));
    EXPECT_EQ(*payload.find(u"flowGeneration")->asInteger(), qint64(before));
    EXPECT_EQ(*payload.find(u"currentGeneration")->asInteger(), qint64(before + 1));
    // No delivery observation was begun in this test, so the event has no request to name.
    EXPECT_FALSE(rig.trace.events.at(0).requestID);
    // The superseded flow cleans up after itself but must leave this target alone, since the newer
    // start has already replaced its own.
    ASSERT_TRUE(rig.controller->hotKeyTargetContext());
    EXPECT_EQ(rig.controller->hotKeyTargetContext()->bundleIdentifier, QStringLiteral("org.example.newer"));
    EXPECT_FALSE(rig.vm().suppressAutomaticStopOutputHandling());
    EXPECT_TRUE(rig.outbox().entries.empty());
}

TEST(HotKeyDelivery, ClaimWithdrawnMidFlowWritesNothingAndKeepsTheWordsOfAWait)
{
    // A reset of the arbiter (a new capture-ready session) takes the claim
    // while the target is resolved, or right while the commit is reserved.
    // Nothing is pasted or copied. The words whose wait the reset met are
    // kept in the short-record archive, under a commit of their own without
    // a target; a reservation made during the reset stays without a terminal.
    for (const bool duringReservation : {false, true}) {
        SCOPED_TRACE(duringReservation ? "during reservation" : "during target resolution");
        DeliveryRig rig;
        // One hook is set per pass, so the claim disappears at exactly one point of the flow.
        if (duringReservation) {
            rig.whileReserving = [&] { rig.harness.commits.reset(); };
        } else {
            rig.whileResolvingTarget = [&] { rig.harness.commits.reset(); };
        }
        rig.dictate(kSaid);
        LogCapture logs;
        rig.stopAndDeliver();
        // The withdrawal during resolution is noticed before the delivery's own reservation, which
        // leaves room for the archive commit with target "none". The withdrawal during reservation
        // is noticed after that step has been traced, and the flow ends there.
        EXPECT_EQ(rig.trace.steps,
            duringReservation ? QStringList({QStringLiteral("reserve frozenStreaming targetApplication")})
                              : QStringList({QStringLiteral("reserve frozenStreaming none"),
                                    QStringLiteral("terminal keptInArchive"),
                                    QStringLiteral("toast Not pasted · the text is kept in History")}));
        EXPECT_TRUE(logs.contains(QStringLiteral("ShortDictationController: delivery claim invalid stage=")));
        EXPECT_EQ(rig.trace.terminals.size(), duringReservation ? 0u : 1u);
        if (duringReservation) {
            EXPECT_TRUE(rig.outbox().entries.empty());
        } else {
            ASSERT_EQ(rig.outbox().entries.size(), 1u);
            EXPECT_EQ(rig.outbox().entries[0].text, kSaid);
        }
    }
}

// Without a claim there is no reservation, no paste and no terminal, yet the end of the session is
// the same as after a delivery: the panel closes and the suppression flag, the target and the
// pending work are released.
TEST(HotKeyDelivery, RefusedOrMissingClaimSkipsDeliveryButClosesAndReleases)
{
    struct Case {
        const char* name;
        std::function<void(DeliveryRig&, const DeliverySessionToken&)> before;
        QString log;
    };
    const std::vector<Case> cases{
        {"the panel holds the commit",
            [](DeliveryRig& rig, const DeliverySessionToken& token) {
                // The panel claims the token first, so the shortcut's own claim for the same token
                // is refused during the stop.
                rig.harness.commits.claim(token, DeliveryCommitOwner::mainPanel);
            },
            QStringLiteral("ShortDictationController: finish skip delivery (no claim)")},
        {"capture never got ready",
            [](DeliveryRig& rig, const DeliverySessionToken&) { rig.vm().markSessionCaptureAborted(); },
            QStringLiteral("ShortDictationController: finish without capture-ready — skip delivery")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryRig rig;
        const DeliverySessionToken token = rig.dictate(kSaid);
        // Must run between the dictation and the stop: it needs the token the dictation made, and
        // the stop is where the claim is attempted.
        c.before(rig, token);
        LogCapture logs;
        rig.stopAndDeliver();
        EXPECT_EQ(rig.trace.steps, QStringList({QStringLiteral("close")}));
        EXPECT_TRUE(logs.contains(c.log));
        EXPECT_FALSE(rig.vm().suppressAutomaticStopOutputHandling());
        EXPECT_FALSE(rig.controller->hotKeyTargetContext());
        EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
    }
}

TEST(HotKeyDelivery, ClaimIsRefusedWithoutTokenOrWhenPanelOwnsIt)
{
    DeliveryRig rig;
    // No dictation has run yet, so there is no session token to claim.
    EXPECT_FALSE(rig.controller->claimHotKeyDelivery());
    const DeliverySessionToken token = rig.dictate(kSaid);
    // From here a token exists but belongs to another owner, which is the second way to be refused
    // and the one the log line reports.
    ASSERT_TRUE(rig.harness.commits.claim(token, DeliveryCommitOwner::mainPanel));
    LogCapture logs;
    EXPECT_FALSE(rig.controller->claimHotKeyDelivery());
    EXPECT_TRUE(logs.contains(QStringLiteral("hotKey delivery claim failed (other owner or stale token)")));
}

TEST(HotKeyDelivery, RefusedReservationPastesAndShowsNothing)
{
    for (const bool autoPaste : {true, false}) {
        DeliveryRig rig;
        rig.settings.setAutoCopyOnExport(autoPaste);
        rig.refuseReservation = true;
        rig.dictate(kSaid);
        rig.stopAndDeliver();
        // The reservation attempt is the single step in both modes. The flow ends there, before
        // the notice, the paste or copy, the terminal and even the panel close.
        EXPECT_EQ(rig.trace.steps.size(), 1);
        EXPECT_TRUE(rig.trace.steps.at(0).startsWith(QStringLiteral("reserve")));
        EXPECT_TRUE(rig.outbox().entries.empty());
    }
}

// The guard handed to the paste answers from the current state and not from a copy made when the
// paste began, so a change made halfway through a paste still takes effect.
TEST(HotKeyDelivery, GuardFollowsSettingAndGenerationAtTheMomentOfAsking)
{
    DeliveryRig rig;
    rig.dictate(kSaid);
    std::vector<std::pair<bool, bool>> answers; // (write, paste)
    // Asked three times within one paste. At first both are allowed. With automatic paste off,
    // writing the clipboard is still allowed but the keystroke is not: (true, false). After a
    // newer generation neither is: (false, false).
    rig.whilePasting = [&](const AccessibilityWriter::AutomaticDeliveryGuard& guard) {
        answers.emplace_back(guard.permitsWrite(), guard.permitsPaste());
        rig.settings.setAutoCopyOnExport(false);
        answers.emplace_back(guard.permitsWrite(), guard.permitsPaste());
        rig.controller->advanceHotKeyDeliveryGeneration();
        answers.emplace_back(guard.permitsWrite(), guard.permitsPaste());
    };
    rig.stopAndDeliver();
    EXPECT_EQ(answers, (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}, {false, false}}));
}

// On this path the panel closes last, after the copy, its notice and the terminal. No keystroke is
// sent to another window, so the panel need not be out of the way first.
TEST(HotKeyDelivery, ClipboardOnlyWhenAutoPasteIsOff)
{
    DeliveryRig rig;
    rig.settings.setAutoCopyOnExport(false);
    rig.dictate(kSaid);
    rig.stopAndDeliver();
    EXPECT_EQ(rig.trace.steps,
        QStringList({QStringLiteral("reserve frozenStreaming clipboard"), QStringLiteral("clipboard ") + kSaid,
            QStringLiteral("toast Copied to clipboard — Ctrl+V to paste"), QStringLiteral("terminal clipboardWritten"),
            QStringLiteral("close")}));
    ASSERT_EQ(rig.outbox().entries.size(), 1u);
}

// An empty selection means no editable target was found. The commit is then reserved as
// "clipboard", but the paste is still tried, and it receives no target.
TEST(HotKeyDelivery, NoEditableTargetJournalsClipboardAndStillPastes)
{
    DeliveryRig rig;
    rig.selection = {};
    rig.dictate(kSaid);
    rig.stopAndDeliver();
    EXPECT_EQ(rig.trace.steps.at(0), QStringLiteral("reserve frozenStreaming clipboard"));
    EXPECT_TRUE(rig.trace.steps.contains(QStringLiteral("paste ") + kSaid));
    EXPECT_FALSE(rig.pastedInto);
}

// The stop's stage times follow the shortcut's delivery: the corrected
// deliverable, then the paste's target, keystroke and verdict, which is
// "verified" only when the paste's check found the text in the target; a
// clipboard copy reaches none of the paste's stages. The flow closes the
// record.
TEST(HotKeyDelivery, StageTimesFollowTheDeliveryToThePaste)
{
    using S = DictationStage;
    using Status = AccessibilityWriter::PasteStatus;
    // A stage may be in neither list, which means the case makes no claim about it.
    struct Case {
        const char* name;
        bool autoPaste;
        Status pasted;
        std::vector<S> reached;
        std::vector<S> missing;
    };
    // The fake below reports a keystroke whatever the paste's answer, so the "ended on the
    // clipboard" and "failed" cases leave keystrokePosted out of both lists. In the "clipboard
    // copy" case the paste status has no effect, as no paste runs.
    const std::vector<Case> cases {
        { "verified paste", true, Status::verified,
            { S::correctionDone, S::pasteTargetResolved, S::keystrokePosted, S::pasteVerified },
            { S::pasteUnverified } },
        { "paste sent but not checked", true, Status::sentUnverified,
            { S::pasteTargetResolved, S::keystrokePosted, S::pasteUnverified }, { S::pasteVerified } },
        { "paste ended on the clipboard", true, Status::clipboardOnly,
            { S::pasteTargetResolved, S::pasteUnverified }, { S::pasteVerified } },
        { "failed paste", true, Status::failed, { S::pasteTargetResolved, S::pasteUnverified },
            { S::pasteVerified } },
        { "clipboard copy", false, Status::verified, { S::correctionDone },
            { S::pasteTargetResolved, S::keystrokePosted, S::pasteVerified, S::pasteUnverified } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryRig rig;
        rig.settings.setAutoCopyOnExport(c.autoPaste);
        rig.pasteAnswer = pasteResult(c.pasted);
        // The fake paste sends no real keystroke, so the hook reports one through the guard, which
        // is how the flow learns of that stage. The callback is optional and is tested before the
        // call.
        rig.whilePasting = [](const AccessibilityWriter::AutomaticDeliveryGuard& guard) {
            if (guard.onPasteKeystrokePosted)
                guard.onPasteKeystrokePosted();
        };
        rig.dictate(kSaid);
        // The later stages are read as times since this key, so it has to be marked before the
        // stop.
        rig.harness.state().markDictationStage(S::stopKey);
        rig.stopAndDeliver();
        const DictationStageTimes& times = rig.harness.state().stageTimes();
        // The record is closed by the end of the flow, but its times can still be read.
        EXPECT_FALSE(times.isOpen());
        for (const S stage : c.reached)
            EXPECT_TRUE(times.sinceKeyMs(stage).has_value()) << toString(stage).toStdString();
        for (const S stage : c.missing)
            EXPECT_FALSE(times.sinceKeyMs(stage).has_value()) << toString(stage).toStdString();
    }
}

// A controller's dependencies cannot be made without a language provider.
static_assert(!std::is_default_constructible_v<ShortDictationController::Dependencies>);

TEST(HotKeyDelivery, AControllerIsRefusedWithoutAClock)
{
    // In this style GoogleTest runs the test binary again for the child process instead of
    // continuing in a plain fork, which is unreliable once threads exist. The flag is restored
    // when the test ends.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ShortDictationController::Dependencies dependencies { .interfaceLanguage
                = [] { return AppLanguage::en; } };
            ShortDictationController controller(std::move(dependencies));
        },
        "lack clock");
}

// A controller with no dictation behind it is asked to finish with no claim. It still lets go of
// its target, but unlike a refused claim after a real dictation it does not call closePanel.
TEST(HotKeyDelivery, FinishWithoutADictationStillEndsTheSession)
{
    DeliveryRig rig;
    rig.dictate(kSaid);
    ShortDictationController::Dependencies dependencies { .interfaceLanguage
        = [] { return AppLanguage::en; } };
    // The rig lends its clock and its trace by address and reference. It is declared before this
    // controller and so outlives it.
    dependencies.clock = &rig.clock;
    dependencies.closePanel = [&rig] { rig.trace.steps << QStringLiteral("close"); };
    ShortDictationController alone(std::move(dependencies));
    alone.advanceHotKeyDeliveryGeneration();
    alone.setHotKeyTargetContext(editorTarget());
    QCoro::waitFor(alone.finishHotKeyFlow(std::nullopt));
    EXPECT_FALSE(alone.hotKeyTargetContext());
    EXPECT_TRUE(rig.trace.steps.isEmpty());
}

// Runs the three actions with automatic paste on and off. "pasteStructured" waits for the AI text
// and delivers that. "structureThenPaste" delivers the spoken words at once and puts the draft
// into the archive afterwards.
TEST(HotKeyDelivery, PostDictationActionsDecideTextNoticeAndArchive)
{
    struct Case {
        const char* name;
        QString action;
        bool autoPaste;
        QString delivered;
        QString notice; // the outcome notice, empty for none
        ShortRecordArchive::TextKind kind;
        bool replaced; // the AI draft replaced the archived text later
    };
    const QString structured = QStringLiteral("Meet at noon tomorrow.");
    const QString copied = QStringLiteral("Copied to clipboard — Ctrl+V to paste");
    // The draft only punctuates what was said, and the notice says so.
    const QString pastedAI = QStringLiteral("Pasted dictated text with AI punctuation only");
    const QString draftReady = QStringLiteral("Pasted original; AI draft ready (apply from menu bar)");
    const std::vector<Case> cases{
        {"raw paste", QStringLiteral("pasteRaw"), true, kSaid, QString(), ShortRecordArchive::TextKind::processed,
            false},
        {"raw to clipboard", QStringLiteral("pasteRaw"), false, kSaid, copied, ShortRecordArchive::TextKind::processed,
            false},
        {"structured paste", QStringLiteral("pasteStructured"), true, structured, pastedAI,
            ShortRecordArchive::TextKind::aiStructured, false},
        // Nothing was pasted, yet the notice is the structured one.
        {"structured to clipboard", QStringLiteral("pasteStructured"), false, structured, pastedAI,
            ShortRecordArchive::TextKind::aiStructured, false},
        {"raw paste with a draft beside it", QStringLiteral("structureThenPaste"), true, kSaid, QString(),
            ShortRecordArchive::TextKind::processed, true},
        {"raw clipboard with a draft beside it", QStringLiteral("structureThenPaste"), false, kSaid, copied,
            ShortRecordArchive::TextKind::processed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StructureSettings structure;
        structure.action = c.action;
        DeliveryRig rig(structure);
        rig.settings.setAutoCopyOnExport(c.autoPaste);
        // The same answer is prepared in every case. The raw cases must deliver the spoken words
        // although a structured text is available.
        rig.pipeline->answer = StructureResult{
            structured, QStringLiteral("clean_transcript"), QStringLiteral("qwen3:4b"), 900, std::nullopt, std::nullopt};
        rig.dictate(kSaid);
        rig.stopAndDeliver();

        EXPECT_TRUE(rig.trace.steps.contains(
            (c.autoPaste ? QStringLiteral("paste ") : QStringLiteral("clipboard ")) + c.delivered));
        const QStringList toasts = rig.toastTexts();
        // Both outcome notices are checked in each case, so the right one must appear and the
        // other must not. A raw paste has an empty notice, which requires that neither appears.
        for (const QString& outcome : {copied, pastedAI})
            EXPECT_EQ(toasts.contains(outcome), outcome == c.notice) << outcome.toStdString();
        ASSERT_GE(rig.outbox().entries.size(), 1u);
        EXPECT_EQ(rig.outbox().entries[0].text, c.delivered);
        EXPECT_EQ(rig.outbox().entries[0].kind, c.kind);
        if (c.replaced) {
            // The outbox keeps what was sent to the archive in order, so a replacement is a second
            // entry and does not overwrite the first. The shared entryID ties them: the spoken
            // words go first as processed, then the draft as aiStructured with replace set.
            ASSERT_EQ(rig.outbox().entries.size(), 2u);
            EXPECT_TRUE(rig.outbox().entries[1].replace);
            EXPECT_EQ(rig.outbox().entries[1].text, structured);
            EXPECT_EQ(rig.outbox().entries[1].entryID, rig.outbox().entries[0].entryID);
            EXPECT_EQ(rig.outbox().entries[1].kind, ShortRecordArchive::TextKind::aiStructured);
            // The step's feedback is the last notice, after the delivery.
            EXPECT_EQ(toasts.last(), draftReady);
        } else {
            EXPECT_EQ(rig.outbox().entries.size(), 1u);
        }
        // The draft step counts as delivery work too, so nothing may be left pending once it has
        // finished.
        EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
        EXPECT_FALSE(rig.vm().hasPendingShortDelivery());
    }
}

// Without the settings object the controller falls back to a raw paste. The stored action is set
// to "pasteStructured" so that reading it anyway would show up as a pipeline run.
TEST(HotKeyDelivery, SettingsGoneMakesEveryActionARawPaste)
{
    DeliveryRig rig(StructureSettings { QStringLiteral("pasteRaw") },
        [](ShortDictationController::DeliveryDependencies& delivery) { delivery.appSettings = nullptr; });
    rig.settings.setPostDictationActionStorage(QStringLiteral("pasteStructured"));
    rig.dictate(kSaid);
    rig.stopAndDeliver();
    EXPECT_EQ(rig.pipeline->runs, 0);
    EXPECT_TRUE(rig.trace.steps.contains(QStringLiteral("paste ") + kSaid));
}

// The notice is chosen in steps. A committed text that differs from the raw one is reported as AI
// text, whatever failure the feedback names. If the two are equal, known feedback decides, and for
// anything else the accepted flag does.
TEST(HotKeyDelivery, StructuredResultNoticeRules)
{
    const QString raw = QStringLiteral("raw words");
    struct Case {
        const char* name;
        QString commit;
        std::optional<QString> feedback;
        bool accepted;
        QString expected;
    };
    // The first two cases commit the same text, and the feedback alone separates "organized" from
    // "punctuation only". A tail such as " · m" is cut from the notice, while the bracketed hint
    // of the draft-ready feedback stays. Empty and failed answers give "No usable AI draft" even
    // with accepted set to true.
    const std::vector<Case> cases{
        {"committed text differs", QStringLiteral("Raw words."), QStringLiteral("AI organize failed: x"), false,
            QStringLiteral("Pasted AI organized text")},
        {"committed text differs in punctuation only", QStringLiteral("Raw words."),
            QStringLiteral("Pasted dictated text with AI punctuation only · m"), true,
            QStringLiteral("Pasted dictated text with AI punctuation only")},
        {"no model chosen", raw, QStringLiteral("No model selected; pasted original text"), true,
            QStringLiteral("No model selected; pasted original text")},
        {"unchanged feedback", raw, QStringLiteral("Pasted dictated text (AI clean-up changed nothing) · m"), false,
            QStringLiteral("Pasted dictated text (AI clean-up changed nothing)")},
        {"pasted feedback", raw, QStringLiteral("Pasted AI organized text · m"), false,
            QStringLiteral("Pasted AI organized text")},
        {"draft ready keeps its tail", raw, QStringLiteral("Pasted original; AI draft ready (apply from menu bar)"), false,
            QStringLiteral("Pasted original; AI draft ready (apply from menu bar)")},
        {"empty answer", raw, QStringLiteral("AI returned empty; pasted original text"), true,
            QStringLiteral("No usable AI draft; pasted original text")},
        {"failure", raw, QStringLiteral("AI organize failed: HTTP 500"), true,
            QStringLiteral("No usable AI draft; pasted original text")},
        {"other feedback, accepted", raw, QStringLiteral("Something else"), true,
            QStringLiteral("Pasted dictated text (AI clean-up changed nothing)")},
        {"no feedback, nothing accepted", raw, std::nullopt, false,
            QStringLiteral("No usable AI draft; pasted original text")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortDictationController::pasteStructuredResultToast(
                      c.commit, raw, c.feedback, c.accepted, AppLanguage::en),
            c.expected);
    }
    // Feedback and notice are in Traditional Chinese here: the committed text equals the raw one,
    // and the notice for an unusable draft is worded in the language passed in.
    EXPECT_EQ(ShortDictationController::pasteStructuredResultToast(
                  raw, raw, QStringLiteral("AI 回傳為空"), false, AppLanguage::zhTW),
        QStringLiteral("AI 無可用整理稿，已貼原文"));
}
