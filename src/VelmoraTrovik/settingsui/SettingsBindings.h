#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/settings/AppThemePreference.h"

#include <QList>
#include <QString>

namespace velmora {

class AppSettings;

// How the general and appearance cards read and write their settings. Each
// write goes through AppSettings and then announces the change of the
// settings object.
namespace SettingsBindings {

struct Option {
    QString value;
    QString label;
    bool operator==(const Option&) const = default;
};

// "hold" only when exactly "hold" is stored, else "toggle".
QString triggerMode(const AppSettings& settings);
// Stores "toggle" for exactly "toggle" and "hold" for anything else.
void setTriggerMode(AppSettings& settings, const QString& value);

// The stored recognition language as the option it parses to ("zh-Hant"
// reads as "zhTW", anything unknown as "auto"); nothing is written by a read.
QString recognitionLanguage(const AppSettings& settings);
// Stores the raw value of what `value` parses to.
void setRecognitionLanguage(AppSettings& settings, const QString& value);

// The stored interface language, unchanged.
QString appLanguage(const AppSettings& settings);
void setAppLanguage(AppSettings& settings, const QString& value);

// "light" and "dark" exactly; anything else reads as system.
AppThemePreference appearance(const AppSettings& settings);
void setAppearance(AppSettings& settings, AppThemePreference preference);

void setAutoPaste(AppSettings& settings, bool on);
void setSilenceTimeout(AppSettings& settings, const QString& value);

// The display of a stored legacy shortcut: empty for a blank one, the
// middle-mouse words for "MouseMiddle" (any case, diacritics ignored,
// surrounding blanks removed), else the shortcut's display keys.
QString legacyShortcutDisplay(const QString& stored, AppLanguage language);

QList<Option> appLanguageOptions(AppLanguage language);
QList<Option> recognitionLanguageOptions(AppLanguage language);
QList<Option> triggerModeOptions(AppLanguage language);
QList<Option> silenceTimeoutOptions(AppLanguage language);
QList<Option> appearanceOptions(AppLanguage language);

} // namespace SettingsBindings

} // namespace velmora
