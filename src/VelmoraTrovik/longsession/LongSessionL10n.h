#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {
class Calendar;
}

// Texts of the long-session window that depend on values, and the rules for
// session titles. Pure; safe from any thread.
namespace velmora::LongSessionL10n {

// Session titles. A new session is named by a word and its start time
// ("Recording 3/7 09:05"); such titles, and placeholders a user may have
// typed ("Untitled", "新录音 2"), carry no meaning of their own, so an AI
// title may replace them and lists may show the date instead.

// The title of a manual note, and of a session with no title of its own and
// no source file name: "会话 " / "工作階段 " / "Session " and the start stamp.
// The stamp is month/day without leading zeros and a 24-hour time, in the
// system time zone.
QString defaultNeutralSessionTitle(AppLanguage lang, const QDateTime& date);
// The title of a new live recording: "录音 " / "錄音 " / "Recording " and the
// start stamp.
QString defaultLiveTitle(AppLanguage lang, const QDateTime& date);

// Whether `title` is exactly, to the character, one of the six default
// titles (both kinds, all three languages) for `date` read in `calendar`.
// False for an invalid date.
bool isBuiltInTimestampedSessionTitle(const QString& title, const QDateTime& date, const Calendar& calendar);

// Whether a title carries no meaning and may be replaced: none, blank, a
// default title for `date` (when given), or, trimmed, a placeholder word
// ("录音", "未命名", "New Recording", "Untitled note", … in any letter case)
// followed by nothing but white space, digits and the marks : ： . - / ·
// ( ) （ ） #.
bool isMeaninglessDefaultSessionTitle(
    const std::optional<QString>& title, const std::optional<QDateTime>& date, const Calendar& calendar);

// The refusals of a continuation recording.
QString continuationEmptyOriginal(AppLanguage lang);
QString continuationAlreadyActive(AppLanguage lang);
QString continuationSourceChanged(AppLanguage lang);
QString continuationInvalidSegment(AppLanguage lang);
// A session record that could not be saved because one of its dates is not valid.
QString sessionRecordDateInvalid(AppLanguage lang);

// The home page's greeting for the hour of `date` in `calendar`: morning from
// 5 to 10, noon from 11 to 13, afternoon from 14 to 17, evening otherwise.
QString homeGreeting(AppLanguage lang, const QDateTime& date, const Calendar& calendar);
// The home page's statistics line; both counts come formatted.
QString homeStatsInline(AppLanguage lang, const QString& characters, const QString& total);

// One key of a shortcut hint: what is drawn on the keycap and what a screen
// reader says for it.
struct HomeKeycap {
    QString symbol;
    QString spoken;

    bool operator==(const HomeKeycap&) const = default;

    // `spoken` "|" `symbol`.
    QString id() const;

    // The keycap of one display key of a shortcut (trimmed): the modifier
    // names and symbols become ⌘ ⇧ ⌥ ⌃ spoken "Command", "Shift", "Option",
    // "Control"; Space is "Space" in English and "空格" in Chinese; Fn stays
    // "Fn"; any other key stands for itself.
    static HomeKeycap fromDisplayKey(const QString& key, AppLanguage lang);
};

inline size_t qHash(const HomeKeycap& keycap, size_t seed = 0)
{
    return qHashMulti(seed, keycap.symbol, keycap.spoken);
}

// One usage tip: the words before the keys, the keys, the words after.
struct HomeTip {
    QString leading;
    QList<HomeKeycap> keys;
    QString trailing;

    bool operator==(const HomeTip&) const = default;

    // `leading` "|" the keys' identities joined by "+" "|" `trailing`.
    QString id() const;

    // `leading`, the spoken keys joined by single spaces, `trailing`.
    QString accessibilityLabel() const;
};

// The usage tips of the home page, beginning with the short-dictation tip,
// whose keys are `shortcutKeys` (none when no shortcut is set) and whose
// words follow the trigger: hold to talk, else the middle mouse button's
// click, else a key press.
QList<HomeTip> homeUsageTips(
    AppLanguage lang, const QList<HomeKeycap>& shortcutKeys, bool holdToTalk, bool isMiddleMouse);

// The short action hint shown after the shortcut's keys, by the same trigger
// order.
QString homeShortcutActionHint(AppLanguage lang, bool holdToTalk, bool isMiddleMouse);

} // namespace velmora::LongSessionL10n
