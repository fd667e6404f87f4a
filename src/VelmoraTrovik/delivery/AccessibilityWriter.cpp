#include "VelmoraTrovik/delivery/AccessibilityWriter.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/hash/Sha256.h"

namespace velmora {

namespace {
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

bool AccessibilityWriter::PasteResult::didSendPaste() const
{
    return status == PasteStatus::verified || status == PasteStatus::sentUnverified;
}

QString AccessibilityWriter::shortToastMessage(ClipboardOnlyReason reason, AppLanguage language)
{
    auto pick = [language](const char16_t* zhCN, const char16_t* zhTW, const char16_t* en) {
        switch (language) {
        case AppLanguage::zhCN: return QString::fromUtf16(zhCN);
        case AppLanguage::zhTW: return QString::fromUtf16(zhTW);
        case AppLanguage::en: break;
        }
        return QString::fromUtf16(en);
    };
    switch (reason) {
    case ClipboardOnlyReason::deliveryCancelled:
        return pick(u"本次自动交付已取消", u"本次自動交付已取消", u"Automatic delivery cancelled");
    case ClipboardOnlyReason::pasteboardWriteFailed:
        return pick(u"剪贴板写入失败 · 录音结果仍保留", u"剪貼簿寫入失敗 · 錄音結果仍保留",
            u"Clipboard write failed · transcript retained");
    case ClipboardOnlyReason::pasteboardChanged:
        return pick(u"剪贴板已变化 · 请核对录音结果", u"剪貼簿已變更 · 請核對錄音結果",
            u"Clipboard changed · check your transcript");
    case ClipboardOnlyReason::accessibilityMissing:
        return pick(u"已复制 · 未开辅助功能 (AT-SPI)，请 Ctrl+V", u"已複製 · 未開輔助功能 (AT-SPI)，請 Ctrl+V",
            u"Copied · enable accessibility (AT-SPI), then Ctrl+V");
    case ClipboardOnlyReason::targetMissing:
    case ClipboardOnlyReason::targetNotFrontmost:
    case ClipboardOnlyReason::focusedElementMissing:
    case ClipboardOnlyReason::focusRestoreFailed:
        return pick(u"已复制 · 请回到输入框 Ctrl+V", u"已複製 · 請回到輸入框 Ctrl+V",
            u"Copied · return to the field and Ctrl+V");
    case ClipboardOnlyReason::pasteEventsFailed:
    case ClipboardOnlyReason::pasteNotVerified:
        return pick(u"已复制到剪贴板，Ctrl+V 粘贴", u"已複製到剪貼簿，Ctrl+V 貼上", u"Copied to clipboard — Ctrl+V to paste");
    }
    return {};
}

void AccessibilityWriter::logResult(PasteStatus status, std::optional<PasteFailureStage> stage,
    qint64 candidateLength, const QString& candidateHash, std::optional<qint64> pasteboardLength,
    const std::optional<QString>& pasteboardHash, const std::optional<TargetContext>& target, bool focusRestored,
    PasteVerification verification)
{
    TROVLOG_INFO(Trovlog::general,
        "AccessibilityWriter: result status=%{public}s stage=%{public}s candidateLength=%ld "
        "candidateHash=%{public}s clipboardLength=%ld clipboardHash=%{public}s app=%{public}s "
        "focusRestored=%{bool}d verification=%{public}s",
        toString(status), stage ? toString(*stage) : QStringLiteral("none"), candidateLength, candidateHash,
        pasteboardLength.value_or(-1), pasteboardHash.value_or(QStringLiteral("nil")),
        target ? target->bundleIdentifier : QStringLiteral("nil"), focusRestored, toString(verification));
}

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
