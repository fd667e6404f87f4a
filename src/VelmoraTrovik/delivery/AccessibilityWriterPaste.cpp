// The simulated paste: write, bring the target forward, restore its focus,
// post the keystroke and verify the insertion.
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

namespace {

// 45 ms between two checks in frontWait().
constexpr quint64 kFrontPollNs = 45'000'000;
// Every fourth poll, 4 x 45 ms, repeats the request, so a target that ignored the first one is
// asked again without being flooded.
constexpr quint64 kFrontRequestIntervalNs = 180'000'000;
// The odd nanosecond matters: 19 polls make exactly 855 ms, and the limit just above that lets a
// 20th pass run.
constexpr quint64 kFrontPassLimitNs = 855'000'001;
// Pause after the target had to be brought to the front, before its focus is examined.
constexpr quint64 kSettleNs = 180'000'000;
// Upper bound for the whole verification, not for a single poll.
constexpr quint64 kConsumptionBudgetNs = 600'000'000;
// The target has fetched the text by the time the keystroke counts as
// posted, so the insertion usually shows within a few milliseconds: a fine
// poll confirms it without a fixed wait.
constexpr quint64 kConsumptionPollNs = 4'000'000;

} // namespace

// Proves an insertion by undoing it: it looks for the pasted text in the new value, cuts it out
// and compares the rest with the old value. Before "ab", pasted "X", after "aXb": the cut at 1
// leaves "ab", so it holds. If the paste replaced a selection, as from "abc" to "aXc", the counts
// 3 and 3 + 1 differ and the answer is false although the text arrived.
bool AccessibilityWriter::stronglyVerifiesInsertion(const QString& before, const QString& after, const QString& pastedText)
{
    // One string model throughout: canonically equivalent texts are equal, and
    // counts and matches are in user-perceived characters.
    const QString b = Normalization::nfc(before);
    const QString a = Normalization::nfc(after);
    const QString p = Normalization::nfc(pastedText);
    // Without this an unchanged field would count as proof, since cutting out nothing leaves the
    // old text.
    if (p.isEmpty())
        return false;
    if (characterCount(a) != characterCount(b) + characterCount(p))
        return false;
    const QList<qsizetype> boundaries = Graphemes::boundaries(a);
    // Tries each possible position, because the first match may be an older copy: before "a b",
    // pasted "a", after "a ba" matches at 0 and at 3, and only the cut at 3 restores "a b".
    for (qsizetype start : boundaries) {
        const qsizetype end = start + p.size();
        if (end > a.size())
            break;
        // The match must also end on a character boundary; otherwise the cut could split a base
        // letter from its combining mark.
        if (QStringView(a).mid(start, p.size()) != p || !Graphemes::isBoundary(a, end))
            continue;
        QString removed = a;
        removed.remove(start, p.size());
        if (removed == b)
            return true;
    }
    return false;
}

// Separates an element that is gone or belongs to another process from one that merely cannot tell
// its text. The difference decides the delivery: before the keystroke, invalidElement stops the
// paste, while unavailable lets it go out unverified.
AccessibilityWriter::AXValueObservation AccessibilityWriter::readCapturedElementValue(const TargetContext& target)
{
    const AXElementRef& field = target.focusedElement;
    if (!field)
        return AXValueObservation::invalidElement();
    const auto pid = field->processIdentifier();
    if (!pid || *pid != target.processIdentifier)
        return AXValueObservation::invalidElement();
    const auto read = field->value();
    if (!read)
        return read.error() == AXError::invalidUIElement ? AXValueObservation::invalidElement()
                                                         : AXValueObservation::unavailable();
    return AXValueObservation::value(*read);
}

AccessibilityWriter::PastePostOutcome AccessibilityWriter::postPasteShortcut(qint32 processIdentifier)
{
    // Process identifiers of targets start at 1; anything lower is refused before the desktop is
    // asked.
    if (processIdentifier < 1)
        return PastePostOutcome::eventsFailed;
    switch (m_desktop->postKeyEvents(processIdentifier, pasteShortcutSteps)) {
    case KeyEventPostOutcome::posted: return PastePostOutcome::posted;
    case KeyEventPostOutcome::targetNotActive: return PastePostOutcome::targetNotFrontmost;
    case KeyEventPostOutcome::buildFailed: break;
    }
    TROVLOG_ERROR(Trovlog::general, "AccessibilityWriter: failed to build paste shortcut events");
    return PastePostOutcome::eventsFailed;
}

// Polls until the check holds, repeating the request on the way; used for bringing the application
// forward and for restoring the focus. False means either stopped or out of time, so callers ask
// their own stop condition to tell which.
QCoro::Task<bool> AccessibilityWriter::frontWait(std::function<bool()> check, std::function<void()> request,
    const std::optional<AutomaticDeliveryGuard>& delivery, CancellationToken cancellation)
{
    auto stopCondition = [&] {
        return cancellation.isCancelled() || (delivery && (!delivery->permitsWrite() || !delivery->permitsPaste()));
    };
    if (stopCondition())
        co_return false;
    // A state that already holds costs no request and no wait.
    if (check())
        co_return true;
    request();
    quint64 nextRequest = kFrontRequestIntervalNs;
    quint64 waited = 0;
    co_await m_providers.sleepProvider(kFrontPollNs, cancellation);
    // Counts nominal sleep, not clock time. If the check never holds, 20 passes run, with requests
    // at 0, 180, 360, 540, 720 and 900 ms, and after 21 sleeps, 945 ms in all, one last check
    // decides.
    while (waited < kFrontPassLimitNs) {
        waited += kFrontPollNs;
        if (stopCondition())
            co_return false;
        if (check())
            co_return true;
        if (waited >= nextRequest) {
            request();
            nextRequest += kFrontRequestIntervalNs;
        }
        co_await m_providers.sleepProvider(kFrontPollNs, cancellation);
    }
    co_return check();
}

QCoro::Task<AccessibilityWriter::VerificationResult> AccessibilityWriter::waitForPasteConsumption(
    QString pastedText, AXValueObservation beforeValue, TargetContext target, CancellationToken cancellation)
{
    // Without a readable old value there is nothing to compare with, so waiting would prove
    // nothing.
    if (beforeValue.kind == AXValueObservation::Kind::unavailable)
        co_return VerificationResult::valueUnavailable;
    if (beforeValue.kind == AXValueObservation::Kind::invalidElement)
        co_return VerificationResult::elementInvalid;
    const quint64 start = m_providers.monotonicTimeProvider();
    quint64 slept = 0;
    for (;;) {
        // The field is read before the time is tested, so it is read at least once and once more
        // when the budget is used up.
        const AXValueObservation now = m_providers.focusedValueProvider(target);
        if (now.kind == AXValueObservation::Kind::unavailable)
            co_return VerificationResult::valueUnavailable;
        if (now.kind == AXValueObservation::Kind::invalidElement)
            co_return VerificationResult::elementInvalid;
        if (stronglyVerifiesInsertion(beforeValue.text, now.text, pastedText))
            co_return VerificationResult::inserted;
        const quint64 clock = m_providers.monotonicTimeProvider();
        // The larger of clock time and summed sleep counts. If the clock stands still or runs
        // backwards, the sleeps alone end the loop after 150 pauses of 4 ms.
        const quint64 elapsed = std::max(clock >= start ? clock - start : 0, slept);
        if (elapsed >= kConsumptionBudgetNs)
            co_return VerificationResult::timedOut;
        // Shortens the last pause to what is left: at 598 ms it sleeps 2 ms, not 4.
        const quint64 pause = std::min(kConsumptionPollNs, kConsumptionBudgetNs - elapsed);
        // The keystroke is out: cancellation no longer shortens the wait.
        co_await m_providers.sleepProvider(pause, CancellationToken());
        slept += pause;
        (void)cancellation;
    }
}

QCoro::Task<AccessibilityWriter::PasteResult> AccessibilityWriter::insertBySimulatedPaste(QString text,
    std::optional<TargetContext> target, std::optional<AutomaticDeliveryGuard> delivery, CancellationToken cancellation)
{
    const qint64 candidateLength = characterCount(text);
    const QString candidateHash = contentHash(text);
    auto base = [&] {
        PasteResult r;
        r.candidateLength = candidateLength;
        r.candidateHash = candidateHash;
        if (target)
            r.targetBundleIdentifier = target->bundleIdentifier;
        return r;
    };
    auto logged = [&](PasteResult r) {
        logResult(r.status, r.failureStage, r.candidateLength, r.candidateHash, r.pasteboardLength, r.pasteboardHash,
            target, r.focusRestored, r.verification);
        return r;
    };

    // Returns before the clipboard is touched, so blank text leaves the user's contents in place.
    if (TextTrimming::isBlank(text)) {
        TROVLOG_INFO(Trovlog::general, "AccessibilityWriter: skip insert because text is empty");
        PasteResult r = base();
        r.status = PasteStatus::skippedEmpty;
        co_return r;
    }

    std::shared_ptr<Pasteboard> pasteboard = m_providers.pasteboardProvider();
    // Must be taken before the write; it is what a failed write restores.
    const PasteboardSnapshot snapshot = snapshotPasteboard(*pasteboard);
    if (auto refused = beforeAutomaticWrite(text, *pasteboard, target, delivery, cancellation))
        co_return *refused;

    std::function<bool()> canWrite = delivery ? delivery->permitsWrite : std::function<bool()>([] { return true; });
    const PasteboardWriteReceipt receipt
        = co_await writeCandidateToPasteboard(text, candidateHash, pasteboard, std::move(canWrite), cancellation);
    if (!receipt.succeeded) {
        // Tested before the restore: once another owner has written to the clipboard, putting the
        // snapshot back would destroy the newer contents.
        if (receipt.ownershipLost)
            co_return clipboardChangedResult(
                text, *pasteboard, target, PasteStatus::failed, false, PasteVerification::notAttempted);
        restoreAfterFailedWrite(snapshot, receipt, *pasteboard);
        if (receipt.cancelled)
            co_return cancelledResult(text, target);
        PasteResult r = base();
        r.status = PasteStatus::failed;
        r.failureStage = PasteFailureStage::pasteboardWrite;
        r.clipboardOnlyReason = ClipboardOnlyReason::pasteboardWriteFailed;
        r.pasteboardLength = receipt.length;
        r.pasteboardHash = receipt.hash;
        co_return logged(r);
    }
    // From here on the dictated text stays on the clipboard whatever happens.

    auto stopped = [&]() -> std::optional<PasteResult> {
        // The order sets the outcome: cancellation or a withdrawn write permission yields a
        // cancelled result, while a refusal of the paste alone still counts as a clipboard
        // delivery, provided the clipboard holds the candidate.
        if (cancellation.isCancelled())
            return cancelledResult(text, target);
        if (!delivery)
            return std::nullopt;
        if (!delivery->permitsWrite())
            return cancelledResult(text, target);
        if (delivery->permitsPaste())
            return std::nullopt;
        if (ownsCandidate(receipt, *pasteboard)) {
            PasteResult r = base();
            r.status = PasteStatus::clipboardWritten;
            r.failureStage = PasteFailureStage::automaticPasteDisabled;
            r.pasteboardLength = receipt.length;
            r.pasteboardHash = receipt.hash;
            return r;
        }
        return clipboardChangedResult(text, *pasteboard, target, PasteStatus::failed, false, PasteVerification::notAttempted);
    };
    auto fallback = [&](ClipboardOnlyReason reason, PasteFailureStage stage, bool focusRestored) {
        // A clipboardOnly result tells the user that the text is ready to paste, so it is given
        // only while the clipboard still holds it.
        if (!ownsCandidate(receipt, *pasteboard))
            return clipboardChangedResult(
                text, *pasteboard, target, PasteStatus::failed, focusRestored, PasteVerification::notAttempted);
        PasteResult r = base();
        r.status = PasteStatus::clipboardOnly;
        r.failureStage = stage;
        r.clipboardOnlyReason = reason;
        r.pasteboardLength = receipt.length;
        r.pasteboardHash = receipt.hash;
        r.focusRestored = focusRestored;
        return logged(r);
    };

    if (auto stop = stopped())
        co_return *stop;
    if (!m_providers.accessibilityPermissionProvider())
        co_return fallback(ClipboardOnlyReason::accessibilityMissing, PasteFailureStage::accessibilityPermission, false);
    if (!target || target->processIdentifier <= 0 || !m_providers.targetAvailabilityProvider(*target))
        co_return fallback(ClipboardOnlyReason::targetMissing, PasteFailureStage::targetResolution, false);
    if (!target->focusedElement || !m_providers.targetAcceptsTextInputProvider(*target))
        co_return fallback(ClipboardOnlyReason::focusedElementMissing, PasteFailureStage::focusedElement, false);

    // A copy, because a refresh may replace its elements; results keep naming the target that was
    // passed in. The lambdas below refer to it, so they see the refreshed elements.
    TargetContext working = *target;
    const qint32 pid = working.processIdentifier;
    // Must be read before frontWait(), which may change the answer.
    const bool wasFrontmost = m_providers.targetFrontmostProvider(pid);

    std::function<bool()> frontCheck = [this, pid] { return m_providers.targetFrontmostProvider(pid); };
    std::function<void()> frontRequest = [this, &working] { (void)m_providers.targetActivator(working); };
    const bool cameForward = co_await frontWait(std::move(frontCheck), std::move(frontRequest), delivery, cancellation);
    if (!cameForward) {
        if (auto stop = stopped())
            co_return *stop;
        co_return fallback(ClipboardOnlyReason::targetNotFrontmost, PasteFailureStage::targetActivation, false);
    }

    if (!wasFrontmost)
        co_await m_providers.sleepProvider(kSettleNs, cancellation);
    if (auto stop = stopped())
        co_return *stop;

    // Each focus check searches the target's element tree: the second is
    // asked only when the first did not match.
    bool focusMatches = m_providers.focusMatchesProvider(working);
    if (!focusMatches) {
        // The application may have rebuilt its elements since capture.
        const auto refreshed = usableTarget(refreshEditableTarget(working));
        // A refreshed target is accepted only for the same process and bundle: the front checks
        // and the keystroke go on using pid, so another process here would split the focus check
        // from the paste.
        if (refreshed && refreshed->processIdentifier == pid && refreshed->bundleIdentifier == working.bundleIdentifier)
            working = *refreshed;
        focusMatches = m_providers.focusMatchesProvider(working);
    }

    if (!focusMatches) {
        std::function<bool()> focusCheck = [this, &working] { return m_providers.focusMatchesProvider(working); };
        std::function<void()> focusRequest = [this, &working] { (void)m_providers.focusRequestProvider(working); };
        const bool focused = co_await frontWait(std::move(focusCheck), std::move(focusRequest), delivery, cancellation);
        if (!focused) {
            if (auto stop = stopped())
                co_return *stop;
            co_return fallback(ClipboardOnlyReason::focusRestoreFailed, PasteFailureStage::focusRestore, false);
        }
    }

    // Baseline for the verification; it has to be read before the keystroke, from the same element
    // that is read afterwards.
    const AXValueObservation beforeValue = m_providers.focusedValueProvider(working);
    if (beforeValue.kind == AXValueObservation::Kind::invalidElement)
        co_return fallback(ClipboardOnlyReason::focusedElementMissing, PasteFailureStage::focusedElement, false);
    // The waits above may have given the user time to switch away, so front and focus are asked
    // once more. From here to the keystroke the coroutine does not suspend.
    if (!m_providers.targetFrontmostProvider(pid))
        co_return fallback(ClipboardOnlyReason::targetNotFrontmost, PasteFailureStage::targetActivation, true);
    if (!m_providers.focusMatchesProvider(working))
        co_return fallback(ClipboardOnlyReason::focusRestoreFailed, PasteFailureStage::focusRestore, false);
    if (auto stop = stopped())
        co_return *stop;
    if (!m_providers.accessibilityPermissionProvider())
        co_return fallback(ClipboardOnlyReason::accessibilityMissing, PasteFailureStage::accessibilityPermission, false);
    // Never paste whatever else the clipboard now holds.
    if (!ownsCandidate(receipt, *pasteboard))
        co_return clipboardChangedResult(text, *pasteboard, target, PasteStatus::failed, true, PasteVerification::notAttempted);
    // The calls just made can take time, so the guard has the last word before the keystroke,
    // which cannot be taken back.
    if (auto stop = stopped())
        co_return *stop;

    switch (m_providers.pasteEventPoster(pid)) {
    case PastePostOutcome::posted:
        if (delivery && delivery->onPasteKeystrokePosted)
            delivery->onPasteKeystrokePosted();
        break;
    case PastePostOutcome::eventsFailed:
        co_return fallback(ClipboardOnlyReason::pasteEventsFailed, PasteFailureStage::pasteEvents, true);
    case PastePostOutcome::targetNotFrontmost:
        co_return fallback(ClipboardOnlyReason::targetNotFrontmost, PasteFailureStage::targetActivation, true);
    }

    // After the keystroke stopped() is no longer asked: a late cancellation must not report a
    // paste that went out as cancelled.
    const VerificationResult verified = co_await waitForPasteConsumption(text, beforeValue, working, cancellation);
    if (verified == VerificationResult::inserted) {
        PasteResult r = base();
        r.status = PasteStatus::verified;
        r.pasteboardLength = receipt.length;
        r.pasteboardHash = receipt.hash;
        r.focusRestored = true;
        r.verification = PasteVerification::strong;
        r.insertedHash = candidateHash;
        co_return logged(r);
    }
    // Only a timeout, where the field stayed readable but never showed the insertion, counts as
    // failed; an unreadable or vanished field says nothing either way.
    const PasteVerification verification
        = verified == VerificationResult::timedOut ? PasteVerification::failed : PasteVerification::unavailable;
    // The status stays sentUnverified even if the clipboard has changed, so didSendPaste() still
    // tells that the keystroke went out.
    if (!ownsCandidate(receipt, *pasteboard))
        co_return clipboardChangedResult(text, *pasteboard, target, PasteStatus::sentUnverified, true, verification);
    PasteResult r = base();
    r.status = PasteStatus::sentUnverified;
    r.failureStage = PasteFailureStage::verification;
    r.clipboardOnlyReason = ClipboardOnlyReason::pasteNotVerified;
    r.pasteboardLength = receipt.length;
    r.pasteboardHash = receipt.hash;
    r.focusRestored = true;
    r.verification = verification;
    co_return logged(r);
}

} // namespace velmora
