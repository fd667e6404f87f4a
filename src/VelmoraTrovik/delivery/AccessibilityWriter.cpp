/*
 * Turns the outcome of a paste into the forms other code can use: status and stage names, a short
 * message for the user and one log line. It also holds the key steps that the simulated paste
 * posts, and the two measures, character count and content hash, by which a result describes a
 * text without holding it. The functions keep no state and work from their arguments or the
 * result's own status. Two sets of status names exist side by side: outcomeName() and toString()
 * differ for some statuses, and pasteStatusFromString() reads back the toString() names.
 */
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraTrovik/delivery/DeliveryTexts.h"

namespace velmora {

namespace {
// Carried by each step during which the command key is down; the last step of pasteShortcutSteps
// releases that key and so carries 0.
constexpr quint64 kCommandMask = 0x100000;
} // namespace

// Command down, V down, V up, Command up: the stored key model; the desktop
// layer turns the command key into Control.
const QList<PasteShortcutStep> AccessibilityWriter::pasteShortcutSteps{
    {55, true, kCommandMask},
    {9, true, kCommandMask},
    {9, false, kCommandMask},
    {55, false, 0},
};

// Not interchangeable with toString(): verified is "pasted" here and "verified" there, failed is
// "pasteFailed" here and "failed" there.
QString AccessibilityWriter::PasteResult::outcomeName() const
{
    switch (status) {
    case PasteStatus::skippedEmpty: return QStringLiteral("empty");
    case PasteStatus::verified: return QStringLiteral("pasted");
    case PasteStatus::sentUnverified: return QStringLiteral("sentUnverified");
    case PasteStatus::clipboardWritten: return QStringLiteral("clipboardWritten");
    case PasteStatus::clipboardOnly: return QStringLiteral("clipboardOnly");
    case PasteStatus::failed: return QStringLiteral("pasteFailed");
    }
    return {};
}

// sentUnverified counts as sent: the keystroke went out and only the proof of the insertion is
// missing.
bool AccessibilityWriter::PasteResult::didSendPaste() const
{
    return status == PasteStatus::verified || status == PasteStatus::sentUnverified;
}

QString AccessibilityWriter::shortToastMessage(ClipboardOnlyReason reason, AppLanguage language)
{
    // Reasons that call for the same step by the user share a message: the four about target or
    // focus all ask for a return to the field.
    switch (reason) {
    case ClipboardOnlyReason::deliveryCancelled:
        return DeliveryTexts::deliveryCancelled(language);
    case ClipboardOnlyReason::pasteboardWriteFailed:
        return DeliveryTexts::clipboardWriteFailed(language);
    case ClipboardOnlyReason::pasteboardChanged:
        return DeliveryTexts::clipboardChanged(language);
    case ClipboardOnlyReason::accessibilityMissing:
        return DeliveryTexts::accessibilityMissing(language);
    case ClipboardOnlyReason::targetMissing:
    case ClipboardOnlyReason::targetNotFrontmost:
    case ClipboardOnlyReason::focusedElementMissing:
    case ClipboardOnlyReason::focusRestoreFailed:
        return DeliveryTexts::returnToTheField(language);
    case ClipboardOnlyReason::pasteEventsFailed:
    case ClipboardOnlyReason::pasteNotVerified:
        return DeliveryTexts::copiedToClipboard(language);
    }
    return {};
}

void AccessibilityWriter::logResult(PasteStatus status, std::optional<PasteFailureStage> stage,
    qint64 candidateLength, const QString& candidateHash, std::optional<qint64> pasteboardLength,
    const std::optional<QString>& pasteboardHash, const std::optional<TargetContext>& target, bool focusRestored,
    PasteVerification verification)
{
    // A missing clipboard length is logged as -1, which keeps it apart from a real length of 0; a
    // missing hash or target appears as "nil", a missing stage as "none".
    TROVLOG_INFO(Trovlog::general,
        "AccessibilityWriter: result status=%{public}s stage=%{public}s candidateLength=%ld "
        "candidateHash=%{public}s clipboardLength=%ld clipboardHash=%{public}s app=%{public}s "
        "focusRestored=%{bool}d verification=%{public}s",
        toString(status), stage ? toString(*stage) : QStringLiteral("none"), candidateLength, candidateHash,
        pasteboardLength.value_or(-1), pasteboardHash.value_or(QStringLiteral("nil")),
        target ? target->bundleIdentifier : QStringLiteral("nil"), focusRestored, toString(verification));
}

// Counts graphemes, not UTF-16 units: "e" followed by a combining acute accent is 1 here, while
// QString::size() gives 2.
qint64 AccessibilityWriter::characterCount(const QString& text)
{
    return TextMetrics::graphemeCount(text);
}

QString AccessibilityWriter::contentHash(const QString& text)
{
    return Sha256::contentHash(text);
}

QString toString(AccessibilityWriter::PasteStatus status)
{
    using S = AccessibilityWriter::PasteStatus;
    switch (status) {
    case S::skippedEmpty: return QStringLiteral("skippedEmpty");
    case S::verified: return QStringLiteral("verified");
    case S::sentUnverified: return QStringLiteral("sentUnverified");
    case S::clipboardWritten: return QStringLiteral("clipboardWritten");
    case S::clipboardOnly: return QStringLiteral("clipboardOnly");
    case S::failed: return QStringLiteral("failed");
    }
    return {};
}

std::optional<AccessibilityWriter::PasteStatus> pasteStatusFromString(const QString& raw)
{
    using S = AccessibilityWriter::PasteStatus;
    // Compares with the toString() names, case included, so "verified" is found and "pasted" gives
    // nothing. A new status must be added to this list too; otherwise its name can be written but
    // not read back.
    for (S s : {S::skippedEmpty, S::verified, S::sentUnverified, S::clipboardWritten, S::clipboardOnly, S::failed})
        if (toString(s) == raw)
            return s;
    return std::nullopt;
}

QString toString(AccessibilityWriter::PasteFailureStage stage)
{
    using S = AccessibilityWriter::PasteFailureStage;
    switch (stage) {
    case S::deliveryCancelled: return QStringLiteral("deliveryCancelled");
    case S::automaticPasteDisabled: return QStringLiteral("automaticPasteDisabled");
    case S::pasteboardWrite: return QStringLiteral("pasteboardWrite");
    case S::pasteboardChanged: return QStringLiteral("pasteboardChanged");
    case S::accessibilityPermission: return QStringLiteral("accessibilityPermission");
    case S::targetResolution: return QStringLiteral("targetResolution");
    case S::targetActivation: return QStringLiteral("targetActivation");
    case S::focusedElement: return QStringLiteral("focusedElement");
    case S::focusRestore: return QStringLiteral("focusRestore");
    case S::pasteEvents: return QStringLiteral("pasteEvents");
    case S::verification: return QStringLiteral("verification");
    }
    return {};
}

QString toString(AccessibilityWriter::PasteVerification verification)
{
    using V = AccessibilityWriter::PasteVerification;
    // notAttempted means that no check took place, unavailable that the field could not be read,
    // failed that the time ran out without the expected change.
    switch (verification) {
    case V::notAttempted: return QStringLiteral("notAttempted");
    case V::strong: return QStringLiteral("strong");
    case V::unavailable: return QStringLiteral("unavailable");
    case V::failed: return QStringLiteral("failed");
    }
    return {};
}

QString toString(AccessibilityWriter::PasteTargetSource source)
{
    using S = AccessibilityWriter::PasteTargetSource;
    switch (source) {
    case S::currentFocus: return QStringLiteral("currentFocus");
    case S::recordingStart: return QStringLiteral("recordingStart");
    case S::none: return QStringLiteral("none");
    }
    return {};
}

} // namespace velmora
