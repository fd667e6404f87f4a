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
    return QStringLiteral("general");
}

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
        return SettingsTexts::pick(language, u"通用", u"通用", u"General");
    case SettingsSection::appearance:
        return SettingsTexts::pick(language, u"外观", u"外觀", u"Appearance");
    case SettingsSection::history:
        return SettingsTexts::pick(language, u"历史记录", u"歷史記錄", u"History");
    case SettingsSection::recognition:
        return SettingsTexts::pick(language, u"语音识别", u"語音辨識", u"Speech recognition");
    case SettingsSection::structure:
        return SettingsTexts::pick(language, u"文字整理", u"文字整理", u"Text cleanup");
    case SettingsSection::quality:
        return SettingsTexts::pick(language, u"质量与速度", u"質量與速度", u"Quality & speed");
    case SettingsSection::permissions:
        return SettingsTexts::pick(language, u"权限", u"權限", u"Permissions");
    case SettingsSection::privacy:
        return SettingsTexts::pick(language, u"联系与隐私", u"聯絡與隱私", u"Contact & Privacy");
    }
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
    if (!destination)
        return SettingsSection::general;
    switch (*destination) {
    case SettingsNavigationDestination::recognition:
        return SettingsSection::recognition;
    case SettingsNavigationDestination::structure:
        return SettingsSection::structure;
    }
    return SettingsSection::general;
}

} // namespace velmora
