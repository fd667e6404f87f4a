/*
 * Translates between the stored settings strings and the values and option lists that settings
 * controls work with. Getters turn stored text into a value to show, mostly with a fallback for
 * unknown text. Each setter writes first and then emits objectWillChange, so a listener that reads
 * the setting back in its slot gets the new value. The option lists pair a stored value with its
 * label in the given language, and those values have to stay in step with what the getters return
 * and the setters accept.
 */
#include "VelmoraTrovik/settingsui/SettingsBindings.h"

#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

namespace velmora::SettingsBindings {

namespace {

// Case- and diacritic-insensitive form for comparing tokens.
QString folded(const QString& text)
{
    // Compatibility decomposition splits an accented letter into its base and combining marks, and
    // the loop then drops the marks: "É" becomes "E" plus U+0301 and ends as "e". It also maps
    // fullwidth letters to their plain forms.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_SpacingCombining
            && c.category() != QChar::Mark_Enclosing)
            out.append(c);
    }
    return out.toCaseFolded();
}

} // namespace

QString triggerMode(const AppSettings& settings)
{
    // Stored text other than exactly "hold", the empty string included, reads as "toggle".
    return settings.recordingTriggerModeStorage() == u"hold" ? QStringLiteral("hold")
                                                             : QStringLiteral("toggle");
}

void setTriggerMode(AppSettings& settings, const QString& value)
{
    settings.setRecordingTriggerModeStorage(
        value == u"toggle" ? QStringLiteral("toggle") : QStringLiteral("hold"));
    Q_EMIT settings.objectWillChange();
}

QString recognitionLanguage(const AppSettings& settings)
{
    return toString(parseRecognitionLanguage(settings.recognitionLanguage()));
}

void setRecognitionLanguage(AppSettings& settings, const QString& value)
{
    // Parsing and converting back means that only a spelling produced by toString is stored, and
    // the getter normalises older stored text in the same way.
    settings.setRecognitionLanguage(toString(parseRecognitionLanguage(value)));
    Q_EMIT settings.objectWillChange();
}

QString appLanguage(const AppSettings& settings)
{
    return settings.appLanguageRaw();
}

void setAppLanguage(AppSettings& settings, const QString& value)
{
    // Stored as passed, with no parsing as for the recognition language, so callers should pass a
    // value from appLanguageOptions.
    settings.setAppLanguageRaw(value);
    Q_EMIT settings.objectWillChange();
}

AppThemePreference appearance(const AppSettings& settings)
{
    // Stored text that names no known theme shows as the system theme; the stored text itself is
    // left alone.
    return appThemePreferenceFromString(settings.appThemePreferenceStorage())
        .value_or(AppThemePreference::system);
}

void setAppearance(AppSettings& settings, AppThemePreference preference)
{
    settings.setAppThemePreferenceStorage(toString(preference));
    Q_EMIT settings.objectWillChange();
}

void setAutoPaste(AppSettings& settings, bool on)
{
    settings.setAutoCopyOnExport(on);
    Q_EMIT settings.objectWillChange();
}

void setSilenceTimeout(AppSettings& settings, const QString& value)
{
    settings.setSilenceTimeout(value);
    Q_EMIT settings.objectWillChange();
}

QString legacyShortcutDisplay(const QString& stored, AppLanguage language)
{
    const QString trimmed = stored.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Both sides are folded, so a stored token that differs just in case or accents still gets the
    // localised middle-mouse name. Other text goes to the general label function untrimmed.
    if (folded(trimmed) == folded(ShortcutSpecs::middleMouseShortcut()))
        return SettingsTexts::middleMouse(language);
    return ShortcutSpecs::shortcutDisplayLabel(stored);
}

QList<Option> appLanguageOptions(AppLanguage l)
{
    return { { QStringLiteral("zhCN"), SettingsTexts::languageZhCN(l) },
        { QStringLiteral("zhTW"), SettingsTexts::languageZhTW(l) },
        { QStringLiteral("en"), SettingsTexts::languageEn(l) } };
}

QList<Option> recognitionLanguageOptions(AppLanguage l)
{
    return { { QStringLiteral("auto"), SettingsTexts::languageAuto(l) },
        { QStringLiteral("zhCN"), SettingsTexts::languageZhCN(l) },
        { QStringLiteral("zhTW"), SettingsTexts::languageZhTW(l) },
        { QStringLiteral("en"), SettingsTexts::languageEn(l) } };
}

QList<Option> triggerModeOptions(AppLanguage l)
{
    return { { QStringLiteral("hold"), SettingsTexts::holdToTalk(l) },
        { QStringLiteral("toggle"), SettingsTexts::clickToToggle(l) } };
}

QList<Option> silenceTimeoutOptions(AppLanguage l)
{
    // The values are strings because setSilenceTimeout stores them as they are: "off" or a number
    // of seconds. "120" is labelled in minutes but still stored in seconds.
    return { { QStringLiteral("off"), SettingsTexts::silenceOff(l) },
        { QStringLiteral("15"), SettingsTexts::seconds(l, 15) },
        { QStringLiteral("30"), SettingsTexts::seconds(l, 30) },
        { QStringLiteral("60"), SettingsTexts::seconds(l, 60) },
        { QStringLiteral("120"), SettingsTexts::twoMinutes(l) } };
}

QList<Option> appearanceOptions(AppLanguage l)
{
    return { { QStringLiteral("system"), SettingsTexts::themeSystem(l) },
        { QStringLiteral("light"), SettingsTexts::themeLight(l) },
        { QStringLiteral("dark"), SettingsTexts::themeDark(l) } };
}

} // namespace velmora::SettingsBindings
