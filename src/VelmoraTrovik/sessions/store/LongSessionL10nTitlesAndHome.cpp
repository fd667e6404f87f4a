/*
 * Builds the default session titles and recognises them again later, and supplies the texts of the
 * home page. A default title is a localized word followed by a date stamp; the recognisers rebuild
 * that stamp from the session's date and try it with the words of all three languages, so a title
 * still counts as a default after the user switches language. The word table, the stamp pattern
 * and the two title builders therefore have to change together. On the home page, key names become
 * keycaps, which the usage tips place between a leading and a trailing piece of text. Every
 * function works from its arguments and fixed tables alone.
 */
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/core/AppLanguageLocale.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/dates/DateFormatter.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/values/KeyCodeMap.h"

#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace velmora::LongSessionL10n {

namespace {

// Month and day are not padded, hour and minute are: 5 March, 9:07 in the morning, gives "3/5
// 09:07" in the system time zone. isBuiltInTimestampedSessionTitle finds the title again only if
// its calendar yields the same month, day, hour and minute.
QString sessionTitleDateStamp(AppLanguage lang, const QDateTime& date)
{
    return DateFormatter::format(
        date, QStringLiteral("M/d HH:mm"), dateFormatLocaleNameOf(lang), QTimeZone::systemTimeZone());
}

// The words of every default title, in all three languages.
constexpr const char16_t* kTimestampedTitleWords[]
    = { u"录音 ", u"錄音 ", u"Recording ", u"会话 ", u"工作階段 ", u"Session " };

// The placeholder words, case-folded; a space stands for a run of white
// space.
constexpr const char16_t* kPlaceholderWords[] = { u"录音", u"錄音", u"短录音", u"短錄音", u"新录音",
    u"新錄音", u"新增录音", u"新增錄音", u"未命名录音", u"未命名錄音", u"会话", u"工作階段", u"未命名笔记",
    u"未命名筆記", u"未命名", u"新笔记", u"新筆記", u"新建笔记", u"新建筆記", u"new recording",
    u"untitled recording", u"recording", u"session", u"untitled note", u"new note", u"untitled" };

// One UTF-16 unit is enough, since Unicode has no white space outside the basic plane.
bool isPlaceholderBlank(QChar unit)
{
    return UnicodeProperties::isWhiteSpace(unit.unicode());
}

// The end of the placeholder word at the start of `title`, or none.
std::optional<qsizetype> placeholderWordEnd(QStringView title, QStringView word)
{
    // The title must already be case-folded, as the units are compared exactly. For the word "new
    // recording", the title "new  recording 2" with two blanks gives 14, the offset just after
    // "recording".
    qsizetype at = 0;
    for (const QChar expected : word) {
        if (expected == u' ') {
            const qsizetype from = at;
            while (at < title.size() && isPlaceholderBlank(title[at]))
                ++at;
            // A space in the word asks for at least one blank, so "newrecording" does not match
            // "new recording".
            if (at == from)
                return std::nullopt;
        } else if (at < title.size() && title[at] == expected) {
            ++at;
        } else {
            return std::nullopt;
        }
    }
    // This is a prefix match only: "recordings" ends the word "recording" at 9, and it is the tail
    // check that turns down the remaining "s".
    return at;
}

// What may follow the word: white space, digits and the marks of numbers
// and dates.
bool isPlaceholderTail(QStringView tail)
{
    return UnicodeProperties::consistsOfScalars(tail, [](char32_t c) {
        return UnicodeProperties::isWhiteSpace(c) || UnicodeProperties::isDecimalDigit(c)
            || QStringView(u":：.-/·()（）#").contains(QChar(char16_t(c)));
    });
}

// A placeholder word, optionally followed by a run of white space, digits and
// the marks of numbers and dates, compared without regard to case. Read in
// one pass over the title for each word, so a title of any length is judged.
bool isPlaceholderTitle(QStringView trimmed)
{
    // Folding may change the length of a text, so the offset found below belongs to `folded` and
    // the tail has to be cut from it, not from `trimmed`.
    const QString folded = trimmed.toString().toCaseFolded();
    // A word whose tail fails does not settle the matter, as a longer word may still fit: "未命名笔记
    // 3" fails with "未命名" but passes with "未命名笔记". The order of the table thus has no effect.
    // "Recording 12:30" passes, "Recording with guests" does not.
    return std::any_of(std::begin(kPlaceholderWords), std::end(kPlaceholderWords), [&](const char16_t* word) {
        const std::optional<qsizetype> end = placeholderWordEnd(folded, word);
        return end && isPlaceholderTail(QStringView(folded).sliced(*end));
    });
}

} // namespace

// In English this gives "Session 3/5 09:07". The blank between word and stamp is part of the word,
// here and in kTimestampedTitleWords.
QString defaultNeutralSessionTitle(AppLanguage lang, const QDateTime& date)
{
    return localizedLiteral(lang, "会话 ", "工作階段 ", "Session ") + sessionTitleDateStamp(lang, date);
}

// The text promises that the old title still stands, so it fits only where a failed save leaves
// that title in place.
QString errSaveSessionTitle(AppLanguage lang)
{
    return localizedLiteral(lang, "无法保存标题，已保留原标题。", "無法儲存標題，已保留原標題。",
        "Could not save the title; the previous title is kept.");
}

// A word changed here must change in kTimestampedTitleWords too, or
// isBuiltInTimestampedSessionTitle no longer matches the titles made with it.
QString defaultLiveTitle(AppLanguage lang, const QDateTime& date)
{
    return localizedLiteral(lang, "录音 ", "錄音 ", "Recording ") + sessionTitleDateStamp(lang, date);
}

// Compares the whole title, case included and without trimming, so the caller trims first.
// "Recording 3/5 09:07" matches a date at 09:07 but not one at 09:08.
bool isBuiltInTimestampedSessionTitle(const QString& title, const QDateTime& date, const Calendar& calendar)
{
    if (!date.isValid())
        return false;
    const DateComponents parts = calendar.components(date);
    // Has to give the same text as the "M/d HH:mm" pattern of sessionTitleDateStamp; padding the
    // month or day here would stop every single-digit date from matching.
    const QString stamp
        = QString::asprintf("%d/%d %02d:%02d", parts.month, parts.day, parts.hour, parts.minute);
    for (const char16_t* word : kTimestampedTitleWords) {
        if (title == QStringView(word).toString() + stamp)
            return true;
    }
    return false;
}

bool isMeaninglessDefaultSessionTitle(
    const std::optional<QString>& title, const std::optional<QDateTime>& date, const Calendar& calendar)
{
    if (!title)
        return true;
    // Trimming comes before all the tests below: a title of blanks counts as empty, and the
    // placeholder words are looked for at the very start of the text.
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*title);
    if (trimmed.isEmpty())
        return true;
    // Without a date this test is skipped, yet "录音 3/5 09:07" is still caught below, because
    // digits, slash, colon and blanks are allowed after a placeholder word.
    if (date && isBuiltInTimestampedSessionTitle(trimmed, *date, calendar))
        return true;
    return isPlaceholderTitle(trimmed);
}

QString homeGreeting(AppLanguage lang, const QDateTime& date, const Calendar& calendar)
{
    // The bounds are inclusive and leave no gap between 5 and 17. Only Simplified Chinese has a
    // noon greeting of its own; the other two languages use the same words from 11 to 17.
    const int hour = calendar.components(date).hour;
    if (hour >= 5 && hour <= 10)
        return localizedLiteral(lang, "早上好", "早安", "Good morning");
    if (hour >= 11 && hour <= 13)
        return localizedLiteral(lang, "中午好", "午安", "Good afternoon");
    if (hour >= 14 && hour <= 17)
        return localizedLiteral(lang, "下午好", "午安", "Good afternoon");
    // Takes the remaining hours, 18 to 23 and 0 to 4, so 2 in the morning also reads "Good
    // evening".
    return localizedLiteral(lang, "晚上好", "晚上好", "Good evening");
}

// Both numbers arrive as finished text and are inserted unchanged: "1,200" and "8" give "Today
// 1,200 chars · 8 total". The blanks around them belong to the localized pieces.
QString homeStatsInline(AppLanguage lang, const QString& characters, const QString& total)
{
    return localizedLiteral(lang, "今日 ", "今日 ", "Today ") + characters
        + localizedLiteral(lang, " 字 · 全部 ", " 字 · 全部 ", " chars · ") + total
        + localizedLiteral(lang, " 条", " 條", " total");
}

// Both parts go into the id, so keycaps that look alike but are read differently stay distinct.
QString HomeKeycap::id() const
{
    return spoken + u'|' + symbol;
}

// The id is made from the content, so it changes with the language. A tip without keys has two
// bars in a row between its leading and trailing text.
QString HomeTip::id() const
{
    QStringList keyIds;
    keyIds.reserve(keys.size());
    for (const HomeKeycap& key : keys)
        keyIds.append(key.id());
    // With the keys Fn and Space, a tip starts as "Press |Fn|Fn+Space|Space| to start".
    return leading + u'|' + keyIds.join(u'+') + u'|' + trailing;
}

QString middleMouseKey(AppLanguage lang)
{
    return localizedLiteral(lang, "鼠标中键", "滑鼠中鍵", "Middle mouse");
}

// Accepts a key as a symbol or as a spelled-out name. Only the listed spellings match, case
// included: "Cmd" is found, while "CMD" falls through to the end and is shown as it is.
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
    // A modifier shows and reads as the word a PC keyboard prints on it.
    const auto modifier = [](const QString& symbol) {
        // The lookup goes by the symbol, so "Alt", "option" and "⌥" all end in the same keycap.
        const QString name = KeyCodeMap::linuxKeyName(symbol);
        return HomeKeycap { name, name };
    };
    if (is({ u"⌘", u"Cmd", u"Command", u"command" }))
        return modifier(QStringLiteral("⌘"));
    if (is({ u"⇧", u"Shift", u"shift" }))
        return modifier(QStringLiteral("⇧"));
    if (is({ u"⌥", u"Option", u"option", u"Alt", u"alt" }))
        return modifier(QStringLiteral("⌥"));
    if (is({ u"⌃", u"Control", u"control", u"Ctrl", u"ctrl" }))
        return modifier(QStringLiteral("⌃"));
    if (is({ u"Space", u"space", u"␣" })) {
        const QString name = localizedLiteral(lang, "空格", "空格", "Space");
        return { name, name };
    }
    if (is({ u"Fn", u"fn" }))
        return { QStringLiteral("Fn"), QStringLiteral("Fn") };
    // Any other key keeps its trimmed text for both fields; an empty key gives an empty keycap.
    return { k, k };
}

// The keys are parted by one blank, while the outer blanks come from the tip's own text: "Hold "
// and the keys Fn and Space read "Hold Fn Space to start short dictation".
QString HomeTip::accessibilityLabel() const
{
    QStringList spoken;
    spoken.reserve(keys.size());
    for (const HomeKeycap& key : keys)
        spoken.append(key.spoken);
    return leading + spoken.join(u' ') + trailing;
}

// Gives eight tips with a keyboard shortcut, seven when the shortcut is the middle mouse button
// and four when there are no shortcut keys.
QList<HomeTip> homeUsageTips(AppLanguage lang, const QList<HomeKeycap>& shortcutKeys, bool holdToTalk,
    bool isMiddleMouse, const HomeKeycap& middleMouseKey)
{
    // A tip without keys carries its whole sentence in the leading text.
    const auto words = [lang](const char* zhCN, const char* zhTW, const char* en) {
        return HomeTip { localizedLiteral(lang, zhCN, zhTW, en), {}, QString() };
    };
    QList<HomeTip> tips;
    // These sentences are built around the shortcut and make no sense without one.
    if (!shortcutKeys.isEmpty()) {
        HomeTip dictation;
        dictation.keys = shortcutKeys;
        // Holding is tested first, so a held middle button reads "Hold", not "Click".
        if (holdToTalk) {
            dictation.leading = localizedLiteral(lang, "按住 ", "按住 ", "Hold ");
            dictation.trailing = localizedLiteral(lang, " 开始短录音（语音输入），松开后结束，并把文字送出。",
                " 開始短錄音（語音輸入），鬆開後結束，並把文字送出。",
                " to start short dictation; release to stop and deliver the text.");
        } else if (isMiddleMouse) {
            dictation.leading = localizedLiteral(lang, "点一下 ", "點一下 ", "Click ");
            dictation.trailing = localizedLiteral(lang, " 开始短录音（语音输入）；再点一下结束。",
                " 開始短錄音（語音輸入）；再點一下結束。", " to start short dictation; click again to stop.");
        } else {
            dictation.leading = localizedLiteral(lang, "按一下 ", "按一下 ", "Press ");
            dictation.trailing = localizedLiteral(lang, " 开始短录音（语音输入）；再按一下结束。",
                " 開始短錄音（語音輸入）；再按一下結束。", " to start short dictation; press again to stop.");
        }
        tips.append(std::move(dictation));
        tips.append(words("开启「自动粘贴到输入框」后，用快捷键结束会自动贴到输入框。",
            "開啟「自動貼上到輸入框」後，用快速鍵結束會自動貼到輸入框。",
            "With Auto-paste on, stopping via the shortcut pastes into the text field."));
        tips.append(HomeTip {
            localizedLiteral(lang, "在别的应用里也能用 ", "在別的應用程式裡也能用 ", "Use "), shortcutKeys,
            localizedLiteral(lang, " 触发短录音，不必先回到 Velmora。", " 觸發短錄音，不必先回到 Velmora。",
                " to start short dictation from other apps — no need to return to Velmora first.") });
        // Pointless for a user whose shortcut already is the middle button.
        if (!isMiddleMouse) {
            tips.append(
                HomeTip { localizedLiteral(lang, "想用手直接开录时，可在设置里把录音快捷键改成 ",
                              "想用手直接開錄時，可在設定裡把錄音快速鍵改成 ",
                              "To start with the mouse, change the recording shortcut in Settings to "),
                    { middleMouseKey }, localizedLiteral(lang, "。", "。", ".") });
        }
    }
    // From here on the tips do not depend on a shortcut and are added in every case.
    tips.append(words("首页的「开始录音」是长录音；音视频文件也可以直接拖到「导入文件」。",
        "首頁的「開始錄音」是長錄音；音訊或影片也可以直接拖到「匯入檔案」。",
        "Home’s Start Recording is for long sessions; you can also drop audio or video onto Import File."));
    tips.append(words("记错位置时，用「移到记录夹」会把桌面上的记录文档一并挪到目标夹。",
        "記錯位置時，用「移到記錄夾」會把桌面上的記錄文件一併挪到目標夾。",
        "If a record is in the wrong place, Move to Folder also moves its Desktop document."));
    tips.append(words("长录音进行中回到首页，不会打断正在跑的转写和整理。",
        "長錄音進行中回到首頁，不會打斷正在跑的轉寫和整理。",
        "Returning Home during a long session does not interrupt transcription or structuring."));
    tips.append(words("给记录夹写上关键词，之后生成整理稿时会用到这些词。",
        "給記錄夾寫上關鍵詞，之後產生整理稿時會用到這些詞。",
        "Folder keywords are used later when generating the structured draft."));
    return tips;
}

// Tests holding before the middle button, in the same order as homeUsageTips; a different order
// would let the hint contradict the first tip.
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

} // namespace velmora::LongSessionL10n
