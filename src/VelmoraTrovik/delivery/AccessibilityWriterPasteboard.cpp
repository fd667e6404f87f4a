// The pasteboard side of delivery: the before-write gate, the verified write,
// the ownership test, snapshot and restore, and clipboard-only delivery.
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

namespace {

// Waited once, between the first and the second write attempt: 45'000'000 ns is 45 ms.
constexpr quint64 kWriteRetryPauseNs = 45'000'000;

struct ReadBack {
    std::optional<QString> text;
    std::optional<qint64> length;
    std::optional<QString> hash;
};

// Logs only lengths and hashes, which keeps the delivered text itself out of the log. An
// unreadable clipboard shows as length -1 and hash nil.
void logWriteMismatch(int attempt, qint64 expectedLength, const ReadBack& actual, const QString& expectedHash)
{
    TROVLOG_ERROR(Trovlog::general,
        "AccessibilityWriter: clipboard write mismatch attempt=%ld expectedLength=%ld actualLength=%ld "
        "expectedHash=%{public}s actualHash=%{public}s",
        attempt, expectedLength, actual.length.value_or(-1), expectedHash, actual.hash.value_or(QStringLiteral("nil")));
}

} // namespace

// Reads the clipboard between two change counts and reports length and hash only if the counts
// agree. With 7 before and 8 after, the text could belong to either state, so both fields come
// back empty, as they do when there is no string to read.
AccessibilityWriter::StableRead AccessibilityWriter::stableRead(Pasteboard& pasteboard)
{
    const qint64 before = pasteboard.changeCount();
    const std::optional<QString> text = m_providers.pasteboardStringReader(pasteboard);
    const qint64 after = pasteboard.changeCount();
    if (before != after || !text)
        return {};
    return {characterCount(*text), contentHash(*text)};
}

AccessibilityWriter::PasteResult AccessibilityWriter::cancelledResult(
    const QString& text, const std::optional<TargetContext>& target)
{
    PasteResult result;
    result.status = PasteStatus::failed;
    result.failureStage = PasteFailureStage::deliveryCancelled;
    result.clipboardOnlyReason = ClipboardOnlyReason::deliveryCancelled;
    result.candidateLength = characterCount(text);
    result.candidateHash = contentHash(text);
    if (target)
        result.targetBundleIdentifier = target->bundleIdentifier;
    return result;
}

// An empty return means the write may go ahead; a returned result is the refusal that the caller
// hands on unchanged. Cancellation is tested first, then the guard, and the change count last.
// Without a guard only cancellation can refuse.
std::optional<AccessibilityWriter::PasteResult> AccessibilityWriter::beforeAutomaticWrite(const QString& text,
    Pasteboard& pasteboard, const std::optional<TargetContext>& target,
    const std::optional<AutomaticDeliveryGuard>& delivery, const CancellationToken& cancellation)
{
    if (cancellation.isCancelled())
        return cancelledResult(text, target);
    if (!delivery)
        return std::nullopt;
    if (!delivery->permitsWrite())
        return cancelledResult(text, target);
    // With no baseline count nothing can show whether the clipboard has changed since, so the
    // write is refused.
    if (!delivery->clipboardBaseline)
        return cancelledResult(text, target);
    if (pasteboard.changeCount() == *delivery->clipboardBaseline)
        return std::nullopt;
    // Someone put something on the clipboard after the recording stopped:
    // theirs wins, nothing is written.
    return clipboardChangedResult(text, pasteboard, target, PasteStatus::failed, false, PasteVerification::notAttempted);
}

// Tries the write at most twice and reports through the receipt. At most one of succeeded,
// ownershipLost and cancelled gets set; when none is, the write itself failed and writeToClipboard
// may put the old contents back. The parameters are taken by value so that they live in the
// coroutine's own frame across the pause.
QCoro::Task<AccessibilityWriter::PasteboardWriteReceipt> AccessibilityWriter::writeCandidateToPasteboard(QString text,
    QString expectedHash, std::shared_ptr<Pasteboard> pasteboard, std::function<bool()> canWrite,
    CancellationToken cancellation)
{
    const qint64 expectedLength = characterCount(text);
    // The count is taken after the write but before the read, so a foreign write during the read
    // shows up as a later count that differs from this one.
    auto writeAndReadBack = [&](bool& ok) {
        ok = m_providers.pasteboardStringWriter(*pasteboard, text);
        const qint64 count = pasteboard->changeCount();
        ReadBack back;
        back.text = m_providers.pasteboardStringReader(*pasteboard);
        if (back.text) {
            back.length = characterCount(*back.text);
            back.hash = contentHash(*back.text);
        }
        return std::pair{count, back};
    };
    auto receipt = [](const ReadBack& back, qint64 changeCount) {
        PasteboardWriteReceipt r;
        r.length = back.length;
        r.hash = back.hash;
        r.changeCount = changeCount;
        r.writeAttempted = true;
        return r;
    };

    const qint64 c0 = pasteboard->changeCount();
    // canWrite is asked again right before the write. writeAttempted is not set on this path,
    // which keeps restoreAfterFailedWrite away from contents that were never replaced.
    if (cancellation.isCancelled() || !canWrite()) {
        PasteboardWriteReceipt r;
        r.cancelled = true;
        r.changeCount = c0;
        co_return r;
    }

    bool ok = false;
    const auto firstAttempt = writeAndReadBack(ok);
    const qint64 c1 = firstAttempt.first;
    const ReadBack first = firstAttempt.second;
    if (pasteboard->changeCount() == c1 && ok) {
        // The writer reported success and the count still matches, yet the text differs: this
        // counts as lost ownership and is not retried, so the differing contents are not
        // overwritten.
        if (!first.text || *first.text != text) {
            auto r = receipt(first, c1);
            r.ownershipLost = true;
            co_return r;
        }
        if (first.length == expectedLength && first.hash == expectedHash) {
            auto r = receipt(first, c1);
            r.succeeded = true;
            co_return r;
        }
    }
    logWriteMismatch(1, expectedLength, first, expectedHash);
    co_await m_providers.sleepProvider(kWriteRetryPauseNs, cancellation);

    // Comparing with c1 from the first write also catches a change made during the read-back
    // above. With c1 at 21, a current count of 22 ends the attempt without a second write.
    if (pasteboard->changeCount() != c1) {
        // Someone wrote during the pause.
        auto r = receipt(first, c1);
        r.ownershipLost = true;
        co_return r;
    }
    // A cancelled sleep can end early, and permission may have lapsed meanwhile. The receipt keeps
    // writeAttempted and c1, so the caller can still undo the first write.
    if (cancellation.isCancelled() || !canWrite()) {
        auto r = receipt(first, c1);
        r.cancelled = true;
        co_return r;
    }
    const auto secondAttempt = writeAndReadBack(ok);
    const qint64 c2 = secondAttempt.first;
    const ReadBack second = secondAttempt.second;
    auto r = receipt(second, c2);
    // Tested before ok, so a foreign write is reported as lost ownership even when our own write
    // failed too, and no restore follows.
    if (pasteboard->changeCount() != c2) {
        r.ownershipLost = true;
        co_return r;
    }
    if (!ok) {
        logWriteMismatch(2, expectedLength, second, expectedHash);
        co_return r;
    }
    if (!second.text || *second.text != text) {
        r.ownershipLost = true;
        co_return r;
    }
    if (second.length != expectedLength || second.hash != expectedHash) {
        logWriteMismatch(2, expectedLength, second, expectedHash);
        co_return r;
    }
    r.succeeded = true;
    co_return r;
}

// Checks the count on both sides of the read, since the clipboard can change while it is being
// read. A succeeded receipt from writeCandidateToPasteboard carries a length and a hash, so an
// unreadable clipboard gives false for it.
bool AccessibilityWriter::ownsCandidate(const PasteboardWriteReceipt& receipt, Pasteboard& pasteboard)
{
    if (!receipt.succeeded || receipt.ownershipLost)
        return false;
    if (pasteboard.changeCount() != receipt.changeCount)
        return false;
    const std::optional<QString> text = m_providers.pasteboardStringReader(pasteboard);
    if (pasteboard.changeCount() != receipt.changeCount)
        return false;
    if (!text)
        return !receipt.length && !receipt.hash;
    return receipt.length == characterCount(*text) && receipt.hash == contentHash(*text);
}

AccessibilityWriter::PasteResult AccessibilityWriter::clipboardChangedResult(const QString& text,
    Pasteboard& pasteboard, const std::optional<TargetContext>& target, PasteStatus status, bool focusRestored,
    PasteVerification verification)
{
    const StableRead current = stableRead(pasteboard);
    PasteResult result;
    result.status = status;
    result.failureStage = PasteFailureStage::pasteboardChanged;
    result.clipboardOnlyReason = ClipboardOnlyReason::pasteboardChanged;
    result.candidateLength = characterCount(text);
    result.candidateHash = contentHash(text);
    result.pasteboardLength = current.length;
    result.pasteboardHash = current.hash;
    if (target)
        result.targetBundleIdentifier = target->bundleIdentifier;
    result.focusRestored = focusRestored;
    result.verification = verification;
    logResult(result.status, result.failureStage, result.candidateLength, result.candidateHash,
        result.pasteboardLength, result.pasteboardHash, target, focusRestored, verification);
    return result;
}

// Copies the data of each listed type and skips types that yield none; an item is kept even if it
// ends up with no entries. When the count moves during the copy, isStable is false and
// restoreAfterFailedWrite will not use the snapshot.
AccessibilityWriter::PasteboardSnapshot AccessibilityWriter::snapshotPasteboard(Pasteboard& pasteboard)
{
    PasteboardSnapshot snapshot;
    const qint64 before = pasteboard.changeCount();
    const QList<QStringList> items = pasteboard.itemTypes();
    for (qsizetype i = 0; i < items.size(); ++i) {
        PasteboardItem item;
        for (const QString& type : items[i])
            if (auto data = pasteboard.data(i, type))
                item.entries.push_back({type, *data});
        snapshot.items.push_back(std::move(item));
    }
    snapshot.isStable = pasteboard.changeCount() == before;
    return snapshot;
}

// Clears first, so an empty snapshot leaves the clipboard empty.
void AccessibilityWriter::restorePasteboard(const PasteboardSnapshot& snapshot, Pasteboard& pasteboard)
{
    pasteboard.clearContents();
    if (snapshot.items.isEmpty())
        return;
    pasteboard.writeItems(snapshot.items);
}

// Returns true only if it restored. With 31 in the receipt and 32 on the clipboard, restoring
// would wipe newer contents, so it does nothing.
bool AccessibilityWriter::restoreAfterFailedWrite(
    const PasteboardSnapshot& snapshot, const PasteboardWriteReceipt& receipt, Pasteboard& pasteboard)
{
    // Only a write of ours can have damaged the user's contents; a refusal
    // before the first write leaves them as they are. And only while nobody
    // else has written since.
    if (!receipt.writeAttempted || !snapshot.isStable || pasteboard.changeCount() != receipt.changeCount)
        return false;
    restorePasteboard(snapshot, pasteboard);
    return true;
}

QCoro::Task<AccessibilityWriter::PasteResult> AccessibilityWriter::writeToClipboard(
    QString text, std::optional<AutomaticDeliveryGuard> delivery, CancellationToken cancellation)
{
    const qint64 candidateLength = characterCount(text);
    const QString candidateHash = contentHash(text);
    PasteResult result;
    result.candidateLength = candidateLength;
    result.candidateHash = candidateHash;
    if (TextTrimming::isBlank(text)) {
        result.status = PasteStatus::skippedEmpty;
        co_return result;
    }

    std::shared_ptr<Pasteboard> pasteboard = m_providers.pasteboardProvider();
    // Taken ahead of the write, because afterwards the old contents can no longer be read.
    const PasteboardSnapshot snapshot = snapshotPasteboard(*pasteboard);
    if (auto refused = beforeAutomaticWrite(text, *pasteboard, std::nullopt, delivery, cancellation))
        co_return *refused;

    std::function<bool()> canWrite = delivery ? delivery->permitsWrite : std::function<bool()>([] { return true; });
    const PasteboardWriteReceipt receipt
        = co_await writeCandidateToPasteboard(text, candidateHash, pasteboard, std::move(canWrite), cancellation);

    if (receipt.succeeded) {
        result.status = PasteStatus::clipboardWritten;
        result.pasteboardLength = receipt.length;
        result.pasteboardHash = receipt.hash;
        logResult(result.status, std::nullopt, candidateLength, candidateHash, receipt.length, receipt.hash,
            std::nullopt, false, PasteVerification::notAttempted);
        co_return result;
    }
    // Comes before the restore: the contents are now taken to be someone else's, and the old
    // snapshot must not replace them.
    if (receipt.ownershipLost)
        co_return clipboardChangedResult(
            text, *pasteboard, std::nullopt, PasteStatus::failed, false, PasteVerification::notAttempted);

    // Runs for a cancellation as well, since the cancel can arrive during the pause, after the
    // first write has replaced the contents.
    restoreAfterFailedWrite(snapshot, receipt, *pasteboard);
    if (receipt.cancelled)
        co_return cancelledResult(text, std::nullopt);
    result.status = PasteStatus::failed;
    result.failureStage = PasteFailureStage::pasteboardWrite;
    result.clipboardOnlyReason = ClipboardOnlyReason::pasteboardWriteFailed;
    result.pasteboardLength = receipt.length;
    result.pasteboardHash = receipt.hash;
    co_return result;
}

} // namespace velmora
