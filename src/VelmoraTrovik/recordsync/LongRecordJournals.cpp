/*
 * Stores one JSON journal per session in a single directory and remembers in memory which keys
 * have a pending candidate. Small encoder and reader pairs build up from URLs and dates to
 * contents, candidates, drafts and refusals; write() composes them and replaces the file
 * atomically, and readIn() takes the same fields back. read() wraps readIn(): a journal whose
 * content does not decode is moved aside and answered with an empty one. A successful read or
 * write updates the pending keys, which pendingKeys() reports once noteEveryJournalRead() was
 * called. The const members change remembered state without taking a lock, so callers have to
 * serialize them.
 */
#include "VelmoraTrovik/recordsync/LongRecordJournals.h"

#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// Seconds from 1970 to 2001-01-01T00:00:00Z, the dates' reference.
constexpr qint64 kReferenceDateMsecs = 978307200000;

JsonReadError wrongType(const QString& path, const char* expected)
{
    return JsonReadError { JsonReadError::Kind::wrongType, path, QString::fromLatin1(expected) };
}

// Carries the error of one result type into another, so that a reader of a whole object can return
// early with the failure of one of its fields.
template <class T> std::unexpected<JsonReadError> failed(const JsonReadResult<T>& result)
{
    return std::unexpected(result.error());
}


JsonValue url(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// Takes nothing but a valid file URL with a path in it. The path comes back standardized, so it
// may be spelled differently from the one that was encoded.
JsonReadResult<QString> readURL(const JsonReader& reader, QStringView key)
{
    const auto text = reader.required<QString>(key);
    if (!text)
        return failed(text);
    const QUrl parsed(*text, QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.isLocalFile() || parsed.toLocalFile().isEmpty())
        return std::unexpected(wrongType(reader.pathOf(key), "file URL"));
    return CanonicalPath::standardized(parsed.toLocalFile());
}

// Seconds from the 2001 reference, with the milliseconds as the fraction: 978307201500 ms since
// 1970 is written as 1.5. Earlier dates come out negative.
JsonValue date(const QDateTime& value)
{
    return double(value.toMSecsSinceEpoch() - kReferenceDateMsecs) / 1000.0;
}

JsonReadResult<QDateTime> readDate(const JsonReader& reader, QStringView key)
{
    const auto seconds = reader.required<double>(key);
    if (!seconds)
        return failed(seconds);
    // Rounded, not truncated, because the product can fall just under the whole millisecond: 1.005
    // * 1000.0 gives 1004.9999999999999 in a double, which truncation would turn into 1004.
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateMsecs + qRound64(*seconds * 1000.0), QTimeZone::utc());
}

JsonValue uuid(const QUuid& value)
{
    return UuidText::format(value);
}

// An absent account or root identity is left out of the object, and readContext() takes the
// missing key as none. The account is raw bytes, which JSON text cannot hold, hence the Base64.
JsonValue context(const LongRecordSubmission::Context& value)
{
    JsonObject object;
    object.append(QStringLiteral("root"), url(value.root));
    object.append(QStringLiteral("shared"), value.shared);
    if (value.account)
        object.append(QStringLiteral("account"), QString::fromLatin1(value.account->toBase64()));
    if (value.rootIdentity)
        object.append(QStringLiteral("rootIdentity"), *value.rootIdentity);
    return object;
}

// A context that does not decode fails the content or draft around it, and through them the whole
// journal; a source stamp around it is merely dropped.
JsonReadResult<LongRecordSubmission::Context> readContext(const JsonReader& reader)
{
    LongRecordSubmission::Context value;
    const auto root = readURL(reader, u"root");
    if (!root)
        return failed(root);
    value.root = *root;
    const auto shared = reader.required<bool>(u"shared");
    if (!shared)
        return failed(shared);
    value.shared = *shared;
    auto account = reader.optional<QByteArray>(u"account");
    if (!account)
        return failed(account);
    value.account = std::move(*account);
    auto identity = reader.optional<QString>(u"rootIdentity");
    if (!identity)
        return failed(identity);
    value.rootIdentity = std::move(*identity);
    return value;
}

// contentHash() hashes this object as well as write() storing it: adding, renaming or leaving out
// a field here changes the hash of content that did not change.
Result<JsonValue> content(const LongRecordSubmission::Content& value)
{
    JsonObject object;
    object.append(QStringLiteral("sessionDirectory"), url(value.sessionDirectory));
    object.append(QStringLiteral("sessionID"), uuid(value.sessionID));
    object.append(QStringLiteral("sessionIdentity"), value.sessionIdentity);
    object.append(QStringLiteral("context"), context(value.context));
    if (value.configuredFolderName)
        object.append(QStringLiteral("configuredFolderName"), *value.configuredFolderName);
    object.append(QStringLiteral("purpose"), toString(value.purpose));
    object.append(QStringLiteral("title"), value.title);
    object.append(QStringLiteral("startedAt"), date(value.startedAt));
    if (value.overview)
        object.append(QStringLiteral("overview"), *value.overview);
    JsonArray insights;
    // The date strategy has to be the one readContent() passes to fromJson(), or the insights'
    // dates would be read against another reference.
    insights.reserve(value.insights.size());
    for (const LongSessionInsightItem& item : value.insights)
        insights.push_back(item.toJson(InsightDateStrategy::secondsSinceReferenceDate));
    object.append(QStringLiteral("insights"), std::move(insights));
    object.append(QStringLiteral("structuredText"), value.structuredText);
    object.append(QStringLiteral("rawText"), value.rawText);
    object.append(QStringLiteral("sourceRawHash"), value.sourceRawHash);
    // A code that readContent() did not know goes back out in place of the language chosen for it,
    // so reading and writing a journal again keeps the code and does not alter the content's hash.
    object.append(QStringLiteral("language"), value.unknownLanguageCode.value_or(toString(value.language)));
    JsonArray languages;
    for (const QString& language : value.preferredLanguages)
        languages.push_back(language);
    object.append(QStringLiteral("preferredLanguages"), std::move(languages));
    if (value.editingBaseline)
        object.append(QStringLiteral("editingBaseline"), value.editingBaseline->toJson());
    return JsonValue(std::move(object));
}

// Returns the first failure it meets, so a caller never gets a half-filled content. The two
// language fields come first because the value is constructed with the language already settled.
JsonReadResult<LongRecordSubmission::Content> readContent(const JsonReader& reader)
{
    const auto language = reader.required<QString>(u"language");
    if (!language)
        return failed(language);
    const auto languages = reader.required<QList<QString>>(u"preferredLanguages");
    if (!languages)
        return failed(languages);
    const std::optional<AppLanguage> known = appLanguageFromString(*language);
    // An unknown code is not Chinese by default: the record is written in
    // the language the user's preferred languages give, and the code is kept.
    const AppLanguage written
        = known.value_or(RecordsLanguageSource::choose(std::nullopt, std::nullopt, *languages));
    LongRecordSubmission::Content value { { .language = LongSessionRecordLanguage(written),
        .preferredLanguages = QStringList(*languages) } };
    if (!known)
        value.unknownLanguageCode = *language;
    const auto directory = readURL(reader, u"sessionDirectory");
    if (!directory)
        return failed(directory);
    value.sessionDirectory = *directory;
    const auto id = reader.required<QUuid>(u"sessionID");
    if (!id)
        return failed(id);
    value.sessionID = *id;
    const auto identity = reader.required<QString>(u"sessionIdentity");
    if (!identity)
        return failed(identity);
    value.sessionIdentity = *identity;
    const auto contextObject = reader.required<JsonReader>(u"context");
    if (!contextObject)
        return failed(contextObject);
    const auto scope = readContext(*contextObject);
    if (!scope)
        return failed(scope);
    value.context = *scope;
    auto folder = reader.optional<QString>(u"configuredFolderName");
    if (!folder)
        return failed(folder);
    value.configuredFolderName = std::move(*folder);
    const auto purpose = reader.requiredEnum(u"purpose", longSessionPromptPurposeFromString);
    if (!purpose)
        return failed(purpose);
    value.purpose = *purpose;
    const auto title = reader.required<QString>(u"title");
    if (!title)
        return failed(title);
    value.title = *title;
    const auto started = readDate(reader, u"startedAt");
    if (!started)
        return failed(started);
    value.startedAt = *started;
    auto overview = reader.optional<QString>(u"overview");
    if (!overview)
        return failed(overview);
    value.overview = std::move(*overview);
    const auto insights = reader.required<QList<JsonReader>>(u"insights");
    if (!insights)
        return failed(insights);
    for (const JsonReader& item : *insights) {
        auto insight = LongSessionInsightItem::fromJson(item, InsightDateStrategy::secondsSinceReferenceDate);
        if (!insight)
            return failed(insight);
        value.insights.append(std::move(*insight));
    }
    // The pairs decay the literals to plain pointers, which lets keys of different lengths share
    // one list; QStringView then measures each up to its terminator. All three fields are
    // required.
    for (const auto& [key, field] :
        { std::pair { u"structuredText", &value.structuredText }, std::pair { u"rawText", &value.rawText },
            std::pair { u"sourceRawHash", &value.sourceRawHash } }) {
        const auto text = reader.required<QString>(QStringView(key));
        if (!text)
            return failed(text);
        *field = *text;
    }
    // Two levels to check: the outer result fails when the field is there but does not read, the
    // inner optional is empty when there is no baseline. Just the first is an error.
    const auto baseline = reader.optional<JsonReader>(u"editingBaseline");
    if (!baseline)
        return failed(baseline);
    if (*baseline) {
        auto decoded = LongSessionRecordArchive::EditingBaseline::fromJson(**baseline);
        if (!decoded)
            return failed(decoded);
        value.editingBaseline = std::move(*decoded);
    }
    return value;
}

// Generations are written as signed integers and unsigned in memory. A negative one is refused
// before the cast, which would turn -1 into 18446744073709551615, a generation above any real one.
JsonReadResult<quint64> readGeneration(const JsonReader& reader, QStringView key)
{
    const auto generation = reader.required<qint64>(key);
    if (!generation)
        return failed(generation);
    if (*generation < 0)
        return std::unexpected(wrongType(reader.pathOf(key), "unsigned integer"));
    return quint64(*generation);
}

JsonValue sourceStamp(const LongRecordSubmission::SourceStamp& value)
{
    JsonObject object;
    object.append(QStringLiteral("sessionIdentity"), value.sessionIdentity);
    JsonArray files;
    for (const LongRecordSubmission::SourceStamp::File& file : value.files) {
        JsonObject entry;
        entry.append(QStringLiteral("path"), file.path);
        // A file without a status is stored by its path alone, and readSourceStamp() gives it back
        // with no status, which stays distinct from an empty one.
        if (file.status)
            entry.append(QStringLiteral("status"), *file.status);
        files.push_back(std::move(entry));
    }
    object.append(QStringLiteral("files"), std::move(files));
    if (value.fallbackFolderName)
        object.append(QStringLiteral("fallbackFolderName"), *value.fallbackFolderName);
    object.append(QStringLiteral("language"), toString(value.language));
    JsonArray languages;
    for (const QString& language : value.preferredLanguages)
        languages.push_back(language);
    object.append(QStringLiteral("preferredLanguages"), std::move(languages));
    object.append(QStringLiteral("context"), context(value.context));
    return object;
}

// None for a stamp this version cannot take as its own: the hand-off is
// then read, as it would be without one.
std::optional<LongRecordSubmission::SourceStamp> readSourceStamp(const JsonReader& reader)
{
    LongRecordSubmission::SourceStamp value;
    const auto identity = reader.required<QString>(u"sessionIdentity");
    const auto files = reader.required<QList<JsonReader>>(u"files");
    const auto folder = reader.optional<QString>(u"fallbackFolderName");
    const auto language = reader.required<QString>(u"language");
    const auto languages = reader.required<QList<QString>>(u"preferredLanguages");
    const auto scope = reader.required<JsonReader>(u"context");
    // The fields are judged together, since no caller learns which of them was wrong: one that
    // does not read means no stamp.
    if (!identity || !files || !folder || !language || !languages || !scope)
        return std::nullopt;
    // Stricter than readContent(), which replaces an unknown language by one the preferences give:
    // a stamp with a replaced language would state something that was not written, so there is
    // none instead.
    const std::optional<AppLanguage> known = appLanguageFromString(*language);
    const auto decodedScope = readContext(*scope);
    if (!known || !decodedScope)
        return std::nullopt;
    // One entry that does not read drops the whole stamp; a list short of a file would pass for
    // the complete set of sources.
    for (const JsonReader& file : *files) {
        const auto path = file.required<QString>(u"path");
        const auto status = file.optional<QString>(u"status");
        if (!path || !status)
            return std::nullopt;
        value.files.append({ *path, *status });
    }
    value.sessionIdentity = *identity;
    value.fallbackFolderName = *folder;
    value.language = *known;
    value.preferredLanguages = QStringList(*languages);
    value.context = *decodedScope;
    return value;
}

// The id, generation, boundary and stamp stand beside the content, not in it, so contentHash()
// gives two candidates with equal content the same hash whatever these are.
Result<JsonValue> candidate(const LongRecordSubmission::Candidate& value)
{
    auto body = content(value.content);
    if (!body)
        return std::unexpected(body.error());
    JsonObject object;
    object.append(QStringLiteral("id"), uuid(value.id));
    object.append(QStringLiteral("generation"), qint64(value.generation));
    object.append(QStringLiteral("boundary"), toString(value.boundary));
    object.append(QStringLiteral("content"), std::move(*body));
    if (value.sourceStamp)
        object.append(QStringLiteral("sourceStamp"), sourceStamp(*value.sourceStamp));
    return JsonValue(std::move(object));
}

// Strict on everything but the stamp: a missing or unknown id, generation, boundary or content
// fails the candidate, and readIn() then fails the journal.
JsonReadResult<LongRecordSubmission::Candidate> readCandidate(const JsonReader& reader)
{
    const auto id = reader.required<QUuid>(u"id");
    if (!id)
        return failed(id);
    const auto generation = readGeneration(reader, u"generation");
    if (!generation)
        return failed(generation);
    const auto boundary = reader.requiredEnum(u"boundary", boundaryFromString);
    if (!boundary)
        return failed(boundary);
    const auto body = reader.required<JsonReader>(u"content");
    if (!body)
        return failed(body);
    auto decoded = readContent(*body);
    if (!decoded)
        return failed(decoded);
    // A stamp that does not read costs the candidate its stamp and nothing else, so this result is
    // not checked for an error as the ones above are.
    const auto stamp = reader.optional<JsonReader>(u"sourceStamp");
    return LongRecordSubmission::Candidate { *id, *generation, *boundary, std::move(*decoded),
        stamp && *stamp ? readSourceStamp(**stamp) : std::nullopt };
}

// `baseline` is plain text and is written each time; `editingBaseline` is an object of its own,
// written when the draft has one. They are separate keys and neither stands in for the other.
JsonValue draft(const LongRecordSubmission::Draft& value)
{
    JsonObject object;
    object.append(QStringLiteral("sessionIdentity"), value.sessionIdentity);
    object.append(QStringLiteral("generation"), qint64(value.generation));
    object.append(QStringLiteral("text"), value.text);
    object.append(QStringLiteral("baseline"), value.baseline);
    if (value.context)
        object.append(QStringLiteral("context"), context(*value.context));
    if (value.editingBaseline)
        object.append(QStringLiteral("editingBaseline"), value.editingBaseline->toJson());
    return object;
}

// The optional context and editing baseline may be missing, but one that is there and does not
// decode fails the draft, so that a draft is not taken up without what it was written with.
JsonReadResult<LongRecordSubmission::Draft> readDraft(const JsonReader& reader)
{
    LongRecordSubmission::Draft value;
    const auto identity = reader.required<QString>(u"sessionIdentity");
    if (!identity)
        return failed(identity);
    value.sessionIdentity = *identity;
    const auto generation = readGeneration(reader, u"generation");
    if (!generation)
        return failed(generation);
    value.generation = *generation;
    const auto text = reader.required<QString>(u"text");
    if (!text)
        return failed(text);
    value.text = *text;
    const auto baseline = reader.required<QString>(u"baseline");
    if (!baseline)
        return failed(baseline);
    value.baseline = *baseline;
    const auto scope = reader.optional<JsonReader>(u"context");
    if (!scope)
        return failed(scope);
    if (*scope) {
        auto decoded = readContext(**scope);
        if (!decoded)
            return failed(decoded);
        value.context = std::move(*decoded);
    }
    const auto editing = reader.optional<JsonReader>(u"editingBaseline");
    if (!editing)
        return failed(editing);
    if (*editing) {
        auto decoded = LongSessionRecordArchive::EditingBaseline::fromJson(**editing);
        if (!decoded)
            return failed(decoded);
        value.editingBaseline = std::move(*decoded);
    }
    return value;
}

// The journal stores a refusal's kinds by these names, not by the members'
// numbers, so a reordered enum reads every journal as it was written. Each
// switch names every member and the build is told to refuse a switch that
// misses one, so a kind added to either enum does not compile here until it
// has its name.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr std::u16string_view journalName(LongSessionRecordArchive::ArchiveError kind)
{
    using enum LongSessionRecordArchive::ArchiveError;
    switch (kind) {
    case desktopUnavailable: return u"desktopUnavailable";
    case invalidFolderName: return u"invalidFolderName";
    case invalidArchiveState: return u"invalidArchiveState";
    case archivedDocumentMissing: return u"archivedDocumentMissing";
    case archivedDocumentModified: return u"archivedDocumentModified";
    case archivedDocumentChangedDuringWrite: return u"archivedDocumentChangedDuringWrite";
    case archivedDocumentCloudConflict: return u"archivedDocumentCloudConflict";
    case continuationSourceConflict: return u"continuationSourceConflict";
    case documentIdentityUnverified: return u"documentIdentityUnverified";
    case recordsUnavailableForDeletion: return u"recordsUnavailableForDeletion";
    case unsafeArchivePath: return u"unsafeArchivePath";
    case recordsRootStillAvailable: return u"recordsRootStillAvailable";
    case folderAlreadyExists: return u"folderAlreadyExists";
    case folderNotFound: return u"folderNotFound";
    case invalidFolderDestination: return u"invalidFolderDestination";
    case folderContainsUnmanagedItems: return u"folderContainsUnmanagedItems";
    case notYetArchived: return u"notYetArchived";
    }
    // Reached for a number that is no member, as kindNamed() passes on purpose when it counts past
    // the last one. The empty name ends its search, so no member may have an empty name.
    return {};
}

// Under the same rule as the names above: stored text, one name for each member, and an empty one
// for a number beyond them.
constexpr std::u16string_view journalName(FileError::Domain domain)
{
    switch (domain) {
    case FileError::Domain::file: return u"file";
    case FileError::Domain::posix: return u"posix";
    }
    return {};
}
#pragma GCC diagnostic pop

// What older versions journaled instead of the names: the members' numbers
// as the enums held them then, kept here as they were.
constexpr std::u16string_view kArchiveErrorsByOldNumber[] = { u"desktopUnavailable", u"invalidFolderName",
    u"invalidArchiveState", u"archivedDocumentMissing", u"archivedDocumentModified",
    u"archivedDocumentChangedDuringWrite", u"archivedDocumentCloudConflict", u"continuationSourceConflict",
    u"documentIdentityUnverified", u"recordsUnavailableForDeletion", u"unsafeArchivePath",
    u"recordsRootStillAvailable", u"folderAlreadyExists", u"folderNotFound", u"invalidFolderDestination",
    u"folderContainsUnmanagedItems", u"notYetArchived" };
// The position is the number that was journaled, so the order is itself data: a stored 1 reads as
// "posix" here wherever the enum holds that member now. The same goes for the table above.
constexpr std::u16string_view kFileErrorDomainsByOldNumber[] = { u"file", u"posix" };

// The length is passed along because a string view does not promise a terminator for fromUtf16()
// to stop at.
QString journalText(std::u16string_view name)
{
    return QString::fromUtf16(name.data(), qsizetype(name.size()));
}

// The member journaled as `name`; none for a name this version does not
// give (a newer version's kind). The members are numbered from 0 on.
template <class Kind> std::optional<Kind> kindNamed(QStringView name)
{
    // Counts up until journalName() has no name left. For the file domains, "posix" matches at 1,
    // while an unknown name gets to 2, finds it empty and yields none. A gap in the members'
    // numbers would end the search early and hide those after it.
    for (int number = 0;; ++number) {
        const std::u16string_view known = journalName(Kind(number));
        if (known.empty())
            return std::nullopt;
        if (name == QStringView(known.data(), qsizetype(known.size())))
            return Kind(number);
    }
}

// The kind journaled under `key`, as its number in memory, by name or by
// its number in an older journal; none when absent, an error for a kind
// this version does not know (a newer version's, or not a kind at all).
template <class Kind, std::size_t N>
std::optional<std::optional<int>> journaledKind(
    const JsonReader& reader, QStringView key, const std::u16string_view (&byOldNumber)[N])
{
    // The result has two levels: the outer none means a kind that is not known, the inner none
    // that the key is absent. Absence is settled first because the reads below dereference the
    // inner optional.
    if (!reader.contains(key))
        return std::optional<int>();
    QString name;
    if (const auto written = reader.optional<QString>(key)) {
        name = **written;
    } else {
        // Not a string, so it may be a number. The range is checked before it is used as an index:
        // with the two domain names 0 and 1 pass, and 2 or -1 makes the kind unknown.
        const auto number = reader.optional<qint64>(key);
        if (!number || **number < 0 || **number >= qint64(N))
            return std::nullopt;
        name = journalText(byOldNumber[std::size_t(**number)]);
    }
    // A number takes the way through its name as well, so the result is the member's present
    // number: 3 in the archive table becomes "archivedDocumentMissing" and then whatever that
    // member is in the enum.
    const std::optional<Kind> kind = kindNamed<Kind>(name);
    if (!kind)
        return std::nullopt;
    return std::optional<int>(int(*kind));
}

// A refusal as the notification that tells it carries it, with the session
// folder and where the words went; none for an error no notification names.
std::optional<JsonValue> refusal(const LongRecordSubmission::Refusal& value)
{
    JsonObject object;
    object.append(QStringLiteral("sessionDirectory"), url(value.sessionDirectory));
    // The error's type decides which fields are written: an archive error is told by its kind
    // alone, a file error needs its domain, both codes and the path to be rebuilt.
    if (const auto* kind = value.error.as<LongSessionRecordArchive::ArchiveError>()) {
        object.append(QStringLiteral("archiveError"), journalText(journalName(*kind)));
    } else if (const auto* file = value.error.as<FileError>()) {
        object.append(QStringLiteral("fileErrorDomain"), journalText(journalName(file->domain)));
        object.append(QStringLiteral("fileErrorCode"), qint64(file->code));
        object.append(QStringLiteral("fileErrorPosixCode"), qint64(file->posixCode));
        object.append(QStringLiteral("fileErrorPath"), file->path);
    } else {
        // write() then leaves the refusal out and still saves the rest of the journal.
        return std::nullopt;
    }
    if (value.keptIn)
        object.append(QStringLiteral("keptIn"), url(*value.keptIn));
    return JsonValue(std::move(object));
}

// None for a refusal this version does not know: it is not said.
std::optional<LongRecordSubmission::Refusal> readRefusal(const JsonReader& reader)
{
    const auto directory = readURL(reader, u"sessionDirectory");
    if (!directory)
        return std::nullopt;
    // A kind or a domain this version does not name (a newer version's), or
    // a code no int holds, is not known either.
    QVariantMap userInfo;
    const auto archiveError = journaledKind<LongSessionRecordArchive::ArchiveError>(
        reader, u"archiveError", kArchiveErrorsByOldNumber);
    const auto fileErrorDomain
        = journaledKind<FileError::Domain>(reader, u"fileErrorDomain", kFileErrorDomainsByOldNumber);
    // A kind that is not known drops the refusal. When neither key is there, this test passes and
    // archiveRefusal() decides what the fields amount to.
    if (!archiveError || !fileErrorDomain)
        return std::nullopt;
    // The map takes the same keys as the journal and the kinds as ints, the form in which
    // archiveRefusal() turns a notification's values back into an error.
    if (*archiveError)
        userInfo.insert(QStringLiteral("archiveError"), **archiveError);
    if (*fileErrorDomain)
        userInfo.insert(QStringLiteral("fileErrorDomain"), **fileErrorDomain);
    constexpr qint64 kIntLeast = std::numeric_limits<int>::min();
    constexpr qint64 kIntMost = std::numeric_limits<int>::max();
    for (const char16_t* field : { u"fileErrorCode", u"fileErrorPosixCode" }) {
        const auto number = reader.optional<qint64>(QStringView(field));
        if (!number)
            return std::nullopt;
        if (!*number)
            continue;
        // Checked before the cast to int: a stored 2147483648 does not fit, and narrowed it would
        // name a different error. An absent code was skipped above and is just not in the map.
        if (**number < kIntLeast || **number > kIntMost)
            return std::nullopt;
        userInfo.insert(QString::fromUtf16(field), int(**number));
    }
    const auto path = reader.optional<QString>(u"fileErrorPath");
    if (!path)
        return std::nullopt;
    if (*path)
        userInfo.insert(QStringLiteral("fileErrorPath"), **path);
    std::optional<Error> error = LongRecordSubmission::archiveRefusal(userInfo);
    if (!error)
        return std::nullopt;
    LongRecordSubmission::Refusal value { *directory, *std::move(error) };
    // Where the words went is an extra: if it is missing or is no file URL, the refusal is still
    // told, without the place.
    if (const auto kept = reader.optional<QString>(u"keptIn"); kept && *kept) {
        if (const auto folder = readURL(reader, u"keptIn"))
            value.keptIn = *folder;
    }
    return value;
}

} // namespace

namespace {

// "<64 hexadecimal digits>.json", the digits ASCII only.
bool isJournalName(const QString& name)
{
    // Keeps other names in the folder from being taken for journals. One with ".unreadable-" after
    // its key is among them, since its base is longer than 64 characters.
    if (!name.endsWith(QLatin1String(".json")))
        return false;
    const QStringView base = QStringView(name).chopped(5);
    if (base.size() != 64)
        return false;
    // The ranges are spelled out because QChar::isDigit() also accepts the digits of other
    // scripts. Capital letters pass too.
    for (const QChar c : base) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

} // namespace

// None when the stamp cannot be read, whatever the cause: the caller cannot tell a missing file
// from one that it may not look at.
std::optional<QString> LongRecordSubmission::fileIdentity(const QString& path)
{
    const auto stamp = FileStamp::read(path);
    if (!stamp)
        return std::nullopt;
    return stamp->identity();
}

LongRecordJournals::LongRecordJournals(Environment environment)
    : m_env(std::move(environment))
{
}

// Hashes the standardized path, so spellings that standardize alike share one journal. A session
// folder that is moved or renamed gets another key and does not find its old journal. The digest's
// 64 hexadecimal digits are what isJournalName() looks for.
QString LongRecordJournals::key(const QString& sessionDirectory)
{
    return Sha256::hexDigest(QStringView(CanonicalPath::standardized(sessionDirectory)));
}

Result<QString> LongRecordJournals::contentHash(const LongRecordSubmission::Content& value)
{
    const auto json = content(value);
    if (!json)
        return std::unexpected(json.error());
    // Sorted keys and the compact layout make the hash depend on the values and not on the order
    // in which content() appends them. Changing either option would give unchanged content a new
    // hash. The journal file itself is not hashed, so write() is free to use the default options.
    const auto bytes = JsonWriter::write(*json, { JsonWriter::Layout::compact, JsonWriter::KeyOrder::sorted });
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    return Sha256::hexDigest(QByteArrayView(*bytes));
}

// readIn() builds the same name for the folder it is given, and isJournalName() and keys() expect
// the same ending, so a change to it has to be made in all of them.
QString LongRecordJournals::path(const QString& key) const
{
    return QDir(m_env.directory).filePath(key + QStringLiteral(".json"));
}

// Gives the stored journal, an empty one when there is no file or when it was just moved aside, or
// an error. An error means the file is still in its place, so a caller must not take it for a
// session without a journal.
Result<LongRecordJournals::Journal> LongRecordJournals::read(const QString& key) const
{
    if (m_env.journalRead)
        m_env.journalRead();
    auto journal = readIn(m_env.directory, key);
    if (journal) {
        notePending(key, *journal);
        return journal;
    }
    // Relies on readIn() reporting bad content as JsonReadError and failures to open or read as
    // FileError: only the first kind may lead to the file being moved.
    if (!journal.error().as<JsonReadError>())
        return journal;
    // Its content does not read (cut short, damaged): kept beside for whoever
    // looks into it, and the session starts a new journal, so that its
    // record is made again from the session itself instead of being held
    // back for good. A file that could not be opened or read is left as it
    // is: the next read may succeed.
    const auto aside = AtomicRename::moveAsideUnreadable(path(key));
    if (!aside) {
        TROVLOG_ERROR(Trovlog::general(), "LongRecordSubmit: unreadable journal kept in place (%s)",
            LongRecordSubmission::safeErrorCategory(Error(aside.error())));
        // The first error is passed on, not an empty journal: with that, the next write would
        // replace the file that could not be moved.
        return journal;
    }
    TROVLOG_WARNING(Trovlog::general(), "LongRecordSubmit: unreadable journal moved aside to %s (%s)",
        QFileInfo(*aside).fileName(), LongRecordSubmission::safeErrorCategory(journal.error()));
    // Adds to the list kept for a pass, which was made before this file was moved; without it,
    // isSetAside() would answer no for this session until the pass ends.
    if (m_setAside)
        m_setAside->insert(key);
    return Journal {};
}

// None means that there is no folder, which differs from a folder with nothing in it. An
// environment that brings its own listing replaces the look at the disk.
std::optional<QStringList> LongRecordJournals::entries() const
{
    if (m_env.entries)
        return m_env.entries(m_env.directory);
    const QDir folder(m_env.directory);
    if (!folder.exists())
        return std::nullopt;
    // Hidden and system entries are asked for too, as QDir leaves them out otherwise. The order is
    // not defined, so callers must not depend on it.
    return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

std::optional<QStringList> LongRecordJournals::keys() const
{
    const std::optional<QStringList> names = entries();
    if (!names)
        return std::nullopt;
    QStringList keys;
    // isJournalName() has made sure of the ".json" ending, so taking off five characters leaves
    // exactly the 64 digits of the key.
    for (const QString& name : *names)
        if (isJournalName(name))
            keys.append(name.chopped(5));
    return keys;
}

// m_pending knows just the journals that this object has read or written. Until all were read, a
// list from it could lack keys, so the answer is none instead of a list that looks complete.
std::optional<QStringList> LongRecordJournals::pendingKeys() const
{
    if (!m_everyJournalRead)
        return std::nullopt;
    return QStringList(m_pending.begin(), m_pending.end());
}

// The caller's word, not checked here: it has to have read each journal first. Once is enough,
// because later reads and writes keep m_pending up to date.
void LongRecordJournals::noteEveryJournalRead()
{
    m_everyJournalRead = true;
}

bool LongRecordJournals::isSetAside(const QString& key) const
{
    // A journal in its place counts for more than a file beside it: once write() has made the new
    // journal, the session is no longer set aside, though the damaged file is still in the folder.
    if (QFileInfo::exists(path(key)))
        return false;
    // With a kept list this costs one lookup; without it, each question lists the whole folder.
    if (m_setAside)
        return m_setAside->contains(key);
    return keysSetAside().contains(key);
}

std::set<QString> LongRecordJournals::keysSetAside() const
{
    // The key is what stands before the marker, so the marker has to match the name that
    // moveAsideUnreadable() gives. A position of -1 means no marker and 0 means no key before it,
    // and both are skipped. Several files set aside for one key count once, and a missing folder
    // gives an empty set.
    static const QString kSetAside = QStringLiteral(".unreadable-");
    std::set<QString> keys;
    if (const std::optional<QStringList> names = entries())
        for (const QString& name : *names)
            if (const qsizetype at = name.indexOf(kSetAside); at > 0)
                keys.insert(name.left(at));
    return keys;
}

// From here until forgetSetAside(), isSetAside() answers from this list, and read() adds what it
// moves aside. A file that gets into the folder in some other way meanwhile is not noticed.
void LongRecordJournals::keepSetAside(std::set<QString> keys)
{
    m_setAside = std::move(keys);
}

void LongRecordJournals::forgetSetAside()
{
    // Reset to none, not to an empty set: an empty set would have isSetAside() say no for every
    // key, while none sends it back to the folder.
    m_setAside.reset();
}

// Uses no member state, so it can read a journal in any folder, and it changes nothing on disk.
// Which error type it returns matters, since read() decides by it whether the file is moved aside.
Result<LongRecordJournals::Journal> LongRecordJournals::readIn(const QString& directory, const QString& key)
{
    const QString path = QDir(directory).filePath(key + QStringLiteral(".json"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Also the answer when the directory itself does not exist yet, so a session without a
        // journal and a first start both read as an empty journal, not as an error.
        if (errno == ENOENT)
            return Journal {};
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::read, path)));
    }
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        // One call may bring less than the buffer holds, so it reads on until 0 marks the end:
        // 40000 bytes take at least three calls that bring data. A call interrupted by a signal is
        // repeated, not taken for a failure.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved before the close below, which may set errno itself and hide why the read
            // failed.
            const int error = errno;
            ::close(fd);
            return std::unexpected(Error(FileError::fromErrno(error, FileAccess::read, path)));
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    // The file's bytes are all in memory from here on, so the failures that follow are about
    // content and leave as JsonReadError.
    const auto reader = JsonReader::parse(bytes);
    if (!reader)
        return std::unexpected(Error(reader.error()));
    Journal journal;
    // The one field a journal must have; the rest may be absent. Of those, a damaged draft,
    // candidate, hash or deletion token still fails the whole journal.
    const auto generation = readGeneration(*reader, u"generation");
    if (!generation)
        return std::unexpected(Error(generation.error()));
    journal.generation = *generation;
    const auto draftObject = reader->optional<JsonReader>(u"draft");
    if (!draftObject)
        return std::unexpected(Error(draftObject.error()));
    if (*draftObject) {
        auto decoded = readDraft(**draftObject);
        if (!decoded)
            return std::unexpected(Error(decoded.error()));
        journal.draft = std::move(*decoded);
    }
    const auto pending = reader->optional<JsonReader>(u"pending");
    if (!pending)
        return std::unexpected(Error(pending.error()));
    if (*pending) {
        auto decoded = readCandidate(**pending);
        if (!decoded)
            return std::unexpected(Error(decoded.error()));
        journal.pending = std::move(*decoded);
    }
    const auto suspended = reader->optional<QList<JsonReader>>(u"suspended");
    if (!suspended)
        return std::unexpected(Error(suspended.error()));
    // No list and an empty list stay different, as write() stores an empty one as an empty array.
    // One entry that does not decode fails the journal, so that no suspended candidate is lost
    // unnoticed.
    if (*suspended) {
        QList<Candidate> candidates;
        for (const JsonReader& entry : **suspended) {
            auto decoded = readCandidate(entry);
            if (!decoded)
                return std::unexpected(Error(decoded.error()));
            candidates.append(std::move(*decoded));
        }
        journal.suspended = std::move(candidates);
    }
    auto hash = reader->optional<QString>(u"lastPublishedHash");
    if (!hash)
        return std::unexpected(Error(hash.error()));
    journal.lastPublishedHash = std::move(*hash);
    // Like the refusal below, the stamp is taken if it reads and passed over if not: losing either
    // is no reason to set aside a journal with a draft or a candidate in it.
    if (const auto stamp = reader->optional<JsonReader>(u"lastPublishedStamp"); stamp && *stamp)
        journal.lastPublishedStamp = readSourceStamp(**stamp);
    const auto token = reader->optional<QUuid>(u"deletionToken");
    if (!token)
        return std::unexpected(Error(token.error()));
    journal.deletionToken = *token;
    if (const auto told = reader->optional<JsonReader>(u"refusal"); told && *told)
        journal.refusal = readRefusal(**told);
    return journal;
}

namespace {

// Creates the missing folders of `path`, each private to the user.
Result<void> makePrivateFolders(const QString& path)
{
    const QString standardized = CanonicalPath::standardized(path);
    QString current;
    // Goes down from the root one folder at a time: "/a/b" tries "/a" and then "/a/b".
    for (const QString& part : standardized.split(u'/', Qt::SkipEmptyParts)) {
        current += u'/' + part;
        const QByteArray native = QFile::encodeName(current);
        // Tries to create without looking first, so a folder that another process makes at the
        // same moment does no harm. A folder that was already there keeps its permissions; 0700
        // goes to the ones made here.
        if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST)
            continue;
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, current)));
    }
    return {};
}

} // namespace

// Encodes the whole journal before the file is touched: if a part cannot be encoded, the journal
// on disk stays as it was.
Result<void> LongRecordJournals::write(const Journal& journal, const QString& key) const
{
    if (auto folders = makePrivateFolders(m_env.directory); !folders)
        return folders;
    JsonObject object;
    // Signed because JSON integers are read back as qint64, and readGeneration() refuses a
    // negative one.
    object.append(QStringLiteral("generation"), qint64(journal.generation));
    if (journal.draft)
        object.append(QStringLiteral("draft"), draft(*journal.draft));
    if (journal.pending) {
        auto pending = candidate(*journal.pending);
        if (!pending)
            return std::unexpected(pending.error());
        object.append(QStringLiteral("pending"), std::move(*pending));
    }
    if (journal.suspended) {
        JsonArray list;
        for (const Candidate& entry : *journal.suspended) {
            auto encoded = candidate(entry);
            if (!encoded)
                return std::unexpected(encoded.error());
            list.push_back(std::move(*encoded));
        }
        object.append(QStringLiteral("suspended"), std::move(list));
    }
    if (journal.lastPublishedHash)
        object.append(QStringLiteral("lastPublishedHash"), *journal.lastPublishedHash);
    // A stamp describes the source of the published hash, so it is not stored without one: a
    // journal that has a stamp but no hash loses the stamp here.
    if (journal.lastPublishedHash && journal.lastPublishedStamp)
        object.append(QStringLiteral("lastPublishedStamp"), sourceStamp(*journal.lastPublishedStamp));
    if (journal.deletionToken)
        object.append(QStringLiteral("deletionToken"), uuid(*journal.deletionToken));
    if (journal.refusal) {
        // An error that refusal() has no form for is left out, and the journal is saved without
        // it: the draft and the candidates matter more than the message.
        if (auto told = refusal(*journal.refusal))
            object.append(QStringLiteral("refusal"), std::move(*told));
    }
    const auto bytes = JsonWriter::write(JsonValue(std::move(object)), {});
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    AtomicWriteOptions options;
    // Readable and writable by the owner alone, in line with the folders above: the journal holds
    // the session's texts.
    options.mode = 0600;
    options.faultHook = m_env.writeFault;
    const auto written = AtomicFile::replace(path(key), *bytes, options);
    if (!written)
        return std::unexpected(Error(written.error()));
    // Noted after the file was replaced, not before: when the write fails, m_pending keeps what it
    // held and does not report a candidate that never reached the disk.
    notePending(key, journal);
    return {};
}

// Follows the journal last read or written under the key, so a candidate that is gone takes its
// key out again. Repeating a call changes nothing.
void LongRecordJournals::notePending(const QString& key, const Journal& journal) const
{
    if (journal.pending)
        m_pending.insert(key);
    else
        m_pending.erase(key);
}

// These names are stored in the journals. If one is changed, readCandidate() no longer knows the
// boundary in a file written before, and read() moves that journal aside.
QString toString(LongRecordSubmissionBoundary boundary)
{
    switch (boundary) {
    case LongRecordSubmission::Boundary::leaveDocument:
        return QStringLiteral("leaveDocument");
    case LongRecordSubmission::Boundary::sourceFinalized:
        return QStringLiteral("sourceFinalized");
    case LongRecordSubmission::Boundary::derivedCompleted:
        break;
    }
    return QStringLiteral("derivedCompleted");
}

std::optional<LongRecordSubmissionBoundary> boundaryFromString(const QString& raw)
{
    // Compares with toString(), so the names stand in one place. The list here is separate: a
    // boundary added there but not here would be written and then not read back.
    for (const auto boundary : { LongRecordSubmission::Boundary::leaveDocument,
             LongRecordSubmission::Boundary::sourceFinalized, LongRecordSubmission::Boundary::derivedCompleted }) {
        if (toString(boundary) == raw)
            return boundary;
    }
    return std::nullopt;
}

} // namespace velmora
