/*
 * Holds the keywords of each folder and the learned text corrections, and loads, merges and saves
 * them as one file in the library root. fromJson checks only the shape of the JSON. validated()
 * then builds a new value in which keywords are normalized, duplicates dropped, contexts trimmed
 * and corrections sorted, so a caller has to go on with its result and not with the value it was
 * called on. mergingConflicts joins the versions of a conflicted file and ends in validated(),
 * which means the limits and the order hold for a merged value too.
 */
#include "VelmoraRecords/store/RecordLexiconConfiguration.h"

#include "VelmoraRecords/store/RecordFolderConfiguration.h"

#include "VelmoraBase/dates/Iso8601.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <set>

namespace velmora {
namespace {

// The 10'000 folders a folder configuration may have, plus the empty key.
constexpr qsizetype kMaximumFolderKeys = 10'001;
constexpr qsizetype kMaximumKeywordsPerFolder = 10'000;
constexpr qsizetype kMaximumCorrections = 5'000;
constexpr qsizetype kMaximumKeywordLength = 120;
constexpr qsizetype kMaximumCorrectionTextLength = 256;
constexpr qsizetype kMaximumStoredContexts = 10;
constexpr qsizetype kMaximumContextLength = 1'024;
// Validation accepts up to kMaximumStoredContexts contexts in an entry but keeps only the last
// five.
constexpr qsizetype kKeptContexts = 5;
constexpr qint64 kMaximumCount = 1'000'000;

bool acceptableText(const QString& text, qsizetype maximumLength)
{
    // NUL is refused because correctionKey() uses it as its separator. The length is counted in
    // user-perceived characters.
    return !text.contains(QChar(u'\0')) && Graphemes::count(text) <= maximumLength;
}

void keepLastContexts(QStringList& contexts)
{
    // Merging appends contexts at the end, so the front is what gets dropped: of seven, those at
    // index 2 to 6 stay.
    if (contexts.size() > kKeptContexts)
        contexts = contexts.mid(contexts.size() - kKeptContexts);
}

// Keeps the reader's error form for a date that is not ISO-8601 text.
JsonReadResult<QDateTime> readDate(const JsonReader& reader, QStringView key)
{
    const auto text = reader.required<QString>(key);
    if (!text)
        return std::unexpected(text.error());
    const std::optional<QDateTime> date = Iso8601::parse(*text);
    if (!date) {
        // Adds the key to the reader's own path, so the error names the field inside its entry; at
        // the top level the key stands alone.
        const QString path = reader.path().isEmpty() ? key.toString() : reader.path() + u'.' + key.toString();
        return std::unexpected(
            JsonReadError { JsonReadError::Kind::wrongType, path, QStringLiteral("ISO 8601 date") });
    }
    return *date;
}

JsonReadResult<RecordLexiconConfiguration::LearnedCorrectionEntry> readCorrection(const JsonReader& reader)
{
    RecordLexiconConfiguration::LearnedCorrectionEntry entry;
    const auto folderName = reader.required<QString>(u"folderName");
    const auto source = reader.required<QString>(u"source");
    const auto replacement = reader.required<QString>(u"replacement");
    const auto count = reader.required<qint64>(u"count");
    const auto firstSeen = readDate(reader, u"firstSeen");
    const auto lastSeen = readDate(reader, u"lastSeen");
    const auto contexts = reader.required<QList<QString>>(u"contexts");
    // All the fields are read first, and the first failure in this order is the one reported. The
    // pointers refer to the results above, and each error() is taken only where there is no value,
    // as the call requires.
    for (const JsonReadError* error : { folderName ? nullptr : &folderName.error(),
             source ? nullptr : &source.error(), replacement ? nullptr : &replacement.error(),
             count ? nullptr : &count.error(), firstSeen ? nullptr : &firstSeen.error(),
             lastSeen ? nullptr : &lastSeen.error(), contexts ? nullptr : &contexts.error() }) {
        if (error)
            return std::unexpected(*error);
    }
    return RecordLexiconConfiguration::LearnedCorrectionEntry { *folderName, *source, *replacement, *count,
        *firstSeen, *lastSeen, *contexts };
}

} // namespace

QString RecordLexiconConfiguration::LearnedCorrectionEntry::correctionKey() const
{
    // The separator keeps different triples apart: without it, source "ab" with replacement "c"
    // would give the same key as "a" with "bc". NFC lets differently composed spellings match,
    // while case still counts.
    return Normalization::nfc(folderName) + QChar(u'\0') + Normalization::nfc(source) + QChar(u'\0')
        + Normalization::nfc(replacement);
}

bool RecordLexiconConfiguration::isValidFolderKey(const QString& key)
{
    // The empty key belongs to the default folder. Any other key must be a name that a folder may
    // have, already normalized; whether such a folder exists is not checked.
    if (key.isEmpty())
        return true;
    const std::optional<QString> normalized = RecordFolderConfiguration::normalizedFolderName(key);
    return normalized && Normalization::canonicallyEqual(*normalized, key);
}

std::optional<QString> RecordLexiconConfiguration::normalizeKeywordText(const QString& text)
{
    QStringList pieces;
    QString piece;
    UnicodeProperties::forEachScalar(text, [&](char32_t c) {
        if (UnicodeProperties::isWhiteSpace(c)) {
            if (!piece.isEmpty())
                pieces << std::exchange(piece, {});
        } else {
            piece += QString::fromUcs4(&c, 1);
        }
        return true;
    });
    if (!piece.isEmpty())
        pieces << piece;
    const QString joined = pieces.join(QLatin1Char(' '));
    if (joined.isEmpty() || joined.contains(QChar(u'\0')))
        return std::nullopt;
    // An over-long keyword is shortened, not refused: of 130 characters the first 120 stay. The
    // cut falls between user-perceived characters, so none is split.
    return Graphemes::prefix(joined, kMaximumKeywordLength);
}

QString RecordLexiconConfiguration::keywordComparisonKey(const QString& text)
{
    // For comparison only; the stored keyword keeps its spelling. "Café" and "CAFE" give the same
    // key and count as one keyword.
    return TextFolding::folded(
        text, FoldOption::caseFold | FoldOption::diacritics | FoldOption::width | FoldOption::composed);
}

bool RecordLexiconConfiguration::entryLess(const LearnedCorrectionEntry& a, const LearnedCorrectionEntry& b)
{
    // Tests canonical equality first, so that two entries of one folder, one written composed and
    // one decomposed, are ordered by their source and not by the spelling of the folder name.
    if (!Normalization::canonicallyEqual(a.folderName, b.folderName))
        return CodePointOrder::compare(a.folderName, b.folderName) < 0;
    if (!Normalization::canonicallyEqual(a.source, b.source))
        return CodePointOrder::compare(a.source, b.source) < 0;
    return CodePointOrder::compare(a.replacement, b.replacement) < 0;
}

std::expected<RecordLexiconConfiguration, RecordLibraryError> RecordLexiconConfiguration::validated() const
{
    const auto invalid = std::unexpected(RecordLibraryError::invalidDocument());
    if (version != 1 || qsizetype(folderKeywords.size()) > kMaximumFolderKeys
        || qsizetype(learnedCorrections.size()) > kMaximumCorrections)
        return invalid;

    RecordLexiconConfiguration result;
    result.autoCorrectionEnabled = autoCorrectionEnabled;
    for (const auto& [key, entries] : folderKeywords) {
        if (!isValidFolderKey(key) || qsizetype(entries.size()) > kMaximumKeywordsPerFolder)
            return invalid;
        // A new set for each folder: one keyword may appear in several folders, but only once in
        // each.
        std::set<QString> seen;
        std::vector<KeywordEntry> kept;
        for (const KeywordEntry& entry : entries) {
            // A keyword that is empty or only white space fails the whole configuration instead of
            // being skipped.
            const std::optional<QString> text = normalizeKeywordText(entry.text);
            if (!text)
                return invalid;
            // The first of several equal keywords wins together with its flag: an enabled "Café"
            // followed by a disabled "cafe" leaves one enabled "Café".
            if (seen.insert(keywordComparisonKey(*text)).second)
                kept.push_back({ *text, entry.isEnabled });
        }
        // A folder with no keywords gets no entry in the result.
        if (!kept.empty())
            result.folderKeywords.emplace(key, std::move(kept));
    }

    std::set<QString> seen;
    for (const LearnedCorrectionEntry& entry : learnedCorrections) {
        // Any broken rule rejects the whole configuration; no entry is repaired here. The count
        // must lie between 1 and 1'000'000, and both dates must be valid.
        if (!isValidFolderKey(entry.folderName) || entry.source.isEmpty() || entry.replacement.isEmpty()
            || !acceptableText(entry.source, kMaximumCorrectionTextLength)
            || !acceptableText(entry.replacement, kMaximumCorrectionTextLength) || entry.count < 1
            || entry.count > kMaximumCount || !entry.firstSeen.isValid() || !entry.lastSeen.isValid()
            || entry.contexts.size() > kMaximumStoredContexts)
            return invalid;
        for (const QString& context : entry.contexts) {
            if (!acceptableText(context, kMaximumContextLength))
                return invalid;
        }
        // Tested after the rules, so an invalid duplicate still fails the configuration. A valid
        // one is dropped without adding its count or contexts to the first, unlike in
        // mergingConflicts.
        if (!seen.insert(entry.correctionKey()).second)
            continue;
        LearnedCorrectionEntry kept = entry;
        keepLastContexts(kept.contexts);
        result.learnedCorrections.push_back(std::move(kept));
    }
    // Gives the corrections an order that does not depend on when they were learned or which
    // version brought them.
    std::stable_sort(result.learnedCorrections.begin(), result.learnedCorrections.end(), entryLess);
    return result;
}

JsonValue RecordLexiconConfiguration::toJson() const
{
    JsonObject keywords;
    for (const auto& [key, entries] : folderKeywords) {
        JsonArray array;
        for (const KeywordEntry& entry : entries)
            array.push_back(JsonObject {
                { QStringLiteral("text"), entry.text }, { QStringLiteral("isEnabled"), entry.isEnabled } });
        keywords.insert(key, std::move(array));
    }
    JsonArray corrections;
    for (const LearnedCorrectionEntry& entry : learnedCorrections) {
        JsonArray contexts;
        for (const QString& context : entry.contexts)
            contexts.push_back(context);
        // The dates go out as ISO 8601 text, the form readDate() takes back.
        corrections.push_back(JsonObject { { QStringLiteral("folderName"), entry.folderName },
            { QStringLiteral("source"), entry.source }, { QStringLiteral("replacement"), entry.replacement },
            { QStringLiteral("count"), entry.count },
            { QStringLiteral("firstSeen"), Iso8601::format(entry.firstSeen) },
            { QStringLiteral("lastSeen"), Iso8601::format(entry.lastSeen) },
            { QStringLiteral("contexts"), std::move(contexts) } });
    }
    return JsonObject { { QStringLiteral("version"), version },
        { QStringLiteral("autoCorrectionEnabled"), autoCorrectionEnabled },
        { QStringLiteral("folderKeywords"), std::move(keywords) },
        { QStringLiteral("learnedCorrections"), std::move(corrections) } };
}

std::expected<RecordLexiconConfiguration, Error> RecordLexiconConfiguration::fromJson(const QByteArray& json)
{
    const auto reader = JsonReader::parse(json);
    if (!reader)
        return std::unexpected(reader.error());
    const auto version = reader->required<qint64>(u"version");
    if (!version)
        return std::unexpected(version.error());
    const auto enabled = reader->required<bool>(u"autoCorrectionEnabled");
    if (!enabled)
        return std::unexpected(enabled.error());
    const auto keywords = reader->required<QJsonObject>(u"folderKeywords");
    if (!keywords)
        return std::unexpected(keywords.error());
    // Each element comes as its own reader, which readCorrection() uses for the values and for the
    // path in its errors.
    const auto corrections = reader->required<QList<JsonReader>>(u"learnedCorrections");
    if (!corrections)
        return std::unexpected(corrections.error());

    RecordLexiconConfiguration configuration;
    configuration.version = *version;
    configuration.autoCorrectionEnabled = *enabled;
    // The keys are folder names and not a fixed set, so the object is walked by hand. The path
    // grows on the way, from "folderKeywords.Work" to the entry's index, and appears in the error
    // of any value of the wrong type.
    for (auto it = keywords->begin(); it != keywords->end(); ++it) {
        const QString path = QStringLiteral("folderKeywords.") + it.key();
        const auto array = json_detail::readArray(it.value(), path);
        if (!array)
            return std::unexpected(array.error());
        std::vector<KeywordEntry> entries;
        for (qsizetype i = 0; i < array->size(); ++i) {
            const QString entryPath = json_detail::indexPath(path, i);
            const auto object = json_detail::readObject(array->at(i), entryPath);
            if (!object)
                return std::unexpected(object.error());
            // The reader gets the entry's path, so an error about "text" or "isEnabled" also tells
            // which entry it is in.
            const JsonReader entry(*object, entryPath);
            const auto text = entry.required<QString>(u"text");
            if (!text)
                return std::unexpected(text.error());
            const auto isEnabled = entry.required<bool>(u"isEnabled");
            if (!isEnabled)
                return std::unexpected(isEnabled.error());
            entries.push_back({ *text, *isEnabled });
        }
        configuration.folderKeywords.emplace(it.key(), std::move(entries));
    }
    for (const JsonReader& entry : *corrections) {
        const auto correction = readCorrection(entry);
        if (!correction)
            return std::unexpected(correction.error());
        configuration.learnedCorrections.push_back(*correction);
    }
    return configuration;
}

const RecordConfigurationFile& RecordLexiconConfigurationStore::file()
{
    static const RecordConfigurationFile lexicon(QStringLiteral(".velmora-lexicon.md"),
        QStringLiteral("Velmora record lexicon configuration"), 5'000'000);
    return lexicon;
}

RecordLexiconConfigurationStore::RecordLexiconConfigurationStore(
    LibraryLocation location, const CloudDrive& drive, const RootAccess& root)
    : m_access(file(), std::move(location), drive, root)
{
}

std::expected<RecordLexiconConfiguration, Error> RecordLexiconConfigurationStore::decode(QByteArrayView bytes)
{
    return file().decode<RecordLexiconConfiguration>(bytes);
}

std::expected<RecordLexiconConfiguration, RecordLibraryError>
RecordLexiconConfigurationStore::mergingConflicts(
    const RecordLexiconConfiguration& current, const std::vector<RecordLexiconConfiguration>& conflicts)
{
    // Without conflicts the current value is returned as it is, neither normalized nor sorted
    // again.
    if (conflicts.empty())
        return current;
    using Entry = RecordLexiconConfiguration::LearnedCorrectionEntry;
    RecordLexiconConfiguration merged;
    merged.autoCorrectionEnabled = current.autoCorrectionEnabled;
    merged.folderKeywords = current.folderKeywords;
    std::vector<Entry> table;
    // Holds positions in the table, not pointers, since a push_back may move the entries.
    std::map<QString, std::size_t> byKey;
    const auto add = [&](const Entry& entry) {
        // The position must be taken before the push_back; table.size() is then the index the new
        // entry will get.
        byKey.emplace(entry.correctionKey(), table.size());
        table.push_back(entry);
    };
    for (const Entry& entry : current.learnedCorrections) {
        // A repeated correction within the current version is dropped, and the first one stays.
        if (!byKey.contains(entry.correctionKey()))
            add(entry);
    }
    for (const RecordLexiconConfiguration& conflict : conflicts) {
        // Once one version has the switch on, the merged value has it on.
        merged.autoCorrectionEnabled = merged.autoCorrectionEnabled || conflict.autoCorrectionEnabled;
        for (const auto& [key, entries] : conflict.folderKeywords) {
            std::vector<RecordLexiconConfiguration::KeywordEntry> array;
            // Starts from the list merged so far, which may already hold keywords from an earlier
            // conflict version.
            if (const auto found = merged.folderKeywords.find(key); found != merged.folderKeywords.end())
                array = found->second;
            std::set<QString> seen;
            for (const auto& entry : array)
                seen.insert(RecordLexiconConfiguration::keywordComparisonKey(entry.text));
            for (const auto& entry : entries) {
                // Only new keywords are appended. One that is known keeps its spelling and its
                // flag, so a keyword disabled in the current version stays disabled even where a
                // conflict version enables it.
                if (seen.insert(RecordLexiconConfiguration::keywordComparisonKey(entry.text)).second)
                    array.push_back(entry);
            }
            if (!array.empty())
                merged.folderKeywords[key] = std::move(array);
        }
        for (const Entry& entry : conflict.learnedCorrections) {
            const auto found = byKey.find(entry.correctionKey());
            if (found == byKey.end()) {
                // Registered at once, so the same correction in a later conflict version is merged
                // into this entry.
                add(entry);
                continue;
            }
            Entry& known = table[found->second];
            // The larger count, not the sum, because occurrences that both versions recorded would
            // be counted twice: 4 and 6 give 6, not 10. It also keeps the result within the limit
            // when both counts are.
            known.count = std::max(known.count, entry.count);
            // The two dates widen to the span that covers both versions.
            known.firstSeen = std::min(known.firstSeen, entry.firstSeen);
            known.lastSeen = std::max(known.lastSeen, entry.lastSeen);
            for (const QString& context : entry.contexts) {
                if (!known.contexts.contains(context))
                    known.contexts << context;
            }
            // Trimmed after appending, so the conflict's contexts push out the oldest: a, b, c, d,
            // e merged with f, g leaves c, d, e, f, g.
            keepLastContexts(known.contexts);
        }
    }
    merged.learnedCorrections = std::move(table);
    // Sorts the table and applies the limits to the union. Two versions with 3'000 different
    // corrections each exceed 5'000, and the merge fails with invalidDocument.
    return merged.validated();
}

std::expected<std::optional<RecordLexiconConfigurationSnapshot>, Error>
RecordLexiconConfigurationStore::load()
{
    // The merge function is handed to the file access, which reads the versions; the merge itself
    // touches no file and no member of the store.
    return m_executor.sync(
        [this] { return m_access.loadMerged<RecordLexiconConfigurationSnapshot>(&mergingConflicts); });
}

std::expected<RecordLexiconConfigurationSnapshot, Error> RecordLexiconConfigurationStore::save(
    const RecordLexiconConfiguration& configuration, const std::optional<QString>& expectedRevision)
{
    // sync returns only after the lambda has run, so the captured references stay valid
    // throughout.
    return m_executor.sync([&] {
        return m_access.saveValidated<RecordLexiconConfigurationSnapshot>(configuration, expectedRevision);
    });
}

} // namespace velmora
