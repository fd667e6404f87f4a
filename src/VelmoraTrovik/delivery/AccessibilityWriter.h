#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/delivery/AccessibilityElement.h"
#include "VelmoraTrovik/delivery/DeliveryDesktop.h"
#include "VelmoraTrovik/delivery/Pasteboard.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class Clock;

// Puts a finished dictation into another application: by a simulated paste
// with verification, or by leaving it on the clipboard. It holds nothing but
// its providers; every system access goes through them, so tests replace them
// and run the logic without a desktop. Main thread only. No operation throws:
// every outcome, cancellation included, is a PasteResult.
class AccessibilityWriter {
public:
    enum class PasteStatus { skippedEmpty, verified, sentUnverified, clipboardWritten, clipboardOnly, failed };

    enum class PasteFailureStage {
        deliveryCancelled,
        automaticPasteDisabled,
        pasteboardWrite,
        pasteboardChanged,
        accessibilityPermission,
        targetResolution,
        targetActivation,
        focusedElement,
        focusRestore,
        pasteEvents,
        verification,
    };

    enum class ClipboardOnlyReason {
        deliveryCancelled,
        pasteboardWriteFailed,
        pasteboardChanged,
        accessibilityMissing,
        targetMissing,
        targetNotFrontmost,
        focusedElementMissing,
        focusRestoreFailed,
        pasteEventsFailed,
        pasteNotVerified,
    };

    enum class PasteVerification { notAttempted, strong, unavailable, failed };

    struct PasteResult {
        PasteStatus status = PasteStatus::failed;
        std::optional<PasteFailureStage> failureStage;
        std::optional<ClipboardOnlyReason> clipboardOnlyReason;
        qint64 candidateLength = 0;
        QString candidateHash;
        std::optional<qint64> pasteboardLength;
        std::optional<QString> pasteboardHash;
        std::optional<QString> targetBundleIdentifier;
        bool focusRestored = false;
        PasteVerification verification = PasteVerification::notAttempted;
        std::optional<QString> insertedHash;

        QString outcomeName() const;
        bool didSendPaste() const;
        bool operator==(const PasteResult&) const = default;
    };

    struct PasteboardWriteReceipt {
        bool succeeded = false;
        std::optional<qint64> length;
        std::optional<QString> hash;
        qint64 changeCount = 0;
        bool ownershipLost = false;
        bool cancelled = false;
        // Whether any write reached the pasteboard: a failed delivery puts the
        // user's earlier contents back only then.
        bool writeAttempted = false;
        bool operator==(const PasteboardWriteReceipt&) const = default;
    };

    // The checks of one automatic delivery; asked again at every checkpoint,
    // so their answers may change while the delivery runs.
    struct AutomaticDeliveryGuard {
        // The clipboard change count noted when capture stopped.
        std::optional<qint64> clipboardBaseline;
        std::function<bool()> permitsWrite = [] { return true; };
        std::function<bool()> permitsPaste = [] { return true; };
        // Told right after the paste keystroke went out, for stage timing.
        std::function<void()> onPasteKeystrokePosted;
    };

    using PasteShortcutStep = velmora::PasteShortcutStep;

    struct TargetContext {
        QString bundleIdentifier;
        qint32 processIdentifier = 0;
        std::optional<QString> localizedName;
        std::optional<QRectF> windowBounds;
        AXElementRef applicationElement;
        AXElementRef windowElement;
        AXElementRef focusedElement;

        // The element references take no part: two captures of the same
        // application and window are the same target.
        bool operator==(const TargetContext& other) const
        {
            return bundleIdentifier == other.bundleIdentifier && processIdentifier == other.processIdentifier
                && localizedName == other.localizedName && windowBounds == other.windowBounds;
        }
    };

    enum class PasteTargetSource { currentFocus, recordingStart, none };

    struct PasteTargetSelection {
        std::optional<TargetContext> target;
        PasteTargetSource source = PasteTargetSource::none;
        bool operator==(const PasteTargetSelection&) const = default;
    };

    struct AXValueObservation {
        enum class Kind { value, unavailable, invalidElement };
        Kind kind = Kind::unavailable;
        QString text; // only for Kind::value

        static AXValueObservation value(QString text) { return {Kind::value, std::move(text)}; }
        static AXValueObservation unavailable() { return {Kind::unavailable, {}}; }
        static AXValueObservation invalidElement() { return {Kind::invalidElement, {}}; }
        bool operator==(const AXValueObservation&) const = default;
    };

    // What posting the paste keystroke came to; a refusal because the target
    // lost the active window falls back like a target that left the front.
    enum class PastePostOutcome { posted, eventsFailed, targetNotFrontmost };

    static const QList<PasteShortcutStep> pasteShortcutSteps;

    using SleepProvider = std::function<QCoro::Task<void>(quint64 nanoseconds, CancellationToken cancellation)>;

    // ---- Providers: every system access of the writer. A member left empty
    // gets its live default over the desktop; the two marked "absent by
    // default" stay absent, and the capture and re-capture run instead.
    struct Providers {
        std::function<std::shared_ptr<Pasteboard>()> pasteboardProvider;
        std::function<bool(Pasteboard&, const QString&)> pasteboardStringWriter;
        std::function<std::optional<QString>(Pasteboard&)> pasteboardStringReader;
        std::function<bool()> accessibilityPermissionProvider;
        std::function<bool(const TargetContext&)> targetAvailabilityProvider;
        std::function<bool(const TargetContext&)> targetActivator;
        std::function<bool(qint32)> targetFrontmostProvider;
        std::function<std::optional<TargetContext>()> currentEditableTargetProvider; // absent by default
        std::function<std::optional<qint32>()> currentApplicationPIDProvider;
        std::function<bool(qint32)> accessibilityTreePreparer;
        std::function<std::optional<TargetContext>(const TargetContext&)> refreshedEditableTargetProvider; // absent by default
        std::function<bool(const TargetContext&)> targetAcceptsTextInputProvider;
        std::function<bool(const TargetContext&)> focusRequestProvider;
        std::function<bool(const TargetContext&)> focusMatchesProvider;
        std::function<AXValueObservation(const TargetContext&)> focusedValueProvider;
        std::function<PastePostOutcome(qint32)> pasteEventPoster;
        SleepProvider sleepProvider;
        std::function<quint64()> monotonicTimeProvider;
    };

    // The writer shares the desktop; the clock must outlive the writer.
    AccessibilityWriter(std::shared_ptr<DeliveryDesktop> desktop, Clock& clock, Providers providers = {});

    // The providers in use, live defaults filled in.
    const Providers& providers() const { return m_providers; }

    // ---- Results and log line
    static QString shortToastMessage(ClipboardOnlyReason reason, AppLanguage language);
    static void logResult(PasteStatus status, std::optional<PasteFailureStage> stage, qint64 candidateLength,
        const QString& candidateHash, std::optional<qint64> pasteboardLength,
        const std::optional<QString>& pasteboardHash, const std::optional<TargetContext>& target, bool focusRestored,
        PasteVerification verification);
    // Characters and content hash, the only trace of a text a result keeps.
    static qint64 characterCount(const QString& text);
    static QString contentHash(const QString& text);

    // ---- Target capture and resolution
    std::optional<TargetContext> captureFrontmostEditableTarget();
    QCoro::Task<PasteTargetSelection> resolvePreferredPasteTargetForDelivery(
        std::optional<TargetContext> recordingStart, CancellationToken cancellation = {});
    PasteTargetSelection resolvePreferredPasteTarget(const std::optional<TargetContext>& recordingStart);
    std::optional<TargetContext> usableTarget(const std::optional<TargetContext>& target);
    std::optional<TargetContext> refreshEditableTarget(const TargetContext& target);
    std::optional<TargetContext> captureEditableTarget(const RunningApplicationInfo& application);
    bool activateTarget(const TargetContext& target);
    bool prepareAccessibilityTree(qint32 processIdentifier);
    static bool isEditableElement(const AXElementRef& element, qint32 processIdentifier);
    static AXElementRef editableElement(const AXElementRef& from, qint32 processIdentifier);
    static AXElementRef containingWindow(const AXElementRef& element);
    std::optional<QRectF> frontmostWindowBounds(qint32 processIdentifier);
    static bool requestExactFocus(const TargetContext& target);
    bool exactFocusMatches(const TargetContext& target);
    static void logTargetSelection(const PasteTargetSelection& selection);

    // ---- Clipboard-only delivery
    QCoro::Task<PasteResult> writeToClipboard(
        QString text, std::optional<AutomaticDeliveryGuard> delivery = std::nullopt, CancellationToken cancellation = {});

    // ---- Simulated paste
    QCoro::Task<PasteResult> insertBySimulatedPaste(QString text, std::optional<TargetContext> target,
        std::optional<AutomaticDeliveryGuard> delivery = std::nullopt, CancellationToken cancellation = {});
    // True only when `after` is `before` with `pastedText` inserted once.
    static bool stronglyVerifiesInsertion(const QString& before, const QString& after, const QString& pastedText);
    static AXValueObservation readCapturedElementValue(const TargetContext& target);

private:
    struct PasteboardSnapshot {
        QList<PasteboardItem> items;
        bool isStable = false;
    };
    struct StableRead {
        std::optional<qint64> length;
        std::optional<QString> hash;
    };
    enum class VerificationResult { inserted, valueUnavailable, timedOut, elementInvalid };

    PastePostOutcome postPasteShortcut(qint32 processIdentifier);
    bool isUsable(const std::optional<TargetContext>& target);

    StableRead stableRead(Pasteboard& pasteboard);
    std::optional<PasteResult> beforeAutomaticWrite(const QString& text, Pasteboard& pasteboard,
        const std::optional<TargetContext>& target, const std::optional<AutomaticDeliveryGuard>& delivery,
        const CancellationToken& cancellation);
    QCoro::Task<PasteboardWriteReceipt> writeCandidateToPasteboard(QString text, QString expectedHash,
        std::shared_ptr<Pasteboard> pasteboard, std::function<bool()> canWrite, CancellationToken cancellation);
    bool ownsCandidate(const PasteboardWriteReceipt& receipt, Pasteboard& pasteboard);
    PasteResult clipboardChangedResult(const QString& text, Pasteboard& pasteboard,
        const std::optional<TargetContext>& target, PasteStatus status, bool focusRestored,
        PasteVerification verification);
    static PasteboardSnapshot snapshotPasteboard(Pasteboard& pasteboard);
    static void restorePasteboard(const PasteboardSnapshot& snapshot, Pasteboard& pasteboard);
    static bool restoreAfterFailedWrite(
        const PasteboardSnapshot& snapshot, const PasteboardWriteReceipt& receipt, Pasteboard& pasteboard);
    static PasteResult cancelledResult(const QString& text, const std::optional<TargetContext>& target);

    QCoro::Task<VerificationResult> waitForPasteConsumption(
        QString pastedText, AXValueObservation beforeValue, TargetContext target, CancellationToken cancellation);
    QCoro::Task<bool> frontWait(std::function<bool()> check, std::function<void()> request,
        const std::optional<AutomaticDeliveryGuard>& delivery, CancellationToken cancellation);

    std::shared_ptr<DeliveryDesktop> m_desktop;
    Providers m_providers;
};

QString toString(AccessibilityWriter::PasteStatus status);
QString toString(AccessibilityWriter::PasteFailureStage stage);
QString toString(AccessibilityWriter::PasteVerification verification);
QString toString(AccessibilityWriter::PasteTargetSource source);
std::optional<AccessibilityWriter::PasteStatus> pasteStatusFromString(const QString& raw);

} // namespace velmora
