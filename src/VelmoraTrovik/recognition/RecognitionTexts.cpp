/*
 * Each function picks one wording by interface language, from Simplified Chinese, Traditional
 * Chinese and English.
 */
#include "VelmoraTrovik/recognition/RecognitionTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora::RecognitionTexts {

QString fullTranscriptionFailed(AppLanguage language)
{
    return localizedLiteral(language, "全文识别失败", "全文識別失敗", "Full transcription failed.");
}

QString fullTranscriptionTimedOut(AppLanguage language)
{
    return localizedLiteral(language, "全文识别超时", "全文識別逾時", "Full transcription timed out.");
}

QString liveTextMayBeIncomplete(AppLanguage language)
{
    // The Chinese heads have no closing mark and lean on the comma that starts this part; the
    // English one starts with a space because its head already ends in a full stop.
    return localizedLiteral(language, "，实时稿可能不完整。", "，即時稿可能不完整。", " Live text may be incomplete.");
}

QString noFullTextAvailable(AppLanguage language)
{
    return localizedLiteral(language, "，未获得全文。", "，未取得全文。", " No full text is available.");
}

QString canRecordAgain(AppLanguage language)
{
    return localizedLiteral(language, "可继续录音。", "可繼續錄音。", " You can record again.");
}

} // namespace velmora::RecognitionTexts
