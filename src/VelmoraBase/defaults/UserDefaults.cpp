/*
 * Keeps preferences in memory as two layers, the stored values and the registered defaults behind
 * them, and writes the stored layer to a JSON file on each change. Getters look up the visible
 * value and convert it; set() and remove() change memory, note the change for a later signal, and
 * save. Two locks divide the work: m_fileMutex covers a whole change together with its save,
 * m_mutex just the values in memory. Where both are held, m_fileMutex is taken first; keep that
 * order, or two threads can block each other.
 */
#include "VelmoraBase/defaults/UserDefaults.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/defaults/UserDefaultsCodec.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

QString errorDomain(UserDefaultsError)
{
    return QStringLiteral("Velmora.UserDefaults");
}

int errorCode(UserDefaultsError error)
{
    return static_cast<int>(error);
}

QString errorMessage(UserDefaultsError error, AppLanguage language)
{
    switch (error) {
    case UserDefaultsError::unsupportedValue:
        return localizedLiteral(language, "无法保存这种类型的设置值。", "無法儲存這種類型的設定值。",
            "This kind of value cannot be saved in the preferences.");
    case UserDefaultsError::writeFailed:
        return localizedLiteral(language, "无法写入偏好设置文件，本次更改只在应用运行期间有效。",
            "無法寫入偏好設定檔案，本次變更只在應用程式執行期間有效。",
            "The preferences file could not be written; the change lasts "
            "only until the app quits.");
    }
    return {};
}

namespace {

// Accepts whole decimal numbers with blanks around them; "12.5" gives nothing here and is left to
// doubleFromText().
std::optional<qint64> integerFromText(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok)
        return v;
    return std::nullopt;
}

std::optional<double> doubleFromText(const QString& text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (ok)
        return d;
    return std::nullopt;
}

// Cuts towards zero and clamps to the range of qint64, since casting a double that does not fit is
// undefined in C++. So 2.9 gives 2, -2.9 gives -2, 1e19 the largest qint64, and NaN 0.
qint64 truncatedInteger(double d)
{
    if (std::isnan(d))
        return 0;
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (d >= kLimit)
        return std::numeric_limits<qint64>::max();
    // -2^63 itself is a valid qint64, so this end uses a strict comparison, unlike the upper one.
    if (d < -kLimit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(d));
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates each missing folder of `path` with mode 0700; existing folders are
// left as they are.
bool ensureFolder(const QString& path)
{
    QStringList missing;
    QString current = QDir::cleanPath(path);
    // Climbs until a folder exists, putting each missing one in front, so the list runs from the
    // outermost to the innermost. For /a/b/c with just /a present it holds /a/b, then /a/b/c, the
    // order mkdir needs.
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        // The parent of the root is the root itself; without this stop the loop could run on
        // there.
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& folder : missing) {
        // EEXIST means the folder appeared after the check above, for instance made by another
        // process, and counts as success.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace

UserDefaults::UserDefaults(QString filePath, const Clock& clock)
    : m_filePath(std::move(filePath)), m_clock(clock)
{
    // Change signals are meant for the interface, which lives on the main thread.
    if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());

    // No lock is taken for the members set below, as no other thread can know the object yet.
    Loaded loaded = readFile();
    // Content that does not decode is moved away, and the object starts empty. A file that could
    // not be read stays where it is, and the flag makes persistLocked() refuse to write over it. A
    // missing file takes the last branch with empty values.
    if (loaded.outcome == LoadOutcome::bad)
        setAsideBadFile();
    else if (loaded.outcome == LoadOutcome::unreadable)
        m_fileUnreadable = true;
    else {
        m_stored = std::move(loaded.file.values);
        m_kept = std::move(loaded.file.kept);
    }
}

UserDefaults::~UserDefaults() = default;

// The static initialiser runs once even when several threads call this at the same time. Any older
// file must be moved before the constructor runs, because that is where the file is read.
UserDefaults& UserDefaults::standard()
{
    // Never destroyed: services may still read preferences while the process
    // tears down.
    static UserDefaults* const instance = [] {
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Velmora/defaults.json");
        // Earlier builds kept the file one folder deeper, under the
        // organisation and the application folder.
        const QString legacy = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
            + QStringLiteral("/defaults.json");
        // If both locations come out as the same path, there is nothing to move.
        if (QDir::cleanPath(legacy) != QDir::cleanPath(path))
            adoptLegacyFile(legacy, path);
        return new UserDefaults(path, Clock::system());
    }();
    return *instance;
}

// Returns true when the file was moved. No file at the old place also gives false, but without a
// log entry.
bool UserDefaults::adoptLegacyFile(const QString& legacyPath, const QString& path)
{
    const QByteArray from = QFile::encodeName(legacyPath);
    struct stat st { };
    // lstat does not follow links, so a symbolic link at the old place counts as present even when
    // its target is gone.
    if (::lstat(from.constData(), &st) != 0)
        return false;
    // The rename cannot create folders, so the target folder has to exist first.
    if (!ensureFolder(QFileInfo(path).absolutePath())) {
        TROVLOG_WARNING(Trovlog::general, "UserDefaults: could not create the folder for %@: %{public}@",
            path, errnoText(errno));
        return false;
    }
    // Never replace a file already at the new place.
    if (const auto moved = AtomicRename::renameNoReplace(legacyPath, path); !moved) {
        if (moved.error().isFileExists()) {
            TROVLOG_WARNING(Trovlog::general, "UserDefaults: %@ already exists; left the older file %@ alone",
                path, legacyPath);
        } else {
            TROVLOG_WARNING(Trovlog::general, "UserDefaults: could not move %@ to %@: %{public}@", legacyPath,
                path, moved.error().logDescription());
        }
        return false;
    }
    // The old folder is gone only when nothing else is in it.
    ::rmdir(QFile::encodeName(QFileInfo(legacyPath).absolutePath()).constData());
    TROVLOG_INFO(Trovlog::general, "UserDefaults: moved the preferences from %@ to %@", legacyPath, path);
    return true;
}

// Returns a copy made under the lock: the stored value, else the registered default, else nothing.
// The typed getters below go through here, so they share this order.
std::optional<QVariant> UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return visibleLocked(key);
}

// Reads numbers as true unless they are 0 or NaN, and text as a word first, then as a number: "
// YES " and "0.5" are true, "0" and "abc" are false. A missing key or another type is false.
bool UserDefaults::boolValue(const QString& key) const
{
    const auto value = object(key);
    if (!value)
        return false;
    switch (value->typeId()) {
    case QMetaType::Bool:
        return value->toBool();
    case QMetaType::LongLong:
        return value->toLongLong() != 0;
    case QMetaType::Double: {
        const double d = value->toDouble();
        return !std::isnan(d) && d != 0;
    }
    case QMetaType::QString: {
        const QString text = value->toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
            return false;
        // "0.5" is not a whole number, so it falls through to the double below; "2" is settled
        // here.
        if (const auto i = integerFromText(text))
            return *i != 0;
        if (const auto d = doubleFromText(text))
            return !std::isnan(*d) && *d != 0;
        return false;
    }
    default:
        return false;
    }
}

qint64 UserDefaults::integer(const QString& key) const
{
    const auto value = object(key);
    if (!value)
        return 0;
    switch (value->typeId()) {
    case QMetaType::Bool:
        return value->toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return value->toLongLong();
    case QMetaType::Double:
        return truncatedInteger(value->toDouble());
    case QMetaType::QString: {
        const QString text = value->toString();
        // Whole numbers are tried first because a double cannot hold all of them:
        // "9007199254740993" would come back as 9007199254740992. Text such as "3.7" takes the
        // second way and gives 3.
        if (const auto i = integerFromText(text))
            return *i;
        if (const auto d = doubleFromText(text))
            return truncatedInteger(*d);
        return 0;
    }
    default:
        return 0;
    }
}

double UserDefaults::doubleValue(const QString& key) const
{
    const auto value = object(key);
    if (!value)
        return 0;
    switch (value->typeId()) {
    case QMetaType::Bool:
        return value->toBool() ? 1 : 0;
    case QMetaType::LongLong:
        // Beyond 2^53 in size the nearest double may differ from the stored integer.
        return double(value->toLongLong());
    case QMetaType::Double:
        return value->toDouble();
    case QMetaType::QString:
        return doubleFromText(value->toString()).value_or(0);
    default:
        return 0;
    }
}

// Numbers and booleans are turned into text; for dates, bytes, lists and maps there is none, just
// as for a missing key.
std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto value = object(key);
    if (!value)
        return std::nullopt;
    switch (value->typeId()) {
    case QMetaType::QString:
        return value->toString();
    case QMetaType::LongLong:
        return QString::number(value->toLongLong());
    case QMetaType::Double:
        // Uses the fewest digits that read back as the same double, so 0.1 gives "0.1".
        return QString::number(value->toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return value->toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return std::nullopt;
    }
}

// This getter and the three after it convert nothing: a value of another type reads as if the key
// were unset.
std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value->toByteArray();
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return value->toList();
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value->toDateTime();
}

// Changes memory first, then saves. When saving fails, the new value stays in force and its signal
// is still sent, and the caller gets writeFailed.
Result<void> UserDefaults::set(const QString& key, const QVariant& value)
{
    // An invalid QVariant means "no value", so the key is removed and its registered default shows
    // again.
    if (!value.isValid())
        return remove(key);
    // Checked before either lock is taken, so a refused value leaves memory and file untouched.
    const auto stored = UserDefaultsCodec::normalized(value);
    if (!stored) {
        TROVLOG_WARNING(Trovlog::general, "UserDefaults: refused value of type %{public}s for key %{public}@",
            value.typeName() ? value.typeName() : "invalid", key);
        return std::unexpected(Error(UserDefaultsError::unsupportedValue));
    }

    // Held until the save is done, so that two changes from different threads reach the disk in
    // the order they were made in memory.
    std::lock_guard fileLock(m_fileMutex);
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_stored.constFind(key);
        // Setting the same value again costs no write, unless the last save failed: then
        // m_fileBehind lets the call through as another attempt.
        if (it != m_stored.cend() && UserDefaultsCodec::sameValue(it.value(), *stored) && !m_fileBehind)
            return {};
        const auto before = visibleLocked(key);
        m_stored.insert(key, *stored);
        // The new value replaces one this version could not read.
        m_kept.values.remove(key);
        // A first value equal to the registered default is stored and saved, but what readers see
        // stays the same, so no signal is noted.
        if (!UserDefaultsCodec::sameValue(before, stored))
            noteChangeLocked(key, before);
    }
    return persistLocked();
}

// Takes away the stored value, not the registered default, which may become visible again.
// Removing a key that is not there does nothing unless an earlier save is still owed.
Result<void> UserDefaults::remove(const QString& key)
{
    std::lock_guard fileLock(m_fileMutex);
    {
        std::lock_guard lock(m_mutex);
        // A key whose value could not be decoded lives in m_kept alone; it must count here, or it
        // could not be removed from the file.
        if (!m_stored.contains(key) && !m_kept.values.contains(key) && !m_fileBehind)
            return {};
        const auto before = visibleLocked(key);
        m_stored.remove(key);
        m_kept.values.remove(key);
        // If the stored value equalled the registered default, readers notice no difference and
        // nothing is noted.
        if (!UserDefaultsCodec::sameValue(before, visibleLocked(key)))
            noteChangeLocked(key, before);
    }
    return persistLocked();
}

Result<void> UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    // All values are checked into a separate map first, so one unsupported value rejects the whole
    // call and none of the defaults is registered.
    QVariantMap normalizedDefaults;
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        auto value = UserDefaultsCodec::normalized(it.value());
        if (!value) {
            TROVLOG_WARNING(
                Trovlog::general, "UserDefaults: refused registered default for key %{public}@", it.key());
            return std::unexpected(Error(UserDefaultsError::unsupportedValue));
        }
        normalizedDefaults.insert(it.key(), std::move(*value));
    }

    // Registered defaults are not written to the file, so m_fileMutex is not needed.
    std::lock_guard lock(m_mutex);
    for (auto it = normalizedDefaults.cbegin(); it != normalizedDefaults.cend(); ++it) {
        const auto before = visibleLocked(it.key());
        m_registered.insert(it.key(), it.value());
        // A stored value hides the default, in which case the visible value does not change.
        if (!UserDefaultsCodec::sameValue(before, visibleLocked(it.key())))
            noteChangeLocked(it.key(), before);
    }
    return {};
}

// Brings memory in line with the file and notes a change for each key whose visible value differs.
// Once the file has been read, or found missing, its content wins: values in memory that were not
// saved are dropped.
void UserDefaults::reload()
{
    std::lock_guard fileLock(m_fileMutex);
    Loaded loaded = readFile();
    if (loaded.outcome == LoadOutcome::unreadable)
        return; // memory stays as it is; the file may be readable next time
    // Must be cleared before persistLocked() below, which refuses to write while it is set.
    m_fileUnreadable = false;
    if (loaded.outcome == LoadOutcome::bad) {
        setAsideBadFile();
        // Memory still holds the last good state; put it back on disk.
        (void)persistLocked();
        return;
    }

    m_fileBehind = false;
    std::lock_guard lock(m_mutex);
    // A visible value can change just for keys stored before or stored now, so the union of both
    // is compared.
    std::set<QString> keys;
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it)
        keys.insert(it.key());
    for (auto it = loaded.file.values.cbegin(); it != loaded.file.values.cend(); ++it)
        keys.insert(it.key());
    // The old map is kept because visibleLocked() sees the new one from here on. The loop below
    // repeats the same lookup, stored before registered, on the old map.
    const QVariantMap previous = std::exchange(m_stored, std::move(loaded.file.values));
    m_kept = std::move(loaded.file.kept);
    for (const QString& key : keys) {
        std::optional<QVariant> before;
        if (const auto it = previous.constFind(key); it != previous.cend())
            before = it.value();
        else if (const auto reg = m_registered.constFind(key); reg != m_registered.cend())
            before = reg.value();
        if (!UserDefaultsCodec::sameValue(before, visibleLocked(key)))
            noteChangeLocked(key, before);
    }
}

// Hands out the path of the last file set aside, once; further calls give nothing until another
// file is set aside.
std::optional<QString> UserDefaults::takeSetAsideFile()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_setAsideFile, std::nullopt);
}

// Reads and decodes without touching the members; the caller decides what each outcome means for
// memory and file.
UserDefaults::Loaded UserDefaults::readFile() const
{
    // Having no file yet is normal, so it is kept apart from a failed open and is not logged.
    if (!QFileInfo::exists(m_filePath))
        return { LoadOutcome::missing, {} };
    QFile file(m_filePath);
    // An open or read error says nothing about the content, which may be
    // fine the next time; only content that does not decode is set aside.
    if (!file.open(QIODevice::ReadOnly)) {
        TROVLOG_WARNING(Trovlog::general,
            "UserDefaults: cannot open %@: %{public}@; running on defaults and leaving the file alone",
            m_filePath, file.errorString());
        return { LoadOutcome::unreadable, {} };
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even after an error. Without this check a partial read could
    // fail to decode and pass for bad content.
    if (file.error() != QFileDevice::NoError) {
        TROVLOG_WARNING(Trovlog::general,
            "UserDefaults: cannot read %@: %{public}@; running on defaults and leaving the file alone",
            m_filePath, file.errorString());
        return { LoadOutcome::unreadable, {} };
    }
    auto decoded = UserDefaultsCodec::decodeFile(bytes);
    if (!decoded) {
        TROVLOG_WARNING(Trovlog::general, "UserDefaults: %@ is not a valid preferences file", m_filePath);
        return { LoadOutcome::bad, {} };
    }
    // A newer file version is no error: the file still loads.
    if (decoded->kept.version > UserDefaultsCodec::kFileVersion)
        TROVLOG_INFO(Trovlog::general,
            "UserDefaults: %@ was written by a newer version (%lld); reading what this one knows", m_filePath,
            static_cast<long long>(decoded->kept.version));
    for (auto it = decoded->kept.values.constBegin(); it != decoded->kept.values.constEnd(); ++it)
        TROVLOG_WARNING(Trovlog::general,
            "UserDefaults: the value of %{public}@ does not decode; it stays in the file and reads as unset",
            it.key());
    return { LoadOutcome::loaded, std::move(*decoded) };
}

// Renames the file instead of deleting it, so its content stays available. A later call overwrites
// a path that nobody has taken yet.
void UserDefaults::setAsideBadFile()
{
    const QString stamp = m_clock.wallNow().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    const QString base = m_filePath + QStringLiteral(".corrupt-") + stamp;
    QString target = base;
    // The stamp goes down to milliseconds; if the name exists all the same, "-2", "-3" and so on
    // are added until one is free.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(m_filePath, target)) {
        {
            std::lock_guard lock(m_mutex);
            m_setAsideFile = target;
        }
        TROVLOG_WARNING(
            Trovlog::general, "UserDefaults: kept the unreadable file as %@ and started empty", target);
    } else {
        TROVLOG_WARNING(Trovlog::general,
            "UserDefaults: could not move the unreadable file %@ aside; the next save replaces it",
            m_filePath);
    }
}

// Saves the current state. The caller holds m_fileMutex but not m_mutex, which is taken here for a
// moment.
Result<void> UserDefaults::persistLocked()
{
    if (m_fileUnreadable) {
        TROVLOG_WARNING(Trovlog::general,
            "UserDefaults: not saving over %@, which could not be read; the change lasts for this session",
            m_filePath);
        // Memory now holds more than the file, so the next set() or remove() tries again even if
        // it changes nothing.
        m_fileBehind = true;
        return std::unexpected(Error(UserDefaultsError::writeFailed));
    }
    // The values are copied under the lock and encoded and written after it, so readers need not
    // wait for the disk.
    QVariantMap snapshot;
    UserDefaultsCodec::KeptContent kept;
    {
        std::lock_guard lock(m_mutex);
        snapshot = m_stored;
        kept = m_kept;
    }
    auto written = writeFileAtomically(UserDefaultsCodec::encodeFile(snapshot, kept));
    // A successful save writes the full state, so it also makes up for failed ones before it.
    m_fileBehind = !written.has_value();
    return written;
}

Result<void> UserDefaults::writeFileAtomically(const QByteArray& bytes)
{
    const QFileInfo info(m_filePath);
    if (!ensureFolder(info.absolutePath())) {
        TROVLOG_WARNING(Trovlog::general, "UserDefaults: could not save %@ (create folder): %{public}@",
            m_filePath, errnoText(errno));
        return std::unexpected(Error(UserDefaultsError::writeFailed));
    }
    if (auto written = AtomicFile::replace(m_filePath, bytes); !written) {
        TROVLOG_WARNING(
            Trovlog::general, "UserDefaults: could not save: %{public}@", written.error().logDescription());
        return std::unexpected(Error(UserDefaultsError::writeFailed));
    }
    return {};
}

// Expects m_mutex to be held. A stored value comes before a registered default, whatever their
// types.
std::optional<QVariant> UserDefaults::visibleLocked(const QString& key) const
{
    if (const auto it = m_stored.constFind(key); it != m_stored.cend())
        return it.value();
    if (const auto it = m_registered.constFind(key); it != m_registered.cend())
        return it.value();
    return std::nullopt;
}

// Expects m_mutex to be held and `before` to be read ahead of the change. A burst of changes
// queues one delivery, not one for each.
void UserDefaults::noteChangeLocked(const QString& key, const std::optional<QVariant>& before)
{
    // Keep the value from before the burst; later changes of the same key
    // only matter through the value seen at delivery.
    m_pendingBefore.try_emplace(key, before);
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    // The queued call runs later in the event loop of this object's thread, so the signals are not
    // sent from inside set() and not while a lock is held.
    QMetaObject::invokeMethod(
        this, [this] { deliverChanges(); }, Qt::QueuedConnection);
}

void UserDefaults::deliverChanges()
{
    std::vector<QString> changedKeys;
    {
        std::lock_guard lock(m_mutex);
        // Cleared under the lock, together with the pending values, so a change made after this
        // block queues a new delivery and is not lost.
        m_deliveryScheduled = false;
        for (const auto& [key, before] : m_pendingBefore) {
            // Compares with the value from before the burst: a key that went from 1 to 2 and back
            // to 1 sends nothing.
            if (!UserDefaultsCodec::sameValue(before, visibleLocked(key)))
                changedKeys.push_back(key);
        }
        m_pendingBefore.clear();
    }
    // Signals are sent after the lock is released, so a slot may read or set preferences. Each
    // changed key is announced first, then changed() once for the whole burst.
    for (const QString& key : changedKeys)
        Q_EMIT valueChanged(key);
    if (!changedKeys.empty())
        Q_EMIT changed();
}

} // namespace velmora
