#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QList>
#include <QString>

// Texts of the long session: the home page's texts that depend on values,
// and the messages of the file import. Pure; safe from any thread.
namespace velmora::LongSessionL10n {

// One key of a shortcut hint: what is drawn on the keycap and what a screen
// reader says for it.
struct HomeKeycap {
    QString symbol;
    QString spoken;

    bool operator==(const HomeKeycap&) const = default;

    // The keycap of one display key of a shortcut (trimmed): the modifier
    // names and symbols become ⌘ ⇧ ⌥ ⌃ spoken "Command", "Shift", "Option",
    // "Control"; Space is "Space" in English and "空格" in Chinese; Fn stays
    // "Fn"; any other key stands for itself.
    static HomeKeycap fromDisplayKey(const QString& key, AppLanguage lang);
};

// One usage tip: the words before the keys, the keys, the words after.
struct HomeTip {
    QString leading;
    QList<HomeKeycap> keys;
    QString trailing;

    bool operator==(const HomeTip&) const = default;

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

// ---- File import slicer ----
// These messages are in Simplified Chinese whatever the interface language.

QString fileSlicerDurationUnreadable(); // "无法读取音频时长"
QString fileSlicerNoSlices(); // "音频切片结果为空"
QString fileSlicerNoAudioTrack(); // "音频无音轨"
// A slice file that was in the way and that the deletion gate kept.
QString fileSlicerExistingSliceKept(const QString& fileName);
QString fileSlicerEmptyPcm(); // "切片 PCM 为空"

} // namespace velmora::LongSessionL10n
