/*
 * Gives access to two Boolean switches for chains that include short recordings. The cloud switch
 * goes through the SettingsGroup helpers, while the inclusion switch inspects the raw stored
 * object so that its type can be checked.
 */
#include "VelmoraTrovik/settings/MuseumSettings.h"

#include "VelmoraBase/defaults/UserDefaults.h"

namespace velmora {

namespace {

const QString kIncludesShortRecordings = QStringLiteral("museumChainIncludesShortRecordings");
const QString kAllowsCloudShortRecordings = QStringLiteral("museumChainAllowsCloudShortRecordings");

} // namespace

MuseumSettings::MuseumSettings(UserDefaults& defaults)
    : SettingsGroup(defaults, "MuseumSettings"), m_defaults(defaults)
{
}

bool MuseumSettings::chainIncludesShortRecordings() const
{
    // Only a stored Boolean turns it off; anything else keeps the default.
    const std::optional<QVariant> stored = m_defaults.object(kIncludesShortRecordings);
    // The type is tested before conversion because QVariant would convert other types as well: a
    // stored integer 0 or string "false" would become false, yet here both give true.
    if (!stored || stored->typeId() != QMetaType::Bool)
        return true;
    return stored->toBool();
}

void MuseumSettings::setChainIncludesShortRecordings(bool value)
{
    write(kIncludesShortRecordings, value);
}

bool MuseumSettings::chainAllowsCloudShortRecordings() const
{
    return readBool(kAllowsCloudShortRecordings, false);
}

void MuseumSettings::setChainAllowsCloudShortRecordings(bool value)
{
    write(kAllowsCloudShortRecordings, value);
}

} // namespace velmora
