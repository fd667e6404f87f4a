#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QList>
#include <QString>

// Texts of the long-session home page that depend on values. Pure; safe from
// any thread.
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

// ---- Analysis repository errors ----

// Each payload is appended unchanged.
QString analysisActivationFailed(AppLanguage lang, const QString& message);
QString analysisArchiveWriteFailed(AppLanguage lang, const QString& message);
QString analysisInvalidSession(AppLanguage lang);
QString analysisInvalidRun(AppLanguage lang);
QString analysisSourceRevisionMismatch(AppLanguage lang);

} // namespace velmora::LongSessionL10n
