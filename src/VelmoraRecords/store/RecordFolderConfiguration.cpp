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
constexpr qsizetype kMaximumFolderNameLength = 60;

// Case-insensitive, as two folder names must not differ only by case.
QString folderKey(const QString& name)
{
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
    UnicodeProperties::forEachScalar(name, [&](char32_t c) {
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
    const QString result = Normalization::nfc(pieces.join(QLatin1Char(' ')));
    if (result.isEmpty() || Graphemes::count(result) > kMaximumFolderNameLength
        || result.startsWith(QLatin1Char('.')) || reservedNames().contains(result))
        return std::nullopt;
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
    if (scalars.size() == 1) {
        const char32_t c = char32_t(scalars.front());
        if (UnicodeProperties::isDecimalDigit(c) || UnicodeProperties::isLetter(c)
            || UnicodeProperties::isMark(c) || c == U'#' || c == U'*')
            return false;
    }
    return std::any_of(scalars.begin(), scalars.end(), [](uint scalar) {
        const char32_t c = char32_t(scalar);
        return Emoji::isEmoji(c) || Emoji::isEmojiModifier(c) || Emoji::isEmojiModifierBase(c) || c == 0x20E3
            || (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0xE0061 && c <= 0xE007F);
    });
}

std::expected<RecordFolderConfiguration, RecordLibraryError> RecordFolderConfiguration::validated() const
{
    const auto invalid = std::unexpected(RecordLibraryError::invalidDocument());
    if (version != 1 || folders.size() > kMaximumFolderCount
        || qsizetype(icons.size()) > kMaximumFolderCount + 1)
        return invalid;
    std::set<QString> keys;
    for (const QString& folder : folders) {
        const std::optional<QString> normalized = normalizedFolderName(folder);
        if (!normalized || !Normalization::canonicallyEqual(*normalized, folder))
            return invalid;
        if (!keys.insert(folderKey(folder)).second)
            return invalid;
    }
    for (const auto& [key, icon] : icons) {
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
    const auto json = file().jsonText(bytes);
    if (!json)
        return std::unexpected(json.error());
    const auto configuration = RecordFolderConfiguration::fromJson(*json);
    if (!configuration)
        return configuration;
    const auto valid = configuration->validated();
    if (!valid)
        return std::unexpected(valid.error());
    return *valid;
}

namespace {

// The current configuration and those of its conflict versions; a version
// that is no folder file blocks the read with conflict until it is resolved.
std::expected<std::pair<RecordFolderConfiguration, std::vector<RecordFolderConfiguration>>, Error> decodeAll(
    const RecordConfigurationContents& contents)
{
    const auto current = RecordFolderConfigurationStore::decode(contents.bytes);
    if (!current)
        return std::unexpected(current.error());
    std::vector<RecordFolderConfiguration> conflicts;
    for (const RecordConflictVersion& version : contents.versions) {
        const auto decoded = RecordFolderConfigurationStore::decode(version.bytes);
        if (!decoded)
            return std::unexpected(RecordLibraryError::conflict());
        conflicts.push_back(*decoded);
    }
    return std::pair { *current, std::move(conflicts) };
}

} // namespace

std::expected<RecordFolderConfiguration, RecordLibraryError> RecordFolderConfigurationStore::mergingConflicts(
    const RecordFolderConfiguration& current, const std::vector<RecordFolderConfiguration>& conflicts)
{
    if (conflicts.empty())
        return current;
    RecordFolderConfiguration merged = current;
    merged.version = 1;
    std::set<QString> keys;
    for (const QString& folder : current.folders)
        keys.insert(folderKey(folder));
    for (const RecordFolderConfiguration& conflict : conflicts) {
        for (const QString& folder : conflict.folders) {
            if (keys.insert(folderKey(folder)).second)
                merged.folders << folder;
        }
        merged.showsDefaultRecordFolder
            = merged.showsDefaultRecordFolder || conflict.showsDefaultRecordFolder;
        for (const auto& [key, icon] : conflict.icons) {
            const bool taken = std::any_of(merged.icons.begin(), merged.icons.end(),
                [&](const auto& entry) { return Normalization::canonicallyEqual(entry.first, key); });
            if (!taken && (key.isEmpty() || canonicallyContains(merged.folders, key)))
                merged.icons.emplace(key, icon);
        }
    }
    return merged.validated();
}

std::expected<std::optional<RecordFolderConfigurationSnapshot>, Error> RecordFolderConfigurationStore::load()
{
    return m_executor.sync(
        [this]() -> std::expected<std::optional<RecordFolderConfigurationSnapshot>, Error> {
            const auto contents = m_access.read();
            if (!contents)
                return std::unexpected(contents.error());
            if (!*contents)
                return std::nullopt;
            const auto decoded = decodeAll(**contents);
            if (!decoded)
                return std::unexpected(decoded.error());
            const auto merged = mergingConflicts(decoded->first, decoded->second);
            if (!merged)
                return std::unexpected(merged.error());
            return RecordFolderConfigurationSnapshot { *merged, (*contents)->revision,
                !(*contents)->versions.empty() };
        });
}

std::expected<RecordFolderConfigurationSnapshot, Error> RecordFolderConfigurationStore::save(
    const RecordFolderConfiguration& configuration, const std::optional<QString>& expectedRevision)
{
    return m_executor.sync([&]() -> std::expected<RecordFolderConfigurationSnapshot, Error> {
        if (auto checked = m_access.checkLocation(); !checked)
            return std::unexpected(checked.error());
        const auto valid = configuration.validated();
        if (!valid)
            return std::unexpected(valid.error());
        JsonWriter::Options options;
        options.keyOrder = JsonWriter::KeyOrder::sorted;
        options.escapeSlashes = true; // the platform writer's default
        const auto json = JsonWriter::write(valid->toJson(), options);
        if (!json)
            return std::unexpected(json.error());
        const auto bytes = file().encode(*json);
        if (!bytes)
            return std::unexpected(bytes.error());
        const auto revision = m_access.write(*bytes, expectedRevision,
            [](const RecordConfigurationContents& current) -> std::expected<void, Error> {
                if (const auto decoded = decodeAll(current); !decoded)
                    return std::unexpected(decoded.error());
                return {};
            });
        if (!revision)
            return std::unexpected(revision.error());
        return RecordFolderConfigurationSnapshot { *valid, *revision, false };
    });
}

} // namespace velmora
