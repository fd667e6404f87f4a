/*
 * Reads and changes the folder profiles kept as one blob in the settings. Reads go through a cache
 * of the decoded map, while each change decodes the current bytes, alters one or two names, writes
 * the whole map back and then signals the change. Because bytes that are not a JSON object decode
 * to an empty map, they are copied to a file before a write replaces them; if that copy fails, the
 * change is given up and reported as false.
 */
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"

#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/DecodedSettingsCache.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDateTime>
#include <QDir>

namespace velmora {

namespace {

using Profiles = LongSessionFolderLibrary::Profiles;

LongSessionFolderProfile plainProfile(const QString& icon)
{
    return LongSessionFolderProfile { .iconName = LongSessionFolderLibrary::validatedIconName(icon) };
}

// Copies stored bytes that decode to nothing at all into a file of their
// own, so that the write that follows does not erase them for good.
bool keepUnreadableBytesAside(const AppSettings& settings, const AppFolders& folders)
{
    const QByteArray stored = settings.longSessionFolderLibraryData();
    if (!LongSessionFolderLibrary::isUnreadable(stored))
        return true;
    const auto folder = folders.applicationDataFolder();
    if (!folder) {
        TROVLOG_ERROR(Trovlog::general(), "LongSessionFolderLibrary: no data folder for unreadable profiles");
        return false;
    }
    const auto dir = PosixFile::openDirectory(*folder);
    if (!dir) {
        TROVLOG_ERROR(Trovlog::general(), "LongSessionFolderLibrary: data folder cannot be opened");
        return false;
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    bool kept = false;
    // The first try uses the bare time stamp, later ones add "-1", "-2" and so on, up to 100
    // names.
    for (int attempt = 0; attempt < 100 && !kept; ++attempt) {
        const QString name = QStringLiteral("folder-library-unreadable-%1%2.json")
                                 .arg(stamp, attempt == 0 ? QString() : QStringLiteral("-%1").arg(attempt));
        const auto written = AtomicFile::createAt(dir->get(), name, stored); // 0600
        if (written) {
            TROVLOG_WARNING(Trovlog::general(), "LongSessionFolderLibrary: unreadable profiles kept aside in %s",
                QDir(*folder).filePath(name));
            // Creating fails on an existing file, so an earlier copy is not overwritten. Just that
            // error is worth another name; any other ends the loop.
            kept = true;
        } else if (!written.error().isFileExists()) {
            break;
        }
    }
    if (!kept)
        TROVLOG_ERROR(Trovlog::general(), "LongSessionFolderLibrary: unreadable profiles could not be kept aside");
    return kept;
}

void store(AppSettings& settings, const Profiles& profiles)
{
    // The data is set before the signal, so that listeners who read the profiles in response get
    // the new ones.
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
    // The cache holds the map without its type; the cast is valid because the lambda above creates
    // exactly a const Profiles. The caller gets a copy.
    return *std::static_pointer_cast<const Profiles>(decoded);
}

LongSessionFolderProfile longSessionFolderProfile(const AppSettings& settings, const QString& name)
{
    const Profiles profiles = longSessionFolderProfiles(settings);
    if (const auto it = profiles.find(name); it != profiles.end())
        return it->second;
    // The default is returned but not stored, so asking for an unknown name leaves the settings
    // unchanged.
    return LongSessionFolderLibrary::defaultProfile(name);
}

bool setLongSessionFolderProfile(AppSettings& settings, const AppFolders& folders,
    const LongSessionFolderProfile& profile, const QString& name)
{
    // Has to come before the store below, which would replace unreadable bytes with a map holding
    // just this one profile.
    if (!keepUnreadableBytesAside(settings, folders))
        return false;
    Profiles profiles = LongSessionFolderLibrary::decode(settings.longSessionFolderLibraryData());
    profiles.insert_or_assign(name, profile);
    store(settings, profiles);
    return true;
}

bool moveLongSessionFolderProfile(
    AppSettings& settings, const AppFolders& folders, const QString& from, const QString& to)
{
    // Without this, "moving" a name that has no profile onto itself would create a plain one.
    if (from == to)
        return true;
    if (!keepUnreadableBytesAside(settings, folders))
        return false;
    Profiles profiles = LongSessionFolderLibrary::decode(settings.longSessionFolderLibraryData());
    // Used when `from` has no stored profile. `to` then gets the plain folder icon, even if its
    // name has a default icon of its own, and loses any profile it had.
    LongSessionFolderProfile moved = plainProfile(QStringLiteral("📁"));
    if (const auto it = profiles.find(from); it != profiles.end()) {
        // Copied out first, since erasing ends the life of the stored profile.
        moved = it->second;
        profiles.erase(it);
    }
    profiles.insert_or_assign(to, moved);
    store(settings, profiles);
    return true;
}

bool removeLongSessionFolderProfile(AppSettings& settings, const AppFolders& folders, const QString& name)
{
    Profiles profiles = LongSessionFolderLibrary::decode(settings.longSessionFolderLibraryData());
    // Removing a name without a profile counts as success and writes nothing. Unreadable bytes
    // decode to no profiles, so they end here too and stay as they are.
    if (profiles.erase(name) == 0)
        return true;
    if (!keepUnreadableBytesAside(settings, folders))
        return false;
    store(settings, profiles);
    return true;
}

} // namespace velmora
