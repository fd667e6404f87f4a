/*
 * Runs the accessibility writer's simulated paste against a scripted desktop, pasteboard and
 * clock, and checks what it reports, logs, asks for and leaves on the clipboard. PasteHarness owns
 * a Script that the writer's providers read and count through, so a test changes the script first
 * and then calls paste(), which runs the delivery to its end. Scripted answers depend on the ask
 * number, counted from 0, and fake sleeps are recorded in nanoseconds instead of being waited out.
 * The last tests check the verification rule, the reading of a captured element and the keystroke
 * poster on their own.
 */
#include "DeliveryFakes.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace velmora;
using namespace velmora::test;
using W = AccessibilityWriter;

namespace {

constexpr qint32 kPID = 200;
// Dictated text must never reach the log; this sentinel would show it.
const QString kText = QStringLiteral("SENTINEL-dictation-7f3a 你好");

// Every provider the paste calls, scripted: each answer is a function of how
// often it was asked, so a row can change the world mid-delivery.
struct Script {
    // The defaults describe a paste that goes right, so a row states just what differs. They are
    // read at the moment of the ask, so a change made from onSleep counts for the asks that
    // follow.
    bool permission = true;
    bool available = true;
    bool acceptsText = true;
    // The argument is the number of earlier asks: n < 2 answers true on the first and second ask
    // and false from the third.
    std::function<bool(int)> frontmost = [](int) { return true; };
    std::function<bool(int)> focusMatches = [](int) { return true; };
    std::function<W::AXValueObservation(int)> value;
    W::PastePostOutcome post = W::PastePostOutcome::posted;
    // Called on every fake sleep with the number of sleeps so far.
    std::function<void(int)> onSleep;

    int frontmostAsks = 0, focusAsks = 0, valueAsks = 0;
    int activations = 0, focusRequests = 0, posts = 0;
};

// One writer over scripted providers, ready to paste into `target`.
struct PasteHarness {
    PasteHarness()
    {
        desktop = std::make_shared<FakeDesktop>();
        pasteboard = desktop->pasteboard;
        // Gives the clipboard contents that a failed write has to bring back. guard() reads the
        // change count after this copy, so it is not taken for a later one.
        pasteboard->userCopies(QStringLiteral("earlier user text"));
        writer.desktop = desktop;
        writer.clock = &clock;
        target.bundleIdentifier = QStringLiteral("org.example.editor");
        target.processIdentifier = kPID;
        target.focusedElement = FakeElement::make(kPID);
        // Ask 0 is the reading before the keystroke, later asks are verification polls: "Hi "
        // turning into "Hi " plus kText is one insertion, which verifies as strong.
        script.value = [this](int n) {
            return n == 0 ? W::AXValueObservation::value(QStringLiteral("Hi "))
                          : W::AXValueObservation::value(QStringLiteral("Hi ") + kText);
        };
        install();
    }

    // The lambdas hold references into this object, so a harness must stay where it was built; a
    // copy would have providers that still use the old script. Because they look up the script on
    // each call, tests may replace its functions after the constructor has run.
    void install()
    {
        Script& s = script;
        writer.providers.accessibilityPermissionProvider = [&s] { return s.permission; };
        writer.providers.targetAvailabilityProvider = [&s](const W::TargetContext&) { return s.available; };
        writer.providers.targetAcceptsTextInputProvider = [&s](const W::TargetContext&) { return s.acceptsText; };
        writer.providers.targetFrontmostProvider = [&s](qint32) { return s.frontmost(s.frontmostAsks++); };
        // Answers that the request was made but brings nothing forward: script.frontmost alone
        // decides when the target is in front. The focus request below relates to focusMatches in
        // the same way.
        writer.providers.targetActivator = [&s](const W::TargetContext&) {
            ++s.activations;
            return true;
        };
        writer.providers.focusMatchesProvider = [&s](const W::TargetContext&) { return s.focusMatches(s.focusAsks++); };
        writer.providers.focusRequestProvider = [&s](const W::TargetContext&) {
            ++s.focusRequests;
            return true;
        };
        writer.providers.focusedValueProvider = [&s](const W::TargetContext&) { return s.value(s.valueAsks++); };
        writer.providers.pasteEventPoster = [&s](qint32) {
            ++s.posts;
            return s.post;
        };
        writer.providers.refreshedEditableTargetProvider = [](const W::TargetContext&) { return std::nullopt; };
        // The list has its new entry before onSleep runs, so onSleep counts from 1 while the ask
        // functions count from 0, and sleeps[n - 1] is the sleep just made.
        useFakeTime(writer.providers, clock, &sleeps, [this] {
            if (script.onSleep)
                script.onSleep(int(sleeps.size()));
        });
    }

    // The baseline is the change count at the moment of the call, so a copy made later shows as a
    // change. Both permissions read the harness's flags when asked, which lets a row withdraw them
    // in the middle of a delivery.
    W::AutomaticDeliveryGuard guard()
    {
        W::AutomaticDeliveryGuard g;
        g.clipboardBaseline = pasteboard->count;
        g.permitsWrite = [this] { return permitsWrite; };
        g.permitsPaste = [this] { return permitsPaste; };
        return g;
    }

    W::PasteResult paste(std::optional<W::TargetContext> t)
    {
        return finished(writer->insertBySimulatedPaste(kText, std::move(t), guard(), cancellation));
    }

    // The quint64 start value sets the type std::accumulate sums in; a plain 0 would sum in int,
    // which ends at about 2.1 seconds of nanoseconds.
    quint64 slept() const { return std::accumulate(sleeps.begin(), sleeps.end(), quint64(0)); }

    // Declared before the writer, which is given its address, so it is destroyed after the writer.
    // The same holds for sleeps and script, which the providers refer to.
    FakeClock clock;
    QList<quint64> sleeps;
    Script script;
    bool permitsWrite = true;
    bool permitsPaste = true;
    CancellationToken cancellation;
    std::shared_ptr<FakeDesktop> desktop;
    std::shared_ptr<FakePasteboard> pasteboard;
    RebuiltWriter writer;
    W::TargetContext target;
    // Read by the table test alone, which then passes no target; paste() does not look at it.
    bool noTarget = false;
};

class SimulatedPasteTest : public ::testing::Test, public PasteHarness { };

// What the result should say of the clipboard: no length or hash, those of the dictated text, or
// the hash of a text the user copied meanwhile.
enum class Board { absent, receipt, userText };

} // namespace

TEST_F(SimulatedPasteTest, EveryExitReportsWhereAndWhyWithoutTheText)
{
    using S = W::PasteStatus;
    using F = W::PasteFailureStage;
    using R = W::ClipboardOnlyReason;
    using V = W::PasteVerification;
    // posted says whether the poster was called, not whether the keys went out: the rows answering
    // eventsFailed and targetNotFrontmost expect true. focusRestored can be true in a row that
    // fails, as when the target loses the front after its focus was found right.
    struct Row {
        const char* name;
        std::function<void(PasteHarness&)> setup;
        S status;
        std::optional<F> stage;
        std::optional<R> reason;
        Board board;
        bool focusRestored;
        V verification;
        bool logged;
        bool posted;
    };
    // Copies on the first sleep only, so the clipboard changes once. That sleep happens inside
    // paste(), after the guard took its baseline.
    auto userCopiesOnSleep = [](PasteHarness& t) {
        t.script.onSleep = [&t](int n) {
            if (n == 1)
                t.pasteboard->userCopies(QStringLiteral("copied meanwhile"));
        };
    };
    // In "lost front before keystroke", asks 0 and 1 pass and the third, made before the
    // keystroke, fails; focusMatches fails on its second ask in the same way. An invalid element
    // stops the delivery before the keystroke, while an unreadable value does not: the paste is
    // sent and reported as unverified.
    const Row rows[] = {
        {"verified", [](auto&) {}, S::verified, {}, {}, Board::receipt, true, V::strong, true, true},
        {"no permission", [](auto& t) { t.script.permission = false; }, S::clipboardOnly, F::accessibilityPermission,
            R::accessibilityMissing, Board::receipt, false, V::notAttempted, true, false},
        {"no target", [](auto& t) { t.noTarget = true; }, S::clipboardOnly, F::targetResolution, R::targetMissing,
            Board::receipt, false, V::notAttempted, true, false},
        {"target gone", [](auto& t) { t.script.available = false; }, S::clipboardOnly, F::targetResolution,
            R::targetMissing, Board::receipt, false, V::notAttempted, true, false},
        {"pid not positive", [](auto& t) { t.target.processIdentifier = 0; }, S::clipboardOnly, F::targetResolution,
            R::targetMissing, Board::receipt, false, V::notAttempted, true, false},
        {"field takes no text", [](auto& t) { t.script.acceptsText = false; }, S::clipboardOnly, F::focusedElement,
            R::focusedElementMissing, Board::receipt, false, V::notAttempted, true, false},
        {"no focused element", [](auto& t) { t.target.focusedElement = nullptr; }, S::clipboardOnly, F::focusedElement,
            R::focusedElementMissing, Board::receipt, false, V::notAttempted, true, false},
        {"never frontmost", [](auto& t) { t.script.frontmost = [](int) { return false; }; }, S::clipboardOnly,
            F::targetActivation, R::targetNotFrontmost, Board::receipt, false, V::notAttempted, true, false},
        {"lost front before keystroke",
            [](auto& t) { t.script.frontmost = [](int n) { return n < 2; }; }, S::clipboardOnly,
            F::targetActivation, R::targetNotFrontmost, Board::receipt, true, V::notAttempted, true, false},
        {"focus never restored", [](auto& t) { t.script.focusMatches = [](int) { return false; }; }, S::clipboardOnly,
            F::focusRestore, R::focusRestoreFailed, Board::receipt, false, V::notAttempted, true, false},
        {"focus lost before keystroke", [](auto& t) { t.script.focusMatches = [](int n) { return n < 1; }; },
            S::clipboardOnly, F::focusRestore, R::focusRestoreFailed, Board::receipt, false, V::notAttempted, true, false},
        {"element gone before keystroke",
            [](auto& t) { t.script.value = [](int) { return W::AXValueObservation::invalidElement(); }; },
            S::clipboardOnly, F::focusedElement, R::focusedElementMissing, Board::receipt, false, V::notAttempted, true,
            false},
        {"keystroke not built", [](auto& t) { t.script.post = W::PastePostOutcome::eventsFailed; }, S::clipboardOnly,
            F::pasteEvents, R::pasteEventsFailed, Board::receipt, true, V::notAttempted, true, true},
        {"window changed under the keystroke", [](auto& t) { t.script.post = W::PastePostOutcome::targetNotFrontmost; },
            S::clipboardOnly, F::targetActivation, R::targetNotFrontmost, Board::receipt, true, V::notAttempted, true,
            true},
        {"not verified in time",
            [](auto& t) { t.script.value = [](int) { return W::AXValueObservation::value(QStringLiteral("Hi ")); }; },
            S::sentUnverified, F::verification, R::pasteNotVerified, Board::receipt, true, V::failed, true, true},
        {"value unreadable",
            [](auto& t) { t.script.value = [](int) { return W::AXValueObservation::unavailable(); }; },
            S::sentUnverified, F::verification, R::pasteNotVerified, Board::receipt, true, V::unavailable, true, true},
        {"element gone after keystroke",
            [](auto& t) {
                // The reading before the keystroke finds an empty field and the first poll finds
                // the element gone. The keystroke is out by then, so the result is sentUnverified,
                // not clipboardOnly as when ask 0 finds it gone.
                t.script.value = [](int n) {
                    return n == 0 ? W::AXValueObservation::value(QString()) : W::AXValueObservation::invalidElement();
                };
            },
            S::sentUnverified, F::verification, R::pasteNotVerified, Board::receipt, true, V::unavailable, true, true},
        {"not verified and clipboard taken",
            [](auto& t) {
                t.script.value = [&t](int n) {
                    // Ask 1 is the first poll after the keystroke. The copy leaves the status at
                    // sentUnverified, but stage and reason become pasteboardChanged instead of
                    // naming the verification.
                    if (n == 1)
                        t.pasteboard->userCopies(QStringLiteral("copied meanwhile"));
                    return W::AXValueObservation::value(QStringLiteral("Hi "));
                };
            },
            S::sentUnverified, F::pasteboardChanged, R::pasteboardChanged, Board::userText, true, V::failed, true, true},
        {"clipboard taken before keystroke",
            [userCopiesOnSleep](auto& t) {
                // Not in front at ask 0 but in front from ask 1 makes the writer sleep before it
                // goes on, and that sleep is where onSleep steps in. With the target in front from
                // the start, nothing would sleep before the keystroke and the copy would come too
                // late.
                t.script.frontmost = [](int n) { return n >= 1; };
                userCopiesOnSleep(t);
            },
            S::failed, F::pasteboardChanged, R::pasteboardChanged, Board::userText, true, V::notAttempted, true, false},
        {"paste switched off meanwhile",
            [](auto& t) {
                t.script.frontmost = [](int n) { return n >= 1; };
                // The text is already on the clipboard when the permission goes, so this ends as
                // clipboardWritten, with a stage but no reason and no result line in the log.
                t.script.onSleep = [&t](int) { t.permitsPaste = false; };
            },
            S::clipboardWritten, F::automaticPasteDisabled, std::nullopt, Board::receipt, false, V::notAttempted, false,
            false},
        {"paste switched off and clipboard taken",
            [](auto& t) {
                t.script.frontmost = [](int n) { return n >= 1; };
                // Both things happen in one sleep, and the user's copy decides the outcome: failed
                // with pasteboardChanged, not clipboardWritten.
                t.script.onSleep = [&t](int) {
                    t.permitsPaste = false;
                    t.pasteboard->userCopies(QStringLiteral("copied meanwhile"));
                };
            },
            S::failed, F::pasteboardChanged, R::pasteboardChanged, Board::userText, false, V::notAttempted, true, false},
        {"commit lost meanwhile",
            [](auto& t) {
                t.script.frontmost = [](int n) { return n >= 1; };
                // Losing permitsWrite counts as a cancelled delivery, unlike losing permitsPaste,
                // and the result then carries no clipboard length or hash.
                t.script.onSleep = [&t](int) { t.permitsWrite = false; };
            },
            S::failed, F::deliveryCancelled, R::deliveryCancelled, Board::absent, false, V::notAttempted, false, false},
        {"cancelled during the activation wait",
            [](auto& t) {
                // Asks 0 to 2 fail, so the token is cancelled while the writer still waits for the
                // target to come forward, not in the settling after it.
                t.script.frontmost = [](int n) { return n >= 3; };
                t.script.onSleep = [&t](int) { t.cancellation.cancel(); };
            },
            S::failed, F::deliveryCancelled, R::deliveryCancelled, Board::absent, false, V::notAttempted, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new harness for each row keeps ask counters, clock and clipboard from carrying over;
        // the fixture's own harness is not used here.
        PasteHarness t;
        row.setup(t);
        LogCapture log;
        std::optional<W::TargetContext> target = t.target;
        if (t.noTarget)
            target.reset();
        const W::PasteResult result = t.paste(target);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.failureStage, row.stage);
        EXPECT_EQ(result.clipboardOnlyReason, row.reason);
        EXPECT_EQ(result.candidateLength, W::characterCount(kText));
        EXPECT_EQ(result.candidateHash, W::contentHash(kText));
        // Follows the target as it was passed in, even one that is gone or has process 0.
        EXPECT_EQ(result.targetBundleIdentifier, target ? std::optional(target->bundleIdentifier) : std::nullopt);
        EXPECT_EQ(result.focusRestored, row.focusRestored);
        EXPECT_EQ(result.verification, row.verification);
        // Only a verified paste may claim that the text was inserted; one that was sent but not
        // verified leaves this empty.
        EXPECT_EQ(result.insertedHash, row.status == S::verified ? std::optional(W::contentHash(kText)) : std::nullopt);
        switch (row.board) {
        case Board::absent:
            EXPECT_EQ(result.pasteboardLength, std::nullopt);
            EXPECT_EQ(result.pasteboardHash, std::nullopt);
            break;
        case Board::receipt:
            EXPECT_EQ(result.pasteboardLength, W::characterCount(kText));
            EXPECT_EQ(result.pasteboardHash, W::contentHash(kText));
            break;
        case Board::userText:
            EXPECT_EQ(result.pasteboardHash, W::contentHash(QStringLiteral("copied meanwhile")));
            break;
        }
        EXPECT_EQ(t.script.posts > 0, row.posted);
        // A delivery that the caller stopped, by a permission or by the token, writes no result
        // line, unless the clipboard was taken as well.
        EXPECT_EQ(log.count("AccessibilityWriter: result"), row.logged ? 1 : 0);
        for (const QString& line : log.messages())
            EXPECT_FALSE(line.contains(QStringLiteral("SENTINEL"))) << line.toStdString();
        if (row.board != Board::userText && row.stage != F::deliveryCancelled) {
            EXPECT_EQ(t.pasteboard->string(), kText) << "the dictated text stays on the clipboard";
        }
    }
}

TEST_F(SimulatedPasteTest, FrontAndFocusAlreadyRightMeansNoRequestsAndNoSettle)
{
    // Ask 0 of the value reads "Hi " and ask 1, the first poll, reads the whole text, so not even
    // a polling sleep is needed.
    const auto result = paste(target);
    EXPECT_EQ(result.status, W::PasteStatus::verified);
    EXPECT_EQ(script.activations, 0);
    EXPECT_EQ(script.focusRequests, 0);
    EXPECT_TRUE(sleeps.isEmpty()) << "the first verification poll already sees the text";
}

TEST_F(SimulatedPasteTest, TargetThatNeverComesForwardIsAskedSixTimesOverAboutASecond)
{
    script.frontmost = [](int) { return false; };
    const auto result = paste(target);
    EXPECT_EQ(result.failureStage, W::PasteFailureStage::targetActivation);
    EXPECT_FALSE(result.focusRestored);
    EXPECT_EQ(script.activations, 6);
    // 21 sleeps of 45 ms make 945 ms. No settling sleep follows, as the target never came forward.
    EXPECT_EQ(sleeps, QList<quint64>(21, 45'000'000));
}

TEST_F(SimulatedPasteTest, TargetComingForwardLateSettlesBeforeTheFocusCheck)
{
    script.frontmost = [](int n) { return n >= 4; }; // wasFrontmost, check, 2 polls, then in front
    // Starting at -1 tells a settling sleep that never came from one that came before the first
    // focus ask, which gives 0.
    int focusAsksAtSettle = -1;
    script.onSleep = [&](int n) {
        if (sleeps[n - 1] == 180'000'000)
            focusAsksAtSettle = script.focusAsks;
    };
    const auto result = paste(target);
    EXPECT_EQ(result.status, W::PasteStatus::verified);
    EXPECT_EQ(script.activations, 1);
    // Asks 2 and 3 fail after the first two sleeps and ask 4 succeeds after the third; then comes
    // the settling sleep, 315 ms in all.
    EXPECT_EQ(sleeps, (QList<quint64>{45'000'000, 45'000'000, 45'000'000, 180'000'000}));
    EXPECT_EQ(focusAsksAtSettle, 0);
}

TEST_F(SimulatedPasteTest, FocusIsRequestedAgainEvery180Milliseconds)
{
    // The checks before and after the refresh, the wait's first check, 5 polls.
    script.focusMatches = [](int n) { return n >= 8; };
    // Asks 0 to 7 fail and the ninth succeeds, late enough for a second request but too early for
    // a third at 360 ms.
    const auto result = paste(target);
    EXPECT_EQ(result.status, W::PasteStatus::verified);
    EXPECT_EQ(script.focusRequests, 2); // at 0 and 180 ms
}

TEST_F(SimulatedPasteTest, RefreshedTargetOfTheSameAppIsUsedForFocusAndValue)
{
    W::TargetContext fresh = target;
    fresh.focusedElement = FakeElement::make(kPID);
    writer.providers.refreshedEditableTargetProvider = [&](const W::TargetContext&) { return fresh; };
    std::vector<AXElementRef> focusChecked;
    // Replaces the scripted provider, so script.focusAsks is not counted here. It accepts the
    // fresh element alone, so a paste that kept the old target would end with its focus not
    // restored.
    writer.providers.focusMatchesProvider = [&](const W::TargetContext& t) {
        focusChecked.push_back(t.focusedElement);
        return t.focusedElement == fresh.focusedElement;
    };
    const auto result = paste(target);
    EXPECT_EQ(result.status, W::PasteStatus::verified);
    // Has to stop the test on failure: front() and back() of an empty vector are undefined, and a
    // single check could not show the switch.
    ASSERT_GE(focusChecked.size(), 2u);
    EXPECT_EQ(focusChecked.front(), target.focusedElement);
    EXPECT_EQ(focusChecked.back(), fresh.focusedElement);
}

TEST_F(SimulatedPasteTest, VerificationPollsEveryFourMillisecondsForSixHundredFromTheKeystroke)
{
    // Ask 0 is the reading before the keystroke, asks 1 to 3 are polls that see no change and ask
    // 4 sees the text. The first poll has no sleep before it, hence three sleeps for four polls.
    script.value = [](int n) {
        return n < 4 ? W::AXValueObservation::value(QStringLiteral("Hi "))
                     : W::AXValueObservation::value(QStringLiteral("Hi ") + kText);
    };
    EXPECT_EQ(paste(target).status, W::PasteStatus::verified);
    EXPECT_EQ(sleeps, QList<quint64>(3, 4'000'000)) << "first poll comes straight after the keystroke";
    EXPECT_EQ(script.focusAsks, 2) << "a matching focus is asked once before the keystroke and once right before it";

    PasteHarness never;
    never.script.value = [](int) { return W::AXValueObservation::value(QStringLiteral("Hi ")); };
    EXPECT_EQ(never.paste(never.target).verification, W::PasteVerification::failed);
    // 600 ms in steps of 4 ms are 150 sleeps and 151 polls, and the reading before the keystroke
    // adds one more ask. The total is exact because front and focus are right from the start and
    // add no sleeps.
    EXPECT_EQ(never.slept(), 600'000'000u);
    EXPECT_EQ(never.script.valueAsks, 1 + 151);
}

TEST_F(SimulatedPasteTest, CancellingAfterTheKeystrokeDoesNotCutVerificationShort)
{
    script.value = [this](int n) {
        // Ask 1 comes after the keystroke, when the text may already be in the field. Cancelling
        // there must not turn a paste that went out into a cancelled one, so polling goes on until
        // ask 3 sees the text.
        if (n == 1)
            cancellation.cancel();
        return n < 3 ? W::AXValueObservation::value(QStringLiteral("Hi "))
                     : W::AXValueObservation::value(QStringLiteral("Hi ") + kText);
    };
    EXPECT_EQ(paste(target).status, W::PasteStatus::verified);
}

TEST_F(SimulatedPasteTest, BlankTextIsSkippedWithoutTouchingTheClipboard)
{
    const qint64 before = pasteboard->count;
    LogCapture log;
    // Two spaces, a line break and a space: the expected length of 4 counts the text as given, not
    // trimmed.
    const auto result = finished(writer->insertBySimulatedPaste(QStringLiteral("  \n "), target));
    EXPECT_EQ(result.status, W::PasteStatus::skippedEmpty);
    EXPECT_EQ(result.candidateLength, 4);
    EXPECT_EQ(result.targetBundleIdentifier, target.bundleIdentifier);
    EXPECT_EQ(pasteboard->count, before);
    EXPECT_EQ(log.messages(), QStringList{"AccessibilityWriter: skip insert because text is empty"});
}

TEST_F(SimulatedPasteTest, FailedWriteIsLoggedAndRestoresTheUsersClipboard)
{
    const QList<PasteboardItem> before = pasteboard->items;
    // Clears before it fails, so the user's contents are gone unless the writer kept them to put
    // back.
    writer.providers.pasteboardStringWriter = [](Pasteboard& p, const QString&) {
        p.clearContents();
        return false;
    };
    LogCapture log;
    const auto result = paste(target);
    EXPECT_EQ(result.failureStage, W::PasteFailureStage::pasteboardWrite);
    EXPECT_EQ(log.count("AccessibilityWriter: result status=failed stage=pasteboardWrite"), 1);
    EXPECT_EQ(pasteboard->items, before);
    EXPECT_EQ(script.posts, 0);
}

TEST_F(SimulatedPasteTest, WithoutAGuardOnlyCancellationStopsIt)
{
    // The caller gives no baseline, permissions or token here; that must count as leave to paste,
    // not as a refusal.
    const auto result = finished(writer->insertBySimulatedPaste(kText, target));
    EXPECT_EQ(result.status, W::PasteStatus::verified);
}

TEST(StrongVerification, AcceptsExactlyOneInsertionOfThePastedText)
{
    struct Row {
        const char* before;
        const char* after;
        const char* pasted;
        bool verified;
    };
    // The value after must be the value before with the pasted text put in once, compared by whole
    // characters. "Hi therethere" gained ten characters where five were pasted, so it fails; "aa"
    // to "aaa" passes although the place cannot be told. U+0301 joins the e before it, so the old
    // e no longer stands alone and that row fails, while e plus U+0301 equals a pasted U+00E9.
    const Row rows[] = {
        {"", "hello", "hello", true},
        {"ab", "aXb", "X", true},
        {"Hi ", "Hi there", "there", true},
        {"Hi ", "Hi There", "there", false},            // letter case differs
        {"Hi ", "Hi therethere", "there", false},       // inserted twice
        {"aa", "aaa", "a", true},                       // next to the same text
        {"abab", "ababab", "ab", true},
        {"abc", "abc", "", false},                      // nothing pasted
        {"x", "y", "y", false},
        {"cafe", "cafe\u0301!", "\u0301!", false},      // splits a character
        {"caf", "cafe\u0301", "\u00e9", true},          // canonically equal
        {"👍", "👍🏽👍", "👍🏽", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(W::stronglyVerifiesInsertion(QString::fromUtf8(row.before), QString::fromUtf8(row.after),
                      QString::fromUtf8(row.pasted)),
            row.verified)
            << row.before << " | " << row.after << " | " << row.pasted;
}

TEST(CapturedValue, ReadDistinguishesGoneElementsFromUnreadableValues)
{
    // The steps change one target and one element in place, so their order matters. A target
    // without an element counts as gone, not as unreadable.
    W::TargetContext t;
    t.processIdentifier = kPID;
    EXPECT_EQ(W::readCapturedElementValue(t), W::AXValueObservation::invalidElement());
    auto field = FakeElement::make(kPID);
    t.focusedElement = field;
    EXPECT_EQ(W::readCapturedElementValue(t), W::AXValueObservation::unavailable()) << "no value";
    field->text = std::unexpected(AXError::noValue);
    EXPECT_EQ(W::readCapturedElementValue(t), W::AXValueObservation::unavailable()) << "no value";
    field->text = QStringLiteral("abc");
    EXPECT_EQ(W::readCapturedElementValue(t), W::AXValueObservation::value("abc"));
    // The distinction matters before the keystroke: the writer stops on invalidElement but goes on
    // to paste when the value is merely unavailable.
    field->text = std::unexpected(AXError::invalidUIElement);
    EXPECT_EQ(W::readCapturedElementValue(t), W::AXValueObservation::invalidElement());
    field->pid = 999;
    EXPECT_EQ(W::readCapturedElementValue(t), W::AXValueObservation::invalidElement()) << "other process";
}

TEST(PasteKeystroke, PostedToTheTargetOnlyWhenEveryEventCanBeBuilt)
{
    auto desktop = std::make_shared<FakeDesktop>();
    FakeClock clock;
    // Built directly, with its own providers instead of scripted ones, so the real poster runs
    // down to the fake desktop.
    W writer(desktop, clock);
    EXPECT_EQ(writer.providers().pasteEventPoster(0), W::PastePostOutcome::eventsFailed);
    EXPECT_TRUE(desktop->postedTo.isEmpty());
    EXPECT_EQ(writer.providers().pasteEventPoster(kPID), W::PastePostOutcome::posted);
    EXPECT_EQ(desktop->postedSteps, W::pasteShortcutSteps);
    // The desktop's outcomes are translated for the paste: targetNotActive becomes
    // targetNotFrontmost and buildFailed becomes eventsFailed.
    desktop->keyPostOutcome = KeyEventPostOutcome::targetNotActive;
    EXPECT_EQ(writer.providers().pasteEventPoster(kPID), W::PastePostOutcome::targetNotFrontmost);
    desktop->keyPostOutcome = KeyEventPostOutcome::buildFailed;
    // Started only now, so the line found below comes from this failure and not from the call with
    // process 0.
    LogCapture log;
    EXPECT_EQ(writer.providers().pasteEventPoster(kPID), W::PastePostOutcome::eventsFailed);
    EXPECT_TRUE(log.contains("AccessibilityWriter: failed to build paste shortcut events"));
}
