#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace velmora {

// What the catalog knows about one requested model name.
enum class OllamaModelAvailability { installed, missing, unknown };

// The installed models as the daemon last listed them, and the questions
// the settings window asks about names and sizes. A plain value; the
// catalog publishes it.
struct OllamaModelListing {
    QStringList modelNames; // trimmed, in the daemon's order
    QMap<QString, qint64> modelSizesBytes;
    bool lastFetchFailed = false;
    bool hasCompletedFetch = false;
    // Why the most recent refresh failed, so that an empty list can say it;
    // none after a successful one.
    struct FetchFailure {
        enum class Kind {
            refusedAddress, // the endpoint is not on this machine: nothing was asked
            unreachable, // no answer: nothing listens there, or it did not answer in time
            notOllamaStatus, // an answer outside 2xx (a server that has no "api/tags")
            notOllamaBody, // a 2xx answer that is not Ollama's model list
        };
        Kind kind = Kind::unreachable;
        QString address; // the listing's address that was asked
        int status = 0; // the answer's HTTP status

        bool operator==(const FetchFailure&) const = default;
    };
    std::optional<FetchFailure> lastFetchFailure;

    bool operator==(const OllamaModelListing&) const = default;

    // The answer of "api/tags": names trimmed (blank ones skipped), sizes
    // above zero kept, a ":latest" size also under the bare name. Fails when
    // "models" is missing or a model has no string "name".
    struct Parsed {
        QStringList names;
        QMap<QString, qint64> sizes;
    };
    static std::expected<Parsed, QString> parseTags(const QByteArray& body);

    OllamaModelAvailability availability(const QString& requested) const;
    std::optional<QString> installedName(const QString& requested) const;
    QStringList matchedInstalledNames(const QString& requested) const;
    QStringList otherInstalledModels(const QStringList& excluding) const;
    QStringList sortedBySizeAscending(const QStringList& names) const;
    std::optional<qint64> sizeBytes(const QString& name) const;
    std::optional<QString> sizeLabel(const QString& name) const;

    // The one rule by which model names are compared: case-insensitive, a
    // missing tag reads as ":latest", and the installed name may extend the
    // requested one with "-" or ":" and a suffix (not the reverse).
    static bool modelNamesMatch(const QString& installed, const QString& requested);
    // Decimal units with a full stop: "999 B", "1000 KB", "1.1 GB", "10 GB".
    static QString formatByteCount(qint64 bytes);
    static QStringList filterOtherInstalledModels(
        const QStringList& installedNames, const QStringList& excluding);
    static const QMap<QString, qint64>& knownApproximateSizeBytes();
};

} // namespace velmora
