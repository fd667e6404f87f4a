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
        const QString name = lang == AppLanguage::en ? QStringLiteral("Space") : QStringLiteral("空格");
        return { name, name };
    }
    if (is({ u"Fn", u"fn" }))
        return { QStringLiteral("Fn"), QStringLiteral("Fn") };
    return { k, k };
}

QString HomeTip::accessibilityLabel() const
{
    QStringList spoken;
    spoken.reserve(keys.size());
    for (const HomeKeycap& key : keys)
        spoken.append(key.spoken);
    return leading + spoken.join(u' ') + trailing;
}

QList<HomeTip> homeUsageTips(
    AppLanguage lang, const QList<HomeKeycap>& shortcutKeys, bool holdToTalk, bool isMiddleMouse)
{
    HomeTip tip;
    tip.keys = shortcutKeys;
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

QString fileSlicerDurationUnreadable()
{
    return QStringLiteral("无法读取音频时长");
}

QString fileSlicerNoSlices()
{
    return QStringLiteral("音频切片结果为空");
}

QString fileSlicerNoAudioTrack()
{
    return QStringLiteral("音频无音轨");
}

QString fileSlicerExistingSliceKept(const QString& fileName)
{
    return QStringLiteral("无法安全替换已有音频分片，已保留原文件：") + fileName;
}

QString fileSlicerEmptyPcm()
{
    return QStringLiteral("切片 PCM 为空");
}

} // namespace velmora::LongSessionL10n
