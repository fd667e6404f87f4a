/*
 * Turns a settings section into its raw name, its title and its symbol name, finds a section by
 * its raw name, and picks the section a navigation request opens. The lookup by name has no table
 * of its own: it runs toString over kAllSettingsSections, so the enum, that array and the three
 * switches have to grow together. Titles come from SettingsTexts and depend on the language; raw
 * names and symbols do not.
 */
#include "VelmoraTrovik/settingsui/SettingsSection.h"

#include "VelmoraTrovik/settingsui/SettingsTexts.h"

namespace velmora {

QString toString(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("general");
    case SettingsSection::appearance:
        return QStringLiteral("appearance");
    case SettingsSection::history:
        return QStringLiteral("history");
    case SettingsSection::recognition:
        return QStringLiteral("recognition");
    case SettingsSection::structure:
        return QStringLiteral("structure");
    case SettingsSection::quality:
        return QStringLiteral("quality");
    case SettingsSection::permissions:
        return QStringLiteral("permissions");
    case SettingsSection::privacy:
        return QStringLiteral("privacy");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast. The switch has
    // no default, so a compiler that warns about unhandled enumerators can point out a new section
    // missing here.
    return QStringLiteral("general");
}

// Compares the text with each section's toString result in array order: "history" matches at the
// third entry, while "History" or an empty string matches none and gives nullopt. A section left
// out of kAllSettingsSections could be written by toString but not read back.
std::optional<SettingsSection> settingsSectionFromRawValue(const QString& raw)
{
    for (SettingsSection section : kAllSettingsSections) {
        if (toString(section) == raw)
            return section;
    }
    return std::nullopt;
}

QString settingsSectionTitle(SettingsSection section, AppLanguage language)
{
    switch (section) {
    case SettingsSection::general:
        return SettingsTexts::sectionGeneral(language);
    case SettingsSection::appearance:
        return SettingsTexts::sectionAppearance(language);
    case SettingsSection::history:
        return SettingsTexts::sectionHistory(language);
    case SettingsSection::recognition:
        return SettingsTexts::sectionRecognition(language);
    case SettingsSection::structure:
        return SettingsTexts::sectionStructure(language);
    case SettingsSection::quality:
        return SettingsTexts::sectionQuality(language);
    case SettingsSection::permissions:
        return SettingsTexts::sectionPermissions(language);
    case SettingsSection::privacy:
        return SettingsTexts::sectionPrivacy(language);
    }
    // An out-of-range value gives a null string here, not the general title, unlike toString.
    return {};
}

QString settingsSectionSymbol(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("gearshape");
    case SettingsSection::appearance:
        return QStringLiteral("paintpalette");
    case SettingsSection::history:
        return QStringLiteral("clock.arrow.circlepath");
    case SettingsSection::recognition:
        return QStringLiteral("waveform");
    case SettingsSection::structure:
        return QStringLiteral("text.alignleft");
    case SettingsSection::quality:
        return QStringLiteral("speedometer");
    case SettingsSection::permissions:
        return QStringLiteral("hand.raised");
    case SettingsSection::privacy:
        return QStringLiteral("lock.shield");
    }
    return {};
}

SettingsSection initialSettingsSection(std::optional<SettingsNavigationDestination> destination)
{
    // Has to come before the switch, since dereferencing an empty optional is undefined.
    if (!destination)
        return SettingsSection::general;
    switch (*destination) {
    case SettingsNavigationDestination::recognition:
        return SettingsSection::recognition;
    case SettingsNavigationDestination::structure:
        return SettingsSection::structure;
    }
    // A destination without a case of its own opens general too.
    return SettingsSection::general;
}

} // namespace velmora
