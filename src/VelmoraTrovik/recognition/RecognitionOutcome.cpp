#include "VelmoraTrovik/recognition/RecognitionOutcome.h"

namespace velmora {

namespace {

QString pick(AppLanguage language, const char16_t* zhCN, const char16_t* zhTW, const char16_t* en)
{
    switch (language) {
    case AppLanguage::zhCN:
        return QString::fromUtf16(zhCN);
    case AppLanguage::zhTW:
        return QString::fromUtf16(zhTW);
    case AppLanguage::en:
        return QString::fromUtf16(en);
    }
    return QString::fromUtf16(en);
}

} // namespace

std::optional<QString> RecognitionOutcome::recoveryMessage(AppLanguage language, bool hasFallback) const
{
    QString head;
    if (kind == Kind::failed)
        head = pick(language, u"全文识别失败", u"全文識別失敗", u"Full transcription failed.");
    else if (kind == Kind::timeout)
        head = pick(language, u"全文识别超时", u"全文識別逾時", u"Full transcription timed out.");
    else
        return std::nullopt;
    const QString middle = hasFallback
        ? pick(language, u"，实时稿可能不完整。", u"，即時稿可能不完整。", u" Live text may be incomplete.")
        : pick(language, u"，未获得全文。", u"，未取得全文。", u" No full text is available.");
    const QString tail = pick(language, u"可继续录音。", u"可繼續錄音。", u" You can record again.");
    return head + middle + tail;
}

QString outcomeName(RecognitionOutcome::Kind kind, OutcomeNaming naming)
{
    switch (kind) {
    case RecognitionOutcome::Kind::text:
        return naming == OutcomeNaming::engineTerminal ? QStringLiteral("ready") : QStringLiteral("text");
    case RecognitionOutcome::Kind::empty:
        return QStringLiteral("empty");
    case RecognitionOutcome::Kind::failed:
        return QStringLiteral("failed");
    case RecognitionOutcome::Kind::timeout:
        return QStringLiteral("timeout");
    }
    return QStringLiteral("failed");
}

} // namespace velmora
