/*
 * Holds the wordings of the engine, model and language labels and of one refusal message. Each
 * function passes localizedLiteral the requested language and its texts in the order Simplified
 * Chinese, Traditional Chinese, English, then returns the result. No state is kept between calls,
 * so a text follows a language change only when it is asked for again.
 */
#include "VelmoraTrovik/values/ValueTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora::ValueTexts {

QString qwen3AsrEngine(AppLanguage language)
{
    return localizedLiteral(language, "本地 Qwen3-ASR（慢·实验）", "本機 Qwen3-ASR（慢·實驗）",
        "Local Qwen3-ASR (slow · experimental)");
}

QString whisperEngine(AppLanguage language)
{
    return localizedLiteral(language, "本地 Whisper", "本機 Whisper", "Local Whisper");
}

QString systemEngine(AppLanguage language)
{
    return localizedLiteral(language, "系统引擎", "系統引擎", "System engine");
}

QString chineseSessionLanguage(AppLanguage language)
{
    // Both Chinese arguments are the same because the word is written alike in the two scripts.
    return localizedLiteral(language, "中文", "中文", "Chinese");
}

QString englishSessionLanguage(AppLanguage language)
{
    // This language is named in its own words whatever the interface language is.
    return localizedLiteral(language, "English", "English", "English");
}

QString mixedSessionLanguage(AppLanguage language)
{
    return localizedLiteral(language, "中英混讲", "中英混講", "Chinese + English");
}

QString whisperSmall(AppLanguage language)
{
    // In the tier labels the model name before the dot stays untranslated; only the note after it
    // varies.
    return localizedLiteral(language, "small · 入门", "small · 入門", "small · starter");
}

QString whisperMedium(AppLanguage language)
{
    return localizedLiteral(language, "medium · 质量", "medium · 質量", "medium · quality");
}

QString whisperLargeV3Turbo(AppLanguage language)
{
    return localizedLiteral(language, "large-v3-turbo · 推荐", "large-v3-turbo · 推薦", "large-v3-turbo · recommended");
}

QString whisperLargeV3(AppLanguage language)
{
    return localizedLiteral(language, "large-v3 · 最高质量", "large-v3 · 最高質量", "large-v3 · best quality");
}

QString qwenFull(AppLanguage language)
{
    return localizedLiteral(language, "完整 1.7B（默认）", "完整 1.7B（預設）", "Full 1.7B (default)");
}

QString qwenQ4(AppLanguage language)
{
    return localizedLiteral(language, "4bit 省内存", "4bit 省記憶體", "4bit memory-saver");
}

QString qwenB06Q4(AppLanguage language)
{
    return localizedLiteral(language, "0.6B 4bit · 最轻量", "0.6B 4bit · 最輕量", "0.6B 4bit · smallest");
}

QString cloudHttpsRequired(AppLanguage language)
{
    // The zhCN wording is also the form the refusal carries as its error text, so editing it
    // changes more than what is displayed.
    return localizedLiteral(language,
        "云端整理仅允许 HTTPS 地址。明文 HTTP 会泄露 API Key 与听写内容；本机服务请改用「本机」引擎。",
        "雲端整理僅允許 HTTPS 位址。明文 HTTP 會洩露 API Key 與聽寫內容；本機服務請改用「本機」引擎。",
        "Online clean-up accepts only an HTTPS address. Plain HTTP would expose the API key and the dictated "
        "text; use the local engine for a service on this computer.");
}

} // namespace velmora::ValueTexts
