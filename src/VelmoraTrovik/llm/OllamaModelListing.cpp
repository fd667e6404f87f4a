/*
 * Answers which models an Ollama daemon has installed and how large they are, from the daemon's
 * own list. parseTags turns its JSON into names and sizes; the const members then answer from the
 * stored lists. Questions about installed names go through modelNamesMatch, while sizes are looked
 * up by exact, case-sensitive key first and fall back to a built-in table of rough values.
 */
#include "VelmoraTrovik/llm/OllamaModelListing.h"

#include "VelmoraBase/compare/Collator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace velmora {

namespace {

const QString kLatest = QStringLiteral(":latest");

// Takes the name itself if the table has it, else a key that the name begins with, so
// "qwen3:4b-q8" yields "qwen3:4b". The reverse does not hold: a bare "qwen3" yields nothing. Case
// counts.
std::optional<QString> approximateKey(const QString& name)
{
    const auto& table = OllamaModelListing::knownApproximateSizeBytes();
    if (table.contains(name))
        return name;
    // No key in the table is a prefix of another, so the order of this walk does not matter. If
    // such a pair were added, the shorter key, which sorts first, would win here.
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (name.startsWith(it.key()))
            return it.key();
    }
    return std::nullopt;
}

} // namespace

// One malformed entry fails the whole answer instead of shortening the list. A repeated name stays
// repeated in names, while its last positive size wins in sizes.
std::expected<OllamaModelListing::Parsed, QString> OllamaModelListing::parseTags(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(QStringLiteral("not a JSON object"));
    const QJsonValue models = document.object().value(QStringLiteral("models"));
    if (!models.isArray())
        return std::unexpected(QStringLiteral("no models array"));
    Parsed parsed;
    for (const QJsonValue& entry : models.toArray()) {
        const QJsonValue nameValue = entry.toObject().value(QStringLiteral("name"));
        if (!entry.isObject() || !nameValue.isString())
            return std::unexpected(QStringLiteral("model without a name"));
        const QJsonValue sizeValue = entry.toObject().value(QStringLiteral("size"));
        std::optional<qint64> size;
        if (sizeValue.isDouble()) {
            // JSON numbers arrive as doubles. The limit 9.2e18 lies just under 2^63 (about
            // 9.223e18), so the cast stays in range. Negative whole numbers pass here and are
            // dropped further down.
            const double raw = sizeValue.toDouble();
            // A fraction or a value beyond 64 bits is no byte count.
            if (raw != std::floor(raw) || std::abs(raw) > 9.2e18)
                return std::unexpected(QStringLiteral("size is not an integer"));
            size = static_cast<qint64>(raw);
        } else if (!sizeValue.isUndefined() && !sizeValue.isNull()) {
            return std::unexpected(QStringLiteral("size is not a number"));
        }
        const QString name = nameValue.toString().trimmed();
        if (name.isEmpty())
            continue;
        parsed.names << name;
        if (size && *size > 0) {
            parsed.sizes.insert(name, *size);
            // "llama3:latest" is stored under "llama3" as well. The length test keeps a model
            // named just ":latest" from adding an empty key.
            if (name.endsWith(kLatest) && name.size() > kLatest.size())
                parsed.sizes.insert(name.chopped(kLatest.size()), *size);
        }
    }
    return parsed;
}

// Requested "qwen3" matches "qwen3:4b" and "qwen3-coder:30b" but not "qwen3.5:4b", as the next
// character must be "-" or ":". Blank names match nothing.
bool OllamaModelListing::modelNamesMatch(const QString& installed, const QString& requested)
{
    const QString a = installed.trimmed().toLower();
    const QString b = requested.trimmed().toLower();
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a == b || a == b + kLatest || b == a + kLatest || a.startsWith(b + QLatin1Char('-'))
        || a.startsWith(b + QLatin1Char(':'));
}

// Returns the installed spelling. The first match wins, so the daemon's order decides when several
// models fit.
std::optional<QString> OllamaModelListing::installedName(const QString& requested) const
{
    const QString wanted = requested.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    for (const QString& name : modelNames) {
        if (modelNamesMatch(name, wanted))
            return name;
    }
    return std::nullopt;
}

QStringList OllamaModelListing::matchedInstalledNames(const QString& requested) const
{
    const QString wanted = requested.trimmed();
    QStringList matched;
    if (wanted.isEmpty())
        return matched;
    for (const QString& name : modelNames) {
        if (modelNamesMatch(name, wanted))
            matched << name;
    }
    std::sort(matched.begin(), matched.end());
    return matched;
}

// A listed name counts as installed even after a failed refresh. Absence means missing only if a
// fetch has completed and the last one did not fail.
OllamaModelAvailability OllamaModelListing::availability(const QString& requested) const
{
    if (installedName(requested))
        return OllamaModelAvailability::installed;
    if (!hasCompletedFetch || lastFetchFailed)
        return OllamaModelAvailability::unknown;
    return OllamaModelAvailability::missing;
}

// Does not tell whether the size was listed or estimated; sizeLabel marks that. Nor does it try
// modelNamesMatch, so "QWEN3:4B" gets no size from an installed "qwen3:4b".
std::optional<qint64> OllamaModelListing::sizeBytes(const QString& name) const
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const QString& key : { trimmed, trimmed + kLatest }) {
        if (const qint64 size = modelSizesBytes.value(key, 0); size > 0)
            return size;
    }
    if (const std::optional<QString> key = approximateKey(trimmed))
        return knownApproximateSizeBytes().value(*key);
    return std::nullopt;
}

std::optional<QString> OllamaModelListing::sizeLabel(const QString& name) const
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const QString& key : { trimmed, trimmed + kLatest }) {
        if (modelSizesBytes.contains(key))
            return formatByteCount(modelSizesBytes.value(key));
    }
    // The looser match comes after the direct keys, so a model's own size beats that of a longer
    // name it also matches.
    if (const std::optional<QString> installed = installedName(trimmed);
        installed && modelSizesBytes.contains(*installed))
        return formatByteCount(modelSizesBytes.value(*installed));
    // The tilde marks an estimate: "qwen3:4b" with no listed size reads "~2.5 GB".
    if (const std::optional<QString> key = approximateKey(trimmed))
        return QLatin1Char('~') + formatByteCount(knownApproximateSizeBytes().value(*key));
    return std::nullopt;
}

QStringList OllamaModelListing::sortedBySizeAscending(const QStringList& names) const
{
    QStringList sorted = names;
    const auto key = [this](const QString& name) {
        // A model without a size gets the largest value and so sorts last; several of them are
        // ordered by name.
        return sizeBytes(name).value_or(std::numeric_limits<qint64>::max());
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) {
        const qint64 ka = key(a);
        const qint64 kb = key(b);
        if (ka != kb)
            return ka < kb;
        return localizedStandardCompare(a, b, QStringLiteral("en_US")) < 0;
    });
    return sorted;
}

// An excluded name is the requested side of the match, so excluding "qwen3" also drops "qwen3:4b"
// and "qwen3-coder:30b". Duplicates are found without regard to case, and the first spelling
// stays.
QStringList OllamaModelListing::filterOtherInstalledModels(
    const QStringList& installedNames, const QStringList& excluding)
{
    QStringList kept;
    std::set<QString> seen;
    for (const QString& raw : installedNames) {
        const QString name = raw.trimmed();
        if (name.isEmpty())
            continue;
        if (std::any_of(excluding.cbegin(), excluding.cend(),
                [&](const QString& excluded) { return modelNamesMatch(name, excluded); }))
            continue;
        if (!seen.insert(name.toLower()).second)
            continue;
        kept << name;
    }
    return kept;
}

QStringList OllamaModelListing::otherInstalledModels(const QStringList& excluding) const
{
    return sortedBySizeAscending(filterOtherInstalledModels(modelNames, excluding));
}

QString OllamaModelListing::formatByteCount(qint64 bytes)
{
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" B");
    const double n = static_cast<double>(bytes);
    if (bytes < 1000000)
        return QString::asprintf("%.0f KB", n / 1e3);
    if (bytes < 1000000000)
        return QString::asprintf("%.0f MB", n / 1e6);
    const double gb = n / 1e9;
    if (gb >= 10)
        return QString::asprintf("%.0f GB", gb);
    // Rounding can reach ten here: 9.96 prints as "10.0 GB", which the replacement turns into "10
    // GB".
    return QString::asprintf("%.1f GB", gb).replace(QStringLiteral(".0 GB"), QStringLiteral(" GB"));
}

// Built on the first call and shared afterwards, so the returned reference stays valid. Keys are
// lower case and carry a tag, because approximateKey compares them as they stand.
const QMap<QString, qint64>& OllamaModelListing::knownApproximateSizeBytes()
{
    static const QMap<QString, qint64> table {
        { QStringLiteral("qwen3:0.6b"), 500'000'000 },
        { QStringLiteral("gemma4:e2b"), 950'000'000 },
        { QStringLiteral("deepseek-r1:1.5b"), 1'100'000'000 },
        { QStringLiteral("qwen3:1.7b"), 1'200'000'000 },
        { QStringLiteral("qwen3.5:2b"), 1'500'000'000 },
        { QStringLiteral("granite4.1:3b"), 2'100'000'000 },
        { QStringLiteral("qwen3:4b"), 2'500'000'000 },
        { QStringLiteral("qwen3.5:4b"), 2'500'000'000 },
        { QStringLiteral("deepseek-r1:7b"), 4'500'000'000 },
        { QStringLiteral("gemma4:e4b"), 4'500'000'000 },
        { QStringLiteral("gemma4:12b"), 8'000'000'000 },
    };
    return table;
}

} // namespace velmora
