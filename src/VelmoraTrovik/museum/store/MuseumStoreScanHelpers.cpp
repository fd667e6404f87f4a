/*
 * Small independent steps that filter, match and compare what a scan has read. They do not call
 * one another and keep no state between calls; configuredHotwords is the one that fetches its
 * input itself, from the user defaults. The list filters return new lists in the order of their
 * input and leave the input unchanged.
 */
#include "VelmoraTrovik/museum/store/MuseumStoreScanHelpers.h"

#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace velmora::MuseumStore {

// For quotes "a", " " and "b", where only "b" occurs in the text, the insight stays with the
// single quote "b".
QList<MuseumReadingInsight> verifiedInsights(
    const QList<MuseumReadingInsight>& insights, const QString& text, bool requireQuoteMatch)
{
    if (insights.isEmpty())
        return {};
    // One verifier serves all quotes, as they are all looked up in the same text.
    MuseumQuoteVerifier verifier(text);
    QList<MuseumReadingInsight> kept;
    for (const MuseumReadingInsight& insight : insights) {
        if (insight.quotes.isEmpty()) {
            if (!requireQuoteMatch)
                kept.append(insight);
            continue;
        }
        QStringList passing;
        for (const QString& quote : insight.quotes) {
            if (TextTrimming::isBlank(quote))
                continue;
            if (verifier.firstRange(quote))
                passing.append(quote);
        }
        // Reached only by insights that came with quotes. One whose quotes are all blank therefore
        // goes even when requireQuoteMatch is false.
        if (passing.isEmpty())
            continue;
        MuseumReadingInsight verified = insight;
        verified.quotes = passing;
        kept.append(std::move(verified));
    }
    return kept;
}

// Point and detail always come from the parsed record; the cache only fills in what the record
// does not state. Without a cached source or a match, the remaining fields keep their defaults.
MuseumReadingInsight carriedOverInsight(
    const LongSessionRecordDocument::ParsedInsight& parsed, const std::optional<MuseumSource>& cached)
{
    const MuseumReadingInsight* match = nullptr;
    if (cached) {
        for (const MuseumReadingInsight& insight : cached->readingInsights) {
            if (insight.point == parsed.point && insight.detail == parsed.detail) {
                match = &insight;
                break;
            }
        }
        // A second pass rather than a looser first one: otherwise an earlier insight sharing only
        // the point would win over a later one that also has the same detail. Among equals the
        // first in the list is taken.
        if (!match) {
            for (const MuseumReadingInsight& insight : cached->readingInsights) {
                if (insight.point == parsed.point) {
                    match = &insight;
                    break;
                }
            }
        }
    }
    MuseumReadingInsight result;
    result.point = parsed.point;
    result.detail = parsed.detail;
    if (match)
        result.quotes = match->quotes;
    if (parsed.personalPlacement)
        result.placement = parsed.personalPlacement;
    else if (match)
        result.placement = match->placement;
    // The cached kind goes with the cached placement. Once the record names its own placement,
    // that placement stands and the kind keeps its default, while the quotes are still carried
    // over.
    if (!parsed.personalPlacement && match)
        result.kind = match->kind;
    return result;
}

// A remembered title decides alone: a blank title then does not match, and the date is not looked
// at. Only the current title is trimmed before comparing.
bool matchesKnownDefaultTitle(
    const QString& title, const QString& original, const QDateTime& date, const Calendar& calendar)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(title);
    if (!original.isEmpty())
        return trimmed == original;
    if (trimmed.isEmpty())
        return true;
    return LongSessionL10n::isBuiltInTimestampedSessionTitle(trimmed, date, calendar);
}

// Keywords from all folders go into one set, so two that share an identity count once. Disabled
// keywords and those with nothing but whitespace add nothing.
MuseumStringSet configuredHotwords(const UserDefaults& defaults)
{
    const auto data = defaults.data(kFolderLibraryKey.toString());
    if (!data)
        return {};
    MuseumStringSet hotwords;
    for (const auto& [name, profile] : LongSessionFolderLibrary::decode(*data)) {
        for (const LongSessionFolderProfile::Keyword& keyword : profile.keywords) {
            if (!keyword.isEnabled)
                continue;
            const QString text = TextTrimming::trimmedWhitespacesAndNewlines(keyword.text);
            if (!text.isEmpty())
                hotwords.insert(MuseumKeywordDiscovery::identity(text));
        }
    }
    return hotwords;
}

// An empty array gives an empty list, which callers can tell from the missing result for
// unreadable data. A single element that is not a string refuses the whole array, so no shortened
// order is returned.
std::optional<QStringList> decodedFolderOrder(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        names.append(value.toString());
    }
    return names;
}

// An empty name stands for the default folder.
bool isListedFolderName(const QString& name)
{
    return !name.isEmpty() && name != kUntrackedFolderName
        && !ShortRecordArchive::generatedFolderNames().contains(name);
}

QList<MuseumSource> nonShortRecordingSources(const QList<MuseumSource>& sources)
{
    QList<MuseumSource> kept;
    for (const MuseumSource& source : sources) {
        if (source.folder != kShortRecordingFolder)
            kept.append(source);
    }
    return kept;
}

// Compares whole values, not just ids. A source found only in previous is not reported, so
// removals have to be detected elsewhere. The map holds bare pointers, which must be non-null and
// outlive the call.
QList<MuseumSource> changedSources(
    const QList<MuseumSource>& sources, const std::map<QString, const MuseumSource*>& previous)
{
    QList<MuseumSource> changed;
    for (const MuseumSource& source : sources) {
        const auto found = previous.find(source.id);
        if (found == previous.end() || !(*found->second == source))
            changed.append(source);
    }
    return changed;
}

} // namespace velmora::MuseumStore
