#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"

#include "VelmoraTrovik/settings/AppSettings.h"

namespace velmora {

namespace {

using Profiles = LongSessionFolderLibrary::Profiles;

LongSessionFolderProfile plainProfile(const QString& icon)
{
    return LongSessionFolderProfile { .iconName = LongSessionFolderLibrary::validatedIconName(icon) };
}

void store(AppSettings& settings, const Profiles& profiles)
{
    settings.setLongSessionFolderLibraryData(LongSessionFolderLibrary::encode(profiles));
    Q_EMIT settings.objectWillChange();
}

} // namespace

Profiles longSessionFolderProfiles(const AppSettings& settings)
{
    const std::shared_ptr<const void> decoded = settings.folderProfilesCache().value(
        settings.longSessionFolderLibraryData(), [](const QByteArray& data) -> std::shared_ptr<const void> {
            return std::make_shared<const Profiles>(LongSessionFolderLibrary::decode(data));
        });
    return *std::static_pointer_cast<const Profiles>(decoded);
}

LongSessionFolderProfile longSessionFolderProfile(const AppSettings& settings, const QString& name)
{
    const Profiles profiles = longSessionFolderProfiles(settings);
    if (const auto it = profiles.find(name); it != profiles.end())
        return it->second;
    return plainProfile(LongSessionFolderLibrary::defaultIcon(name));
}

void setLongSessionFolderProfile(
    AppSettings& settings, const LongSessionFolderProfile& profile, const QString& name)
{
    Profiles profiles = LongSessionFolderLibrary::decode(settings.longSessionFolderLibraryData());
    profiles.insert_or_assign(name, profile);
    store(settings, profiles);
}

void moveLongSessionFolderProfile(AppSettings& settings, const QString& from, const QString& to)
{
    if (from == to)
        return;
    Profiles profiles = LongSessionFolderLibrary::decode(settings.longSessionFolderLibraryData());
    LongSessionFolderProfile moved = plainProfile(QStringLiteral("📁"));
    if (const auto it = profiles.find(from); it != profiles.end()) {
        moved = it->second;
        profiles.erase(it);
    }
    profiles.insert_or_assign(to, moved);
    store(settings, profiles);
}

void removeLongSessionFolderProfile(AppSettings& settings, const QString& name)
{
    Profiles profiles = LongSessionFolderLibrary::decode(settings.longSessionFolderLibraryData());
    if (profiles.erase(name) == 0)
        return;
    store(settings, profiles);
}

} // namespace velmora
