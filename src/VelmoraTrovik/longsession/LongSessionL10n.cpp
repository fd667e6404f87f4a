/*
 * Builds display text in the language passed in: keycaps and usage tips for a shortcut, and
 * messages for analysis errors. The functions keep no state, so a language change shows only once
 * the caller asks again. Keycaps carry a spoken form beside the shown one, and a tip holds them
 * between its leading and trailing text, from which the accessibility label is joined.
 */
#include "VelmoraTrovik/longsession/LongSessionL10n.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QStringList>

namespace velmora::LongSessionL10n {

HomeKeycap HomeKeycap::fromDisplayKey(const QString& key, AppLanguage lang)
{
    const QString k = TextTrimming::trimmedWhitespacesAndNewlines(key);
    const auto is = [&k](std::initializer_list<const char16_t*> names) {
        for (const char16_t* name : names) {
            // The match is exact and case-sensitive, so each accepted spelling has to be listed;
            // one that is not falls through to the last return.
            if (k == QStringView(name))
                return true;
        }
        return false;
    };
    if (is({ u"⌘", u"Cmd", u"Command", u"command" }))
        return { QStringLiteral("⌘"), QStringLiteral("Command") };
    if (is({ u"⇧", u"Shift", u"shift" }))
        return { QStringLiteral("⇧"), QStringLiteral("Shift") };
    if (is({ u"⌥", u"Option", u"option", u"Alt", u"alt" }))
        return { QStringLiteral("⌥"), QStringLiteral("Option") };
    if (is({ u"⌃", u"Control", u"control", u"Ctrl", u"ctrl" }))
        return { QStringLiteral("⌃"), QStringLiteral("Control") };
    if (is({ u"Space", u"space", u"␣" })) {
        // Both Chinese variants share one word here, so a plain check for English is enough.
        const QString name = lang == AppLanguage::en ? QStringLiteral("Space") : QStringLiteral("空格");
        return { name, name };
    }
    if (is({ u"Fn", u"fn" }))
        return { QStringLiteral("Fn"), QStringLiteral("Fn") };
    // An unlisted key keeps its trimmed text in both forms: " F5 " is shown and spoken as "F5".
    return { k, k };
}

QString HomeTip::accessibilityLabel() const
{
    QStringList spoken;
    spoken.reserve(keys.size());
    for (const HomeKeycap& key : keys)
        spoken.append(key.spoken);
    // The outer texts bring their own spaces; only the keys need a separator. Command and Space in
    // the English press tip give "Press Command Space to start short dictation; press again to
    // stop."
    return leading + spoken.join(u' ') + trailing;
}

QList<HomeTip> homeUsageTips(
    AppLanguage lang, const QList<HomeKeycap>& shortcutKeys, bool holdToTalk, bool isMiddleMouse)
{
    HomeTip tip;
    tip.keys = shortcutKeys;
    // Holding is tested before the middle mouse button, so a held middle button gets the hold
    // wording. homeShortcutActionHint tests in the same order, which keeps tip and hint in
    // agreement.
    if (holdToTalk) {
        tip.leading = localizedLiteral(lang, "按住 ", "按住 ", "Hold ");
        tip.trailing = localizedLiteral(lang, " 开始短录音（语音输入），松开后结束，并把文字送出。",
            " 開始短錄音（語音輸入），鬆開後結束，並把文字送出。",
            " to start short dictation; release to stop and deliver the text.");
    } else if (isMiddleMouse) {
        tip.leading = localizedLiteral(lang, "点一下 ", "點一下 ", "Click ");
        tip.trailing = localizedLiteral(lang, " 开始短录音（语音输入）；再点一下结束。",
            " 開始短錄音（語音輸入）；再點一下結束。", " to start short dictation; click again to stop.");
    } else {
        tip.leading = localizedLiteral(lang, "按一下 ", "按一下 ", "Press ");
        tip.trailing = localizedLiteral(lang, " 开始短录音（语音输入）；再按一下结束。",
            " 開始短錄音（語音輸入）；再按一下結束。", " to start short dictation; press again to stop.");
    }
    return { tip };
}

QString homeShortcutActionHint(AppLanguage lang, bool holdToTalk, bool isMiddleMouse)
{
    if (holdToTalk)
        return localizedLiteral(
            lang, "按住说话，松开发送", "按住說話，鬆開送出", "Hold to talk, release to send");
    if (isMiddleMouse)
        return localizedLiteral(lang, "点一下开始，再点一下结束", "點一下開始，再點一下結束",
            "Click to start, click again to stop");
    return localizedLiteral(
        lang, "按一下开始，再按一下结束", "按一下開始，再按一下結束", "Press to start, press again to stop");
}

QString analysisActivationFailed(AppLanguage lang, const QString& message)
{
    // Only the prefix is localized; the message follows as passed, so it should already be in the
    // user's language.
    return localizedLiteral(
               lang, "最终笔记激活失败：", "最終筆記啟用失敗：", "Couldn’t activate final notes: ")
        + message;
}

QString analysisArchiveWriteFailed(AppLanguage lang, const QString& message)
{
    return localizedLiteral(
               lang, "分析记录保存失败：", "分析記錄儲存失敗：", "Couldn’t save analysis record: ")
        + message;
}

QString analysisInvalidSession(AppLanguage lang)
{
    return localizedLiteral(lang, "分析仓与录音会话不匹配", "分析倉與錄音工作階段不符",
        "Analysis store does not match the current session.");
}

QString analysisInvalidRun(AppLanguage lang)
{
    return localizedLiteral(
        lang, "分析运行记录不可用", "分析執行記錄無法使用", "Analysis run record is unavailable.");
}

QString analysisSourceRevisionMismatch(AppLanguage lang)
{
    // The text promises that the summary was left alone, so it fits only where nothing was
    // overwritten.
    return localizedLiteral(lang, "原文或观点已更新，未替换总览", "原文或觀點已更新，未替換總覽",
        "Transcript or viewpoints changed; summary wasn’t replaced.");
}

} // namespace velmora::LongSessionL10n
