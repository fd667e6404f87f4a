/*
 * Defines the rules for a library's folder list and its icons, and loads, merges and saves it as
 * one file in the library root. fromJson checks only the shape of the JSON, while validated()
 * applies the rules and returns the value unchanged or fails. When the file has conflict versions,
 * load() passes mergingConflicts to the file access, which folds them into the current
 * configuration and validates the union. Names are compared in two ways: folded by case to find
 * duplicate folders, and by canonical equality to match an icon with its folder.
 */
#include "VelmoraRecords/store/RecordFolderConfiguration.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Emoji.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>

namespace velmora {
namespace {

constexpr qsizetype kMaximumFolderCount = 10'000;
// Counted in user-perceived characters, not in UTF-16 units.
constexpr qsizetype kMaximumFolderNameLength = 60;

// Case-insensitive, as two folder names must not differ only by case.
QString folderKey(const QString& name)
{
    // Composing makes a precomposed and a decomposed spelling of one name give the same key.
    // Accents are not folded, so "Cafe" and "Café" can be two folders.
    return TextFolding::folded(name, FoldOption::caseFold | FoldOption::composed);
}

bool canonicallyContains(const QStringList& names, const QString& name)
{
    return std::any_of(names.begin(), names.end(),
        [&](const QString& n) { return Normalization::canonicallyEqual(n, name); });
}

} // namespace

const std::set<QString>& RecordFolderConfiguration::reservedNames()
{
    static const std::set<QString> names { QStringLiteral("Meeting_Velmora"),
        QStringLiteral("Personal_Velmora"), QStringLiteral("短录音"), QStringLiteral("短錄音"),
        QStringLiteral("Short Records") };
    return names;
}

std::optional<QString> RecordFolderConfiguration::normalizedFolderName(const QString& name)
{
    QStringList pieces;
    QString piece;
    // Splits at white space and rejoins with single spaces: "  My   Notes " gives the pieces "My"
    // and "Notes", then "My Notes". Going by scalar keeps surrogate pairs whole.
    UnicodeProperties::forEachScalar(name, [&](char32_t c) {
        if (UnicodeProperties::isWhiteSpace(c)) {
            if (!piece.isEmpty())
                pieces << std::exchange(piece, {});
        } else {
            piece += QString::fromUcs4(&c, 1);
        }
        return true;
    });
    // The last word has no white space after it to end it.
    if (!piece.isEmpty())
        pieces << piece;
    // Composed before the checks, so that the length, the reserved names and the refused
    // characters are judged on the form that is returned.
    const QString result = Normalization::nfc(pieces.join(QLatin1Char(' ')));
    if (result.isEmpty() || Graphemes::count(result) > kMaximumFolderNameLength
        || result.startsWith(QLatin1Char('.')) || reservedNames().contains(result))
        return std::nullopt;
    // A refused character rejects the whole name; it is not removed. Control characters that count
    // as white space never get here, as the split above has already turned them into spaces.
    const bool refused = UnicodeProperties::containsScalar(result, [](char32_t c) {
        return c == U'/' || c == U'\\' || c == U':' || c == U'\0' || UnicodeProperties::isControl(c)
            || UnicodeProperties::isFormat(c);
    });
    if (refused)
        return std::nullopt;
    return result;
}

bool RecordFolderConfiguration::isEmojiIcon(const QString& text)
{
    if (Graphemes::count(text) != 1)
        return false;
    const QList<uint> scalars = text.toUcs4();
    // Unicode gives digits, "#" and "*" the emoji property, so a lone "7" would pass the test
    // below. A keycap built on "7" has several scalars and skips this block.
    if (scalars.size() == 1) {
        const char32_t c = char32_t(scalars.front());
        if (UnicodeProperties::isDecimalDigit(c) || UnicodeProperties::isLetter(c)
            || UnicodeProperties::isMark(c) || c == U'#' || c == U'*')
            return false;
    }
    // One qualifying scalar is enough, because an emoji sequence may also hold joiners and
    // selectors that do not qualify by themselves.
    return std::any_of(scalars.begin(), scalars.end(), [](uint scalar) {
        const char32_t c = char32_t(scalar);
        return Emoji::isEmoji(c) || Emoji::isEmojiModifier(c) || Emoji::isEmojiModifierBase(c) || c == 0x20E3
            || (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0xE0061 && c <= 0xE007F);
    });
}

std::expected<RecordFolderConfiguration, RecordLibraryError> RecordFolderConfiguration::validated() const
{
    const auto invalid = std::unexpected(RecordLibraryError::invalidDocument());
    // One icon more than there are folders, since the empty key carries the default folder's icon.
    if (version != 1 || folders.size() > kMaximumFolderCount
        || qsizetype(icons.size()) > kMaximumFolderCount + 1)
        return invalid;
    std::set<QString> keys;
    for (const QString& folder : folders) {
        const std::optional<QString> normalized = normalizedFolderName(folder);
        // The name must already be in normalized form, except that a decomposed spelling is
        // accepted and kept. "A  B" with two spaces normalizes to "A B", differs from it and
        // fails.
        if (!normalized || !Normalization::canonicallyEqual(*normalized, folder))
            return invalid;
        // "Work" and "work" fold to one key, so a list with both is invalid.
        if (!keys.insert(folderKey(folder)).second)
            return invalid;
    }
    for (const auto& [key, icon] : icons) {
        // An icon whose folder is not in the list makes the configuration invalid; only the empty
        // key needs no folder.
        if ((!key.isEmpty() && !canonicallyContains(folders, key)) || !isEmojiIcon(icon))
            return invalid;
    }
    return *this;
}

JsonValue RecordFolderConfiguration::toJson() const
{
    JsonArray names;
    for (const QString& folder : folders)
        names.push_back(folder);
    JsonObject iconObject;
    for (const auto& [key, icon] : icons)
        iconObject.insert(key, icon);
    return JsonObject { { QStringLiteral("version"), version },
        { QStringLiteral("folders"), std::move(names) }, { QStringLiteral("icons"), std::move(iconObject) },
        { QStringLiteral("showsDefaultRecordFolder"), showsDefaultRecordFolder } };
}

std::expected<RecordFolderConfiguration, Error> RecordFolderConfiguration::fromJson(const QByteArray& json)
{
    const auto reader = JsonReader::parse(json);
    if (!reader)
        return std::unexpected(reader.error());
    RecordFolderConfiguration configuration;
    // The version is read but not judged here; a value other than 1 is refused by validated().
    const auto version = reader->required<qint64>(u"version");
    if (!version)
        return std::unexpected(version.error());
    const auto folders = reader->required<QList<QString>>(u"folders");
    if (!folders)
        return std::unexpected(folders.error());
    const auto icons = reader->required<QJsonObject>(u"icons");
    if (!icons)
        return std::unexpected(icons.error());
    const auto shows = reader->required<bool>(u"showsDefaultRecordFolder");
    if (!shows)
        return std::unexpected(shows.error());
    configuration.version = *version;
    configuration.folders = *folders;
    configuration.showsDefaultRecordFolder = *shows;
    for (auto it = icons->begin(); it != icons->end(); ++it) {
        // The keys are folder names, so each value is read by hand, with a path such as
        // "icons.Work" to tell an error's place.
        const auto icon = json_detail::readString(it.value(), QStringLiteral("icons.") + it.key());
        if (!icon)
            return std::unexpected(icon.error());
        configuration.icons.emplace(it.key(), *icon);
    }
    return configuration;
}

const RecordConfigurationFile& RecordFolderConfigurationStore::file()
{
    static const RecordConfigurationFile folders(QStringLiteral(".velmora-folders.md"),
        QStringLiteral("Velmora record folder configuration"), 1'000'000);
    return folders;
}

RecordFolderConfigurationStore::RecordFolderConfigurationStore(
    LibraryLocation location, const CloudDrive& drive, const RootAccess& root)
    : m_access(file(), std::move(location), drive, root)
{
}

std::expected<RecordFolderConfiguration, Error> RecordFolderConfigurationStore::decode(QByteArrayView bytes)
{
    return file().decode<RecordFolderConfiguration>(bytes);
}

std::expected<RecordFolderConfiguration, RecordLibraryError> RecordFolderConfigurationStore::mergingConflicts(
    const RecordFolderConfiguration& current, const std::vector<RecordFolderConfiguration>& conflicts)
{
    // Without conflicts the current value goes back as it is, not validated again.
    if (conflicts.empty())
        return current;
    RecordFolderConfiguration merged = current;
    merged.version = 1;
    std::set<QString> keys;
    for (const QString& folder : current.folders)
        keys.insert(folderKey(folder));
    for (const RecordFolderConfiguration& conflict : conflicts) {
        for (const QString& folder : conflict.folders) {
            // The first spelling wins and new names go to the end: "Work" merged with "work" and
            // "Trips" gives "Work", "Trips".
            if (keys.insert(folderKey(folder)).second)
                merged.folders << folder;
        }
        merged.showsDefaultRecordFolder
            = merged.showsDefaultRecordFolder || conflict.showsDefaultRecordFolder;
        // Runs after this version's folders were added, because an icon is taken only for a folder
        // in the merged list. If the current list has "Work", an icon under "work" is dropped, as
        // the two are not canonically equal; keeping it would make validated() fail.
        for (const auto& [key, icon] : conflict.icons) {
            const bool taken = std::any_of(merged.icons.begin(), merged.icons.end(),
                [&](const auto& entry) { return Normalization::canonicallyEqual(entry.first, key); });
            if (!taken && (key.isEmpty() || canonicallyContains(merged.folders, key)))
                merged.icons.emplace(key, icon);
        }
    }
    // The union can break a limit that each version kept: two lists of 6'000 different folders
    // exceed 10'000 and give invalidDocument.
    return merged.validated();
}

std::expected<std::optional<RecordFolderConfigurationSnapshot>, Error> RecordFolderConfigurationStore::load()
{
    return m_executor.sync(
        [this] { return m_access.loadMerged<RecordFolderConfigurationSnapshot>(&mergingConflicts); });
}

std::expected<RecordFolderConfigurationSnapshot, Error> RecordFolderConfigurationStore::save(
    const RecordFolderConfiguration& configuration, const std::optional<QString>& expectedRevision)
{
    // Capturing by reference works because sync blocks until the lambda has run, so the arguments
    // outlive it.
    return m_executor.sync([&] {
        return m_access.saveValidated<RecordFolderConfigurationSnapshot>(configuration, expectedRevision);
    });
}

} // namespace velmora
