#pragma once

#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace velmora {

class JsonObject;
class JsonReader;

// The outbox's own failures; the code is the case's position.
enum class ShortRecordOutboxFailure { scopeChanged, invalidJournal, ambiguousRemote, unknownEntry };

QString errorDomain(ShortRecordOutboxFailure failure);
int errorCode(ShortRecordOutboxFailure failure);
QString errorMessage(ShortRecordOutboxFailure failure, AppLanguage language);

// One scope's durable journal: what the archive owes one records root as
// seen by one account. Stored as "journal.json" in the folder named by the
// scope's key; plain values, encoded in declaration order.
struct ShortRecordOutboxJournal {
    struct Scope {
        QString rootPath;
        std::optional<QByteArray> account; // cloud scopes only
        bool cloudEnabled = false;

        bool operator==(const Scope&) const = default;

        // SHA-256 of "<rootPath>\n<cloud|local>\n<account bytes>", 64 lower hex.
        QString key() const;
    };

    struct Entry {
        QString id;
        QString day; // yyyy-MM-dd
        QString time; // HH:mm:ss
        QString timeZoneIdentifier;
        QString languageRaw; // "zhCN", "zhTW", "en"
        QString text; // trimmed, never empty
        QString kind; // "processed", "aiStructured"
        qint64 revision = 1;
        qint64 localRevision = 0;

        bool operator==(const Entry&) const = default;
    };

    struct Receipt {
        QString document;
        std::map<QString, qint64> revisions;
        std::map<QString, ShortRecordArchive::OutboxLocator> locators;

        bool operator==(const Receipt&) const = default;
    };

    struct Submission {
        QUuid id;
        QString path;
        std::optional<QString> before; // none: the file did not exist
        Receipt receipt;

        bool operator==(const Submission&) const = default;
    };

    struct Day {
        std::optional<QString> path;
        std::optional<Receipt> receipt;
        std::optional<Submission> pending;

        bool operator==(const Day&) const = default;
    };

    static constexpr qint64 kSchema = 1;

    qint64 schema = kSchema;
    Scope scope;
    std::vector<Entry> entries; // in first-enqueued order
    std::map<QString, Day> days;

    bool operator==(const ShortRecordOutboxJournal&) const = default;

    const Entry* entry(const QString& id) const;
    Entry* entry(const QString& id);

    // Compact UTF-8 JSON, keys in declaration order, "/" escaped, absent
    // optionals left out.
    QByteArray encoded() const;
    // Strict on required keys and types; unknown keys ignored. Does not
    // check the schema or duplicate ids: load() does.
    static std::expected<ShortRecordOutboxJournal, Error> decode(const QByteArray& json);
};

} // namespace velmora
