#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/defaults/UserDefaultsCodec.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <mutex>
#include <optional>

namespace velmora {

class Clock;

enum class UserDefaultsError {
    // The value's type cannot be stored (see UserDefaultsCodec.h).
    unsupportedValue = 1,
    // The file could not be written; the value is kept for this session.
    writeFailed = 2,
};

QString errorDomain(UserDefaultsError error);
int errorCode(UserDefaultsError error);
QString errorMessage(UserDefaultsError error, AppLanguage language);

// The preferences: a typed key-value store over one JSON file, with a layer
// of registered defaults that reads fall back to when a key is not stored.
//
// Values are bool, qint64, double, QString, QByteArray, QDateTime and lists
// and maps of those; other integer types, float, QStringList and QVariantHash
// are converted on the way in, dates are kept as UTC instants with
// millisecond precision. A read returns exactly what was set, in this and
// later processes.
//
// Typed reads convert the way callers expect:
//   boolValue   bool as is; a number is true when not zero (NaN is false);
//               a string "true"/"yes" (any case) is true, "false"/"no" false,
//               other text is true when it reads as a non-zero number;
//               anything else or an absent key: false.
//   integer     integer as is; a double is truncated toward zero and clamped
//               to the qint64 range (NaN is 0); bool is 0 or 1; a string that
//               reads as an integer, else as a number (truncated); else 0.
//   doubleValue double as is; integer and bool converted; a string that reads
//               as a number; else 0.
//   string      a string as is; an integer in decimal; a double in its
//               shortest exact text; bool as "1" or "0"; else nothing.
//   data, array, dictionary, date
//               only a value of exactly that type; else nothing.
// object() tells an absent key (nothing) from an empty one (an empty string,
// list or blob).
//
// Writes: set() and remove() update memory, then write the whole file
// atomically (sibling temporary file, fsync, rename over, fsync the folder)
// before they return. The file is 0600; folders it creates are 0700.
// Registered defaults are never written. A value that does not decode, and
// whatever a newer version's file holds besides the values this version
// reads, is kept and written back unchanged with every save; such a key
// reads as unset until it is set or removed here. A file that is not a
// preferences file at all is renamed to "<name>.corrupt-<UTC timestamp>" and
// the store starts empty. A file that cannot be opened or read is left as it is: the store
// runs on the registered defaults in memory and writes nothing over the file
// (writes report writeFailed) until reload() reads it or finds it gone.
//
// Every member is safe to call from any thread. The object lives on the main
// thread (the constructor moves it there) and emits its signals there:
// changes are gathered until the main event loop next runs, then valueChanged
// is emitted once per key whose visible value (stored, else registered)
// differs from before the burst, in key order, followed by one changed().
class UserDefaults final : public QObject {
    Q_OBJECT

public:
    // `filePath` need not exist yet; it is read now, synchronously.
    explicit UserDefaults(QString filePath, const Clock& clock);
    ~UserDefaults() override;

    // The application's preferences in "~/.config/Velmora/defaults.json"
    // (under the XDG config folder). Created on first use (after the
    // application object exists) and kept until the process ends, so late
    // readers during shutdown still work.
    static UserDefaults& standard();

    // Moves a preferences file left at `legacyPath` by earlier builds to
    // `path`, atomically and only when nothing is at `path` yet; an existing
    // file there is never replaced. Returns whether the file was moved.
    static bool adoptLegacyFile(const QString& legacyPath, const QString& path);

    const QString& filePath() const { return m_filePath; }

    // The visible value: stored, else registered, else nothing.
    std::optional<QVariant> object(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;

    // Stores `value`; an invalid QVariant removes the key instead. Setting
    // the value that is already stored writes nothing.
    Result<void> set(const QString& key, const QVariant& value);
    // Forgets the stored value, so the registered default shows again.
    Result<void> remove(const QString& key);

    // Adds fallback values, replacing earlier registrations of the same keys.
    // Kept in memory only. Refused as a whole when any value is unsupported.
    Result<void> registerDefaults(const QVariantMap& defaults);

    // Reads the file again after an outside edit. A missing file means no
    // stored values; a corrupt one is set aside and rewritten from memory; an
    // unreadable one changes nothing.
    void reload();

    // Where a file that was not a preferences file was moved when this store
    // opened or last reloaded it; answered once, so the person is told once.
    std::optional<QString> takeSetAsideFile();

Q_SIGNALS:
    void valueChanged(const QString& key);
    void changed();

private:
    enum class LoadOutcome { loaded, missing, bad, unreadable };
    struct Loaded {
        LoadOutcome outcome;
        UserDefaultsCodec::DecodedFile file;
    };

    Loaded readFile() const;
    void setAsideBadFile();
    // The single place that puts bytes on disk.
    Result<void> writeFileAtomically(const QByteArray& bytes);
    // Writes the current stored values; the caller holds m_fileMutex.
    Result<void> persistLocked();

    std::optional<QVariant> visibleLocked(const QString& key) const;
    void noteChangeLocked(const QString& key, const std::optional<QVariant>& before);
    void deliverChanges();

    const QString m_filePath;
    const Clock& m_clock;

    // Held across every change of stored values and the file write that
    // follows it, so the file always ends with the newest state. Taken before
    // m_mutex, never after.
    std::mutex m_fileMutex;
    // The last write failed, so the file lacks some of memory; guarded by
    // m_fileMutex.
    bool m_fileBehind = false;
    // The file exists but could not be read, so writing would replace
    // settings this store never saw; guarded by m_fileMutex.
    bool m_fileUnreadable = false;
    // Guards the values below; never held during file work, so reads do not
    // wait for a disk.
    mutable std::mutex m_mutex;
    QVariantMap m_stored;
    // What the file holds that this version does not read.
    UserDefaultsCodec::KeptContent m_kept;
    QVariantMap m_registered;
    std::optional<QString> m_setAsideFile;
    // Visible value of each changed key before the current burst began.
    std::map<QString, std::optional<QVariant>> m_pendingBefore;
    bool m_deliveryScheduled = false;
};

} // namespace velmora
