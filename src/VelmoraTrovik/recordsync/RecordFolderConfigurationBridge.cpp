/*
 * Brings the folders on disk, their settings in the defaults and the library's configuration file
 * to one state, in passes started by a change of the defaults or by a caller. A pass reads the
 * local side, merges it with the library file and the baseline, saves the merge, applies it to
 * disk and defaults, and stores the baseline last. That order matters: a step that fails leaves
 * the old baseline, so the next pass finds the same differences again. Blocking steps run
 * elsewhere on copies, and the pass checks after each wait that the bridge still exists.
 */
#include "VelmoraTrovik/recordsync/RecordFolderConfigurationBridge.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/notifications/NotificationCenter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

#include <sys/stat.h>

#include <algorithm>

namespace velmora {

namespace {

const QString kProfilesKey = QStringLiteral("longSessionFolderLibraryV1");
const QString kOrderKey = QStringLiteral("longSessionFolderOrderV1");
const QString kShowsDefaultKey = QStringLiteral("longSessionShowsDefaultRecordFolder");
const QString kRecordFolderKey = QStringLiteral("longSessionRecordFolderName");

using Configuration = RecordFolderConfiguration;

// A value of another type counts as absent, so callers treat a damaged entry like one that was
// never written.
std::optional<QByteArray> storedData(const UserDefaults& defaults, const QString& key)
{
    const std::optional<QVariant> value = defaults.object(key);
    if (!value || value->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value->toByteArray();
}

QStringList decodedOrder(const std::optional<QByteArray>& data)
{
    if (!data)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isArray())
        return {};
    QStringList names;
    for (const QJsonValue& value : document.array()) {
        // One entry that is not a string voids the whole list: ["A", 3, "B"] gives no saved order,
        // not A and B.
        if (!value.isString())
            return {};
        names.append(value.toString());
    }
    return names;
}

bool storedShowsDefault(const UserDefaults& defaults)
{
    const std::optional<QVariant> value = defaults.object(kShowsDefaultKey);
    if (!value || value->typeId() != QMetaType::Bool)
        return true;
    return value->toBool();
}

std::optional<QByteArray> encodedJson(const JsonValue& value)
{
    JsonWriter::Options options;
    // The encoded bytes are compared with stored ones to see whether a value changed, so they must
    // be written the same way each time.
    options.escapeSlashes = true; // the platform encoder's default
    auto bytes = JsonWriter::write(value, options);
    if (!bytes)
        return std::nullopt;
    return *bytes;
}

// A baseline that cannot be read counts as none. The merge then takes the union of both sides,
// which removes nothing.
std::optional<Configuration> decodedConfiguration(const std::optional<QByteArray>& data)
{
    if (!data)
        return std::nullopt;
    auto configuration = Configuration::fromJson(*data);
    if (!configuration)
        return std::nullopt;
    return *configuration;
}

std::optional<QString> iconOf(const Configuration& configuration, const QString& name)
{
    const auto found = configuration.icons.find(name);
    if (found == configuration.icons.end())
        return std::nullopt;
    return found->second;
}

// Repeated names stay in the result. Where it serves as an order, the first list leads.
QStringList joined(const QStringList& first, const QStringList& second)
{
    QStringList out = first;
    out += second;
    return out;
}

Error invalidPath()
{
    return RecordLibraryError::invalidPath();
}

bool isLink(const QString& path)
{
    struct stat st { };
    // lstat looks at the link itself, so a link whose target is gone is still found.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool existsAtAll(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The folder below the root must not be, or lead through, a link.
Result<QString> folderPath(const RootAccess& root, const QString& name)
{
    const QString path = root.path() + u'/' + name;
    if (isLink(path))
        return std::unexpected(invalidPath());
    return path;
}

// A folder removed in the library: gone when it held nothing, or nothing but
// its own marker (removed first through the gate, which checks the bytes).
// Anything else in it keeps it, untouched; failures leave it for a later pass.
void removeFolderIfEmpty(const QString& folder, const QString& root, GateFileManager& files)
{
    const auto entries = files.contentsOfDirectory(folder);
    if (!entries)
        return;
    const QString markerName = LongSessionRecordArchive::configuredFolderMarkerFileName();
    // The listing must be exactly the marker. With one more entry, hidden or not, the marker stays
    // as well.
    if (*entries == QStringList { markerName }) {
        const ExecuteSafetyGate::WorkFilePurpose purpose {
            ExecuteSafetyGate::WorkFilePurpose::Kind::recordFolderMarker, {}
        };
        if (!ExecuteSafetyGate::removeVerifiedWorkFile(folder + u'/' + markerName,
                LongSessionRecordArchive::configuredFolderMarkerContent(), purpose, files))
            return;
    } else if (!entries->isEmpty()) {
        return;
    }
    (void)ExecuteSafetyGate::removeEmptyDirectoryPermanently(folder, files, { root });
}

Result<void> checkAccountOf(const LibraryLocation& location, const CloudDrive& drive)
{
    if (location.kind != LibraryLocation::Kind::iCloud)
        return {};
    const std::optional<QString> current = LibraryLocation::currentAccountIdentity(drive);
    // An identity missing on either side counts as a changed account, so the work stops when the
    // drive cannot say whose it is.
    if (!location.accountIdentity || !current || *current != *location.accountIdentity)
        return std::unexpected(Error(RecordLibraryError::accountChanged()));
    return {};
}

// A copyable call object for the worker pool. It owns its copy of the location but just points to
// the drive, root and files, which must outlive the call.
struct FolderWork {
    LibraryLocation location;
    const CloudDrive* drive = nullptr;
    const RootAccess* root = nullptr;
    GateFileManager* files = nullptr;

    Result<void> operator()(const Configuration& merged, const Configuration& replacing) const
    {
        // Checked before a folder is touched, so that one account's configuration is not carried
        // out under another.
        if (auto account = checkAccountOf(location, *drive); !account)
            return account;
        for (const QString& name : merged.folders) {
            // A name that differs from its normal form ends the work with an error. Folders made
            // earlier in the loop stay.
            if (Configuration::normalizedFolderName(name) != name)
                return std::unexpected(invalidPath());
            const auto path = folderPath(*root, name);
            if (!path)
                return std::unexpected(path.error());
            // The folders in replacing were found on disk when the pass began. One that has
            // vanished since was removed here, and making it again would undo that.
            if (!replacing.folders.contains(name) && !existsAtAll(*path)) {
                if (auto made = root->makeFolders(name); !made)
                    return std::unexpected(Error(made.error()));
            }
            LongSessionRecordArchive::writeConfiguredFolderMarkerIfNeeded(*root, name);
        }
        // With replacing {A, B} and merged {A, C}, C has been made above and B is tried for
        // removal here. A folder that has to stay is no error; the pending list brings it back in
        // a later pass.
        for (const QString& name : replacing.folders) {
            if (merged.folders.contains(name))
                continue;
            const auto path = folderPath(*root, name);
            if (!path)
                return std::unexpected(path.error());
            removeFolderIfEmpty(*path, root->path(), *files);
        }
        return {};
    }
};

} // namespace

// m_store and m_baselineKey are built from m_location, and members are initialized in the order
// the class declares them, so m_location must stay declared before both. m_loop is declared last
// and thus destroyed first, while what its passes use still exists.
RecordFolderConfigurationBridge::RecordFolderConfigurationBridge(Environment environment)
    : m_defaults(environment.defaults)
    , m_location(environment.location)
    , m_drive(environment.drive)
    , m_root(environment.root)
    , m_files(environment.files)
    , m_notifications(environment.notifications)
    , m_store(std::make_shared<RecordFolderConfigurationStore>(m_location, m_drive, m_root))
    , m_baselineKey(baselineKeyFor(baselineKeyPrefix, m_location))
    , m_loop(environment.clock, [this] { return performSynchronizePass(); })
{
}

RecordFolderConfigurationBridge::~RecordFolderConfigurationBridge() = default;

QString RecordFolderConfigurationBridge::baselineKeyFor(
    const QString& prefix, const LibraryLocation& location)
{
    // A cloud location's account identity is already the SHA-256 of the
    // drive's account bytes, as 64 lowercase hex digits.
    if (location.accountIdentity)
        return prefix + *location.accountIdentity;
    // The path is hashed as text: two spellings of one folder give two keys, and with them two
    // baselines.
    return prefix + Sha256::hexDigest(location.rootPath.toUtf8());
}

void RecordFolderConfigurationBridge::start()
{
    m_loop.start();
    // A second start keeps the existing connection, so one change does not schedule through two.
    // Writes made by a pass can come back through this signal; the pass that follows finds both
    // sides equal and writes nothing more.
    if (!m_observer)
        m_observer = connect(&m_defaults, &UserDefaults::changed, this, [this] { m_loop.schedule(); });
    m_loop.schedule();
}

void RecordFolderConfigurationBridge::stop()
{
    m_loop.stop();
    disconnect(m_observer);
    // Cleared so that a later start connects again.
    m_observer = {};
}

QCoro::Task<Result<void>> RecordFolderConfigurationBridge::synchronize()
{
    return m_loop.synchronize();
}

std::set<QString> RecordFolderConfigurationBridge::storedPendingRemovals() const
{
    std::set<QString> names;
    if (const auto stored = m_defaults.array(pendingRemovalKey())) {
        for (const QVariant& name : *stored) {
            // Entries that are not strings are skipped, and the set drops duplicates.
            if (name.typeId() == QMetaType::QString)
                names.insert(name.toString());
        }
    }
    return names;
}

QCoro::Task<Result<void>> RecordFolderConfigurationBridge::performSynchronizePass()
{
    // The bridge can be destroyed while a pass waits. After each wait the guard is tested before a
    // member is used, and a pass that lost its bridge ends with success.
    LifetimeGuard guard(this);
    // Taken before the first wait. applyDefaults compares it with the order stored by then, to
    // notice a reordering made during the pass.
    const std::optional<QByteArray> expectedOrderData = storedData(m_defaults, kOrderKey);
    const Result<Configuration> local = co_await localConfiguration();
    if (!guard)
        co_return Result<void> {};
    if (!local)
        co_return std::unexpected(local.error());
    const std::optional<Configuration> baseline = decodedConfiguration(storedData(m_defaults, m_baselineKey));

    // The call holds the store by its own shared pointer, not through the bridge, so it can finish
    // after the bridge is gone.
    auto load = [store = m_store] { return store->load(); };
    const auto loaded = co_await runBlocking(std::move(load));
    if (!guard || m_loop.isStopped())
        co_return Result<void> {};
    if (!loaded)
        co_return std::unexpected(loaded.error());
    const std::optional<RecordFolderConfigurationSnapshot>& snapshot = *loaded;

    // Folders removed in the library whose directories are still here.
    std::set<QString> pending = storedPendingRemovals();
    // With baseline {A, B} and library {A}, B was removed in the library and becomes pending. A
    // name the library lists again is taken off. Without a baseline or a library file the stored
    // list is used as it is.
    if (baseline && snapshot) {
        for (const QString& name : baseline->folders) {
            if (!snapshot->configuration.folders.contains(name))
                pending.insert(name);
        }
        for (const QString& name : snapshot->configuration.folders)
            pending.erase(name);
    }
    // A name whose directory is gone needs no more work and leaves the list.
    std::erase_if(pending, [&](const QString& name) { return !local->folders.contains(name); });
    Configuration localSide = *local;
    // Pending folders are hidden from the merge. Once the baseline is {A} too, a B still on disk
    // would look newly made here and go back into the library.
    localSide.folders.removeIf([&](const QString& name) { return pending.contains(name); });
    for (const QString& name : pending)
        localSide.icons.erase(name);

    const std::optional<Configuration> remote
        = snapshot ? std::optional<Configuration>(snapshot->configuration) : std::nullopt;
    const Configuration merged = merge(localSide, remote, baseline);

    // Unresolved conflicts force a save even when the merged content equals what was read.
    if (!snapshot || merged != snapshot->configuration || snapshot->hasUnresolvedConflicts) {
        const std::optional<QString> revision
            = snapshot ? std::optional<QString>(snapshot->revision) : std::nullopt;
        // The revision is that of the snapshot the merge was made from; it is empty when there was
        // no library file.
        auto save = [store = m_store, merged, revision] { return store->save(merged, revision); };
        const auto saved = co_await runBlocking(std::move(save));
        if (!guard)
            co_return Result<void> {};
        if (!saved)
            co_return std::unexpected(saved.error());
    }

    // Compared with the full local state, not with localSide: while B is pending, merged lacks it
    // and local has it, so each such pass tries the removal again. The first pass against a
    // library file applies even an equal merge.
    if ((!baseline && snapshot) || merged != *local) {
        const Result<void> applied = co_await apply(merged, *local, expectedOrderData);
        if (!guard)
            co_return Result<void> {};
        if (!applied)
            co_return applied;
    }
    // apply also reports success when it was stopped halfway. Storing the baseline then would
    // record a merge that the defaults may not hold.
    if (m_loop.isStopped())
        co_return Result<void> {};

    const std::optional<QByteArray> newBaseline = encodedJson(merged.toJson());
    if (!newBaseline)
        co_return std::unexpected(Error(RecordLibraryError::invalidDocument()));
    QVariantList sortedPending;
    for (const QString& name : pending) // std::set: plain code-unit order
        sortedPending.append(name);
    // Written just on a difference, since a needless write could announce a change and start
    // another pass.
    if (m_defaults.array(pendingRemovalKey()) != std::optional<QVariantList>(sortedPending))
        (void)m_defaults.set(pendingRemovalKey(), sortedPending);
    if (storedData(m_defaults, m_baselineKey) != newBaseline)
        (void)m_defaults.set(m_baselineKey, *newBaseline);
    co_return Result<void> {};
}

QCoro::Task<Result<Configuration>> RecordFolderConfigurationBridge::localConfiguration()
{
    // The defaults are read here, before the work is handed over, and the worker gets copies.
    const QByteArray profileData = storedData(m_defaults, kProfilesKey).value_or(QByteArray());
    const QStringList savedOrder = decodedOrder(storedData(m_defaults, kOrderKey));
    const bool showsDefault = storedShowsDefault(m_defaults);
    auto build = [root = m_root.path(), files = &m_files, profileData, savedOrder,
                     showsDefault]() -> Result<Configuration> {
        const auto entries = files->contentsOfDirectory(root);
        if (!entries)
            return std::unexpected(Error(entries.error()));
        QStringList names;
        for (const QString& entry : *entries) {
            if (entry.startsWith(u'.'))
                continue;
            struct stat st { };
            // lstat does not follow links, so a link to a directory is not taken for a record
            // folder.
            if (::lstat(QFile::encodeName(root + u'/' + entry).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            if (const auto name = LongSessionRecordArchive::normalizedConfiguredFolderName(entry))
                names.append(*name);
        }
        Configuration configuration;
        configuration.folders = LongSessionFolderLibrary::orderedFolderNames(names, savedOrder);
        const LongSessionFolderLibrary::Profiles profiles = LongSessionFolderLibrary::decode(profileData);
        // The entry with the empty name goes with the folders, so it has an icon to merge even
        // when there are no folders.
        for (const QString& name : joined({ QString() }, configuration.folders)) {
            const auto profile = profiles.find(name);
            // A name without a profile gets its default icon, so no listed name is left without
            // one.
            configuration.icons[name] = profile != profiles.end()
                ? profile->second.iconName
                : LongSessionFolderLibrary::validatedIconName(LongSessionFolderLibrary::defaultIcon(name));
        }
        // Without other folders the default folder counts as shown, whatever is stored; otherwise
        // none would be visible.
        configuration.showsDefaultRecordFolder = configuration.folders.isEmpty() || showsDefault;
        const auto valid = configuration.validated();
        if (!valid)
            return std::unexpected(Error(valid.error()));
        return *valid;
    };
    co_return co_await runBlocking(std::move(build));
}

Configuration RecordFolderConfigurationBridge::merge(const Configuration& local,
    const std::optional<Configuration>& remote, const std::optional<Configuration>& baseline)
{
    // A missing library file is not read as the removal of all folders: the local state is kept
    // whole, even when there is a baseline.
    if (!remote)
        return local;
    if (!baseline)
        return adoptRemote(local, *remote);
    // Nothing changed here since the baseline, so the library's state is taken as it stands,
    // removals included.
    if (local == *baseline)
        return *remote;
    if (*remote == *baseline || local == *remote)
        return local;

    // Membership: a change made here wins; elsewhere the library's state holds.
    QStringList surviving;
    for (const QString& name : joined(joined(local.folders, remote->folders), baseline->folders)) {
        if (surviving.contains(name))
            continue;
        const bool here = local.folders.contains(name);
        const bool before = baseline->folders.contains(name);
        // With baseline {A, B}, local {A, C} and library {A, B, D}: A stays, C was added here and
        // stays, B was removed here and goes, and D comes from the library.
        if (here != before ? here : remote->folders.contains(name))
            surviving.append(name);
    }

    // Order: the library's unless this machine reordered its own folders.
    QStringList localSurvivors;
    for (const QString& name : local.folders) {
        if (surviving.contains(name))
            localSurvivors.append(name);
    }
    QStringList unreordered;
    // Builds the order the local folders would have without a reordering: the baseline's order,
    // then the new names. For baseline A, B, C and local A, C, D it is A, C, D, equal to the local
    // one, so the library's order leads. Local C, A, D differs, and the local order leads.
    // Removing a folder or adding one at the end is no reordering.
    for (const QString& name : baseline->folders) {
        if (localSurvivors.contains(name))
            unreordered.append(name);
    }
    for (const QString& name : localSurvivors) {
        if (!baseline->folders.contains(name))
            unreordered.append(name);
    }
    // The other side's list follows, to give a place to names the leading side does not know.
    const QStringList savedOrder = unreordered == localSurvivors ? joined(remote->folders, local.folders)
                                                                 : joined(local.folders, remote->folders);

    Configuration result;
    result.version = 1;
    result.folders = LongSessionFolderLibrary::orderedFolderNames(surviving, savedOrder);
    // Icons are collected for the surviving folders alone, so those of dropped folders leave the
    // configuration.
    for (const QString& name : joined({ QString() }, result.folders)) {
        const std::optional<QString> l = iconOf(local, name);
        const std::optional<QString> r = iconOf(*remote, name);
        const std::optional<QString> b = iconOf(*baseline, name);
        std::optional<QString> icon;
        // With baseline x, a local x yields to the library's icon, while a local z wins. An icon
        // that the baseline has and the local side lacks was taken away here and is not brought
        // back from the library.
        if (l)
            icon = !b ? l : (*b == *l ? r : l);
        else if (!b)
            icon = r;
        if (icon)
            result.icons[name] = *icon;
    }
    // The same rule as for membership: a switch flipped here since the baseline wins, otherwise
    // the library's value holds.
    result.showsDefaultRecordFolder = local.showsDefaultRecordFolder != baseline->showsDefaultRecordFolder
        ? local.showsDefaultRecordFolder
        : remote->showsDefaultRecordFolder;
    return result;
}

Configuration RecordFolderConfigurationBridge::adoptRemote(
    const Configuration& local, const Configuration& remote)
{
    Configuration result;
    result.version = 1;
    // Serves both as the names and as their order. For library B, A and local A, C the order given
    // is B, A, then C.
    const QStringList both = joined(remote.folders, local.folders);
    result.folders = LongSessionFolderLibrary::orderedFolderNames(both, both);
    for (const QString& name : joined({ QString() }, result.folders)) {
        // A local icon is used just where the library has none for that name.
        if (const auto icon = iconOf(remote, name))
            result.icons[name] = *icon;
        else if (const auto mine = iconOf(local, name))
            result.icons[name] = *mine;
    }
    result.showsDefaultRecordFolder = result.folders.isEmpty() || remote.showsDefaultRecordFolder;
    return result;
}

QCoro::Task<Result<void>> RecordFolderConfigurationBridge::apply(const Configuration& merged,
    const Configuration& replacing, const std::optional<QByteArray>& expectedOrderData)
{
    LifetimeGuard guard(this);
    // Both configurations are copied into the work, because the references may not outlast a pass
    // that is dropped while the worker still runs.
    auto work = [folders = FolderWork { m_location, &m_drive, &m_root, &m_files }, merged, replacing] {
        return folders(merged, replacing);
    };
    const Result<void> worked = co_await runBlocking(std::move(work));
    if (!guard)
        co_return Result<void> {};
    // The defaults are left alone when the folder work failed, so they do not name folders that
    // could not be made.
    if (!worked)
        co_return worked;
    if (m_loop.isStopped())
        co_return Result<void> {};
    // The account may have changed while the folder work ran, so it is checked once more before
    // the defaults are written.
    if (m_location.kind == LibraryLocation::Kind::iCloud) {
        auto check = [location = m_location, drive = &m_drive] { return checkAccountOf(location, *drive); };
        const Result<void> account = co_await runBlocking(std::move(check));
        if (!guard)
            co_return Result<void> {};
        if (!account)
            co_return account;
    }
    // No wait happens from here on, so comparing and writing the defaults is not interleaved with
    // other work on this thread.
    applyDefaults(merged, expectedOrderData);
    co_return Result<void> {};
}

void RecordFolderConfigurationBridge::applyDefaults(
    const Configuration& merged, const std::optional<QByteArray>& expectedOrderData)
{
    // Icons only: keywords, rules and purposes stay as they are.
    const std::optional<QByteArray> storedProfiles = storedData(m_defaults, kProfilesKey);
    LongSessionFolderLibrary::Profiles profiles
        = LongSessionFolderLibrary::decode(storedProfiles.value_or(QByteArray()));
    // Profiles of names missing from the merge are left in place, with the icon they had.
    for (const auto& [name, icon] : merged.icons) {
        const QString validated = LongSessionFolderLibrary::validatedIconName(icon);
        auto found = profiles.find(name);
        if (found != profiles.end())
            found->second.iconName = validated;
        else
            profiles.emplace(name, LongSessionFolderProfile { validated, {}, {}, std::nullopt });
    }
    const QByteArray encodedProfiles = LongSessionFolderLibrary::encode(profiles);
    if (storedProfiles != std::optional<QByteArray>(encodedProfiles))
        (void)m_defaults.set(kProfilesKey, encodedProfiles);

    // The user reordered during this pass: keep theirs and look again.
    if (storedData(m_defaults, kOrderKey) != expectedOrderData) {
        // The merge still becomes the baseline afterwards, so the next pass sees the new order as
        // a change made here. The settings below are written in either case.
        m_loop.requestAnotherPass();
    } else {
        JsonArray names;
        for (const QString& name : merged.folders)
            names.push_back(name);
        // An order that cannot be encoded leaves the stored one as it is.
        if (const auto order = encodedJson(JsonValue(std::move(names))); order && order != expectedOrderData)
            (void)m_defaults.set(kOrderKey, *order);
    }

    const std::optional<QVariant> shows = m_defaults.object(kShowsDefaultKey);
    // A missing value or one of another type is written too, even where reading it would have
    // given the same answer.
    if (!shows || shows->typeId() != QMetaType::Bool || shows->toBool() != merged.showsDefaultRecordFolder)
        (void)m_defaults.set(kShowsDefaultKey, merged.showsDefaultRecordFolder);

    // New sessions need a folder that is shown.
    if (!merged.showsDefaultRecordFolder && !merged.folders.isEmpty()) {
        const std::optional<QString> current = m_defaults.string(kRecordFolderKey);
        // A choice that is still among the folders is kept. With folders A, B and a stored C, new
        // sessions go to A.
        if (!current || current->isEmpty() || !merged.folders.contains(*current))
            (void)m_defaults.set(kRecordFolderKey, merged.folders.first());
    }

    // Posted after each applied merge, even when none of the values above had to be written.
    m_notifications.post(didApplyConfigurationNotification,
        { { QStringLiteral("object"), QVariant::fromValue<QObject*>(&m_defaults) } });
}

} // namespace velmora
