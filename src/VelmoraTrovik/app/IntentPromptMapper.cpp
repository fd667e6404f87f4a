/*
 * Chooses the start-failure prompt by testing causes in a fixed order and returning at the first
 * match. A typed error is matched by its TrovikError kind first, then by its start-failure
 * category, and ends as a permission or unavailable-microphone prompt. A plain message is searched
 * for keywords and otherwise shown as a generic notice. Small builders fill in each prompt, and
 * they alone decide whether its primary button opens settings.
 */
#include "VelmoraTrovik/app/IntentPromptMapper.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/app/AppTexts.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include <initializer_list>

namespace velmora::IntentPromptMapper {

namespace {

using Kind = IntentPrompt::Kind;

IntentPrompt micPermission(AppLanguage l)
{
    return { Kind::micPermission, AppTexts::microphoneNeeded(l), AppTexts::microphoneNeededMessage(l),
        QStringLiteral("mic.slash.fill"), AppTexts::openDesktopSettings(l), true };
}

IntentPrompt speechPermission(AppLanguage l)
{
    return { Kind::speechPermission, AppTexts::speechRecognitionNeeded(l),
        AppTexts::speechRecognitionNeededMessage(l), QStringLiteral("waveform"),
        AppTexts::openDesktopSettings(l), true };
}

IntentPrompt languagePack(AppLanguage l)
{
    return { Kind::languagePack, AppTexts::languagePackNeeded(l), AppTexts::languagePackNeededMessage(l),
        QStringLiteral("globe"), AppTexts::openDesktopSettings(l), true };
}

// An absent body selects the standard text; a body that is present is used as it is, even when
// empty.
IntentPrompt speechUnavailable(AppLanguage l, std::optional<QString> body = std::nullopt)
{
    return { Kind::speechUnavailable, AppTexts::speechRecognitionUnavailable(l),
        body ? *body : AppTexts::recognizerCouldNotStart(l), QStringLiteral("waveform.slash"),
        AppTexts::gotIt(l), false };
}

IntentPrompt micUnavailable(AppLanguage l, StartFailureCategory category)
{
    return { Kind::micUnavailable, AppTexts::microphoneUnavailable(l),
        StartFailureCategories::userMessage(category, l), QStringLiteral("waveform.slash"),
        AppTexts::gotIt(l), false };
}

IntentPrompt generic(AppLanguage l, QString body)
{
    return { Kind::generic, AppTexts::notice(l), std::move(body), QStringLiteral("info.circle"),
        AppTexts::gotIt(l), false };
}

// True at the first word found anywhere in the text, so word order inside one list does not
// matter.
bool containsAny(const QString& text, std::initializer_list<const char*> words, Qt::CaseSensitivity cs)
{
    for (const char* word : words)
        if (text.contains(QString::fromUtf8(word), cs))
            return true;
    return false;
}

} // namespace

IntentPrompt map(const Error& error, AppLanguage language)
{
    if (const TrovikError* trovik = error.as<TrovikError>()) {
        switch (trovik->kind) {
        case TrovikError::Kind::onDeviceRecognitionUnavailable:
            return languagePack(language);
        case TrovikError::Kind::speechRecognizerNotAuthorized:
            return speechPermission(language);
        case TrovikError::Kind::recognizerCreationFailed:
            return speechUnavailable(language);
        case TrovikError::Kind::selectedRecognitionModelUnavailable:
        case TrovikError::Kind::recognitionRuntimeNotInstalled:
            return speechUnavailable(language, error.message(language));
        // Other kinds are not final here: they go on to the category test below.
        default:
            break;
        }
    }
    const StartFailureCategory category = StartFailureCategories::classify(error);
    if (category == StartFailureCategory::permission)
        return micPermission(language);
    // Every category except permission ends here, and the category still shapes the body text.
    return micUnavailable(language, category);
}

IntentPrompt map(const QString& message, AppLanguage language)
{
    // Simplified Chinese and English keywords only; the order decides
    // between overlapping words.
    if (containsAny(message, { "麦克风权限", "权限未授予" }, Qt::CaseSensitive)
        || containsAny(message, { "microphone permission", "not granted" }, Qt::CaseInsensitive))
        return micPermission(language);
    // Tested before speech recognition, so "Dictation needs speech recognition" gives the language
    // pack prompt.
    if (containsAny(message, { "离线语音", "语言包", "听写" }, Qt::CaseSensitive)
        || containsAny(message, { "language pack", "dictation" }, Qt::CaseInsensitive))
        return languagePack(language);
    // The Chinese test needs both words, in any positions, while the English phrase is enough by
    // itself.
    if ((message.contains(QString::fromUtf8("语音识别")) && message.contains(QString::fromUtf8("权限")))
        || message.contains(QStringLiteral("speech recognition"), Qt::CaseInsensitive))
        return speechPermission(language);

    // Drops the lead-in, since the sheet has its own title: "Can't start recording: device busy"
    // becomes "device busy". The removal works anywhere in the text, not just at its start.
    QString body = message;
    for (const char* prefix : { "无法开始录音：", "無法開始錄音：", "Can't start recording: ", "录音已中断：",
             "錄音已中斷：", "Recording interrupted: " })
        body.remove(QString::fromUtf8(prefix));
    // A message that was nothing but a lead-in would leave an empty body, so the whole message is
    // shown instead.
    return generic(language, body.isEmpty() ? message : body);
}

} // namespace velmora::IntentPromptMapper
