/*
 * Converts the archive's per-session values to and from JSON and stores them as private files in
 * the session directory. Saving goes from the value through toJson and the JSON writer to an
 * atomic write; loading reads the bytes, parses them and checks field by field, so the caller gets
 * a complete value or the first error reported. The pending journal embeds the state and the
 * presentation snapshot through the same converters as their own files, so a change to either
 * format also changes the journal. That journal is written by comparing with what is on disk, and
 * the exact bytes are handed back because later steps must present them again.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"

#include "VelmoraBase/dates/EpochTime.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/CompareAndWrite.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QDir>
#include <QFileInfo>

namespace velmora::LongSessionRecordArchive {

namespace {

using LongSessionRecordDocument::SectionHashes;

// The append order becomes the order in the file wherever the value is written in declaration
// order, as for the state and the journal.
JsonValue hashesJson(const SectionHashes& hashes)
{
    JsonObject object;
    object.append(QStringLiteral("title"), hashes.title);
    object.append(QStringLiteral("overview"), hashes.overview);
    object.append(QStringLiteral("insights"), hashes.insights);
    object.append(QStringLiteral("structured"), hashes.structured);
    object.append(QStringLiteral("raw"), hashes.raw);
    return object;
}

// Builds the dotted path of the failing key: a reader at "rootIdentity" with key "device" reports
// "rootIdentity.device", and a reader with an empty path reports just "device".
JsonReadError wrongType(const JsonReader& reader, QStringView key, const char* expected)
{
    const QString path = reader.path().isEmpty() ? key.toString() : reader.path() + u'.' + key.toString();
    return JsonReadError { JsonReadError::Kind::wrongType, path, QString::fromLatin1(expected) };
}

// Keeps three outcomes apart: a missing key gives an empty optional, a readable object gives the
// hashes, and an object that does not decode is an error. Treating the last as missing would make
// a damaged baseline look like one that was never stored.
JsonReadResult<std::optional<SectionHashes>> optionalHashes(const JsonReader& reader, QStringView key)
{
    const JsonReadResult<std::optional<QJsonObject>> object = reader.optional<QJsonObject>(key);
    if (!object)
        return std::unexpected(object.error());
    // Two layers are unwrapped here: the result was checked above, and this tests the optional
    // inside it.
    if (!*object)
        return std::optional<SectionHashes>();
    std::optional<SectionHashes> hashes = SectionHashes::fromJson(**object);
    if (!hashes)
        return std::unexpected(wrongType(reader, key, "section hashes"));
    return hashes;
}

// The identity must be present. Its own fields are then read through the nested reader, so their
// errors come from there.
JsonReadResult<FileIdentity> identityAt(const JsonReader& reader, QStringView key)
{
    const JsonReadResult<JsonReader> nested = reader.required<JsonReader>(key);
    if (!nested)
        return std::unexpected(nested.error());
    return FileIdentity::fromJson(*nested);
}

// Shared by the encoders, which differ in key order: the snapshot's own file uses sorted keys,
// while the state and the journal keep the order of the append calls.
velmora::Result<QByteArray> write(const JsonValue& value, JsonWriter::KeyOrder order)
{
    JsonWriter::Options options;
    options.keyOrder = order;
    auto bytes = JsonWriter::write(value, options);
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    return *bytes;
}

// Serves both the snapshot's own file and the "presentation" object of the journal. The journal is
// written in declaration order, so the same snapshot can have its keys in a different order there;
// compare decoded values, not bytes. Missing optional texts leave their key out instead of storing
// an empty string, so absent and empty stay distinct.
JsonValue presentationJson(const PresentationSnapshot& snapshot)
{
    JsonObject object;
    object.append(QStringLiteral("version"), snapshot.version);
    object.append(QStringLiteral("documentSHA256"), snapshot.documentSHA256);
    object.append(QStringLiteral("title"), snapshot.title);
    if (snapshot.overview)
        object.append(QStringLiteral("overview"), *snapshot.overview);
    JsonArray insights;
    // Qt counts with a signed type and the array reserves with an unsigned one, hence the cast.
    insights.reserve(size_t(snapshot.insights.size()));
    // The date strategy must match the one presentationFromJson passes when it reads the items, or
    // the insight dates would shift.
    for (const LongSessionInsightItem& item : snapshot.insights)
        insights.push_back(item.toJson(InsightDateStrategy::secondsSinceReferenceDate));
    object.append(QStringLiteral("insights"), std::move(insights));
    if (snapshot.structuredText)
        object.append(QStringLiteral("structuredText"), *snapshot.structuredText);
    if (snapshot.rawText)
        object.append(QStringLiteral("rawText"), *snapshot.rawText);
    object.append(QStringLiteral("promptPurpose"), toString(snapshot.promptPurpose));
    object.append(
        QStringLiteral("synchronizedAt"), EpochTime::secondsSinceReferenceDate(snapshot.synchronizedAt));
    return object;
}

// Reads all the top-level fields before looking at any error, then reports the first failure in
// the order of the list below. If both "title" and "insights" are bad, the error names "title". No
// field may be dereferenced before that loop has passed, since a failed result holds no value.
JsonReadResult<PresentationSnapshot> presentationFromJson(const JsonReader& reader)
{
    PresentationSnapshot snapshot;
    const auto version = reader.required<int>(u"version");
    const auto digest = reader.required<QString>(u"documentSHA256");
    const auto title = reader.required<QString>(u"title");
    const auto overview = reader.optional<QString>(u"overview");
    const auto insights = reader.required<QList<JsonReader>>(u"insights");
    const auto structured = reader.optional<QString>(u"structuredText");
    const auto raw = reader.optional<QString>(u"rawText");
    const auto purpose = reader.requiredEnum(u"promptPurpose", longSessionPromptPurposeFromString);
    const auto synchronizedAt = reader.required<double>(u"synchronizedAt");
    // Each entry is null for a field that was read and points at its error otherwise. The pointers
    // refer to the locals above, which outlive the loop. A new field must be added to this list as
    // well as read, or its failure would go unnoticed until it is dereferenced.
    for (const JsonReadError* error : { version ? nullptr : &version.error(),
             digest ? nullptr : &digest.error(), title ? nullptr : &title.error(),
             overview ? nullptr : &overview.error(), insights ? nullptr : &insights.error(),
             structured ? nullptr : &structured.error(), raw ? nullptr : &raw.error(),
             purpose ? nullptr : &purpose.error(), synchronizedAt ? nullptr : &synchronizedAt.error() }) {
        if (error)
            return std::unexpected(*error);
    }
    // The stored version is kept as read and not compared with the current one;
    // savePresentationSnapshot sets it when writing.
    snapshot.version = *version;
    snapshot.documentSHA256 = *digest;
    snapshot.title = *title;
    snapshot.overview = *overview;
    // One item that does not decode fails the whole snapshot, so a caller never gets a shortened
    // list of insights.
    for (const JsonReader& item : *insights) {
        auto decoded = LongSessionInsightItem::fromJson(item, InsightDateStrategy::secondsSinceReferenceDate);
        if (!decoded)
            return std::unexpected(decoded.error());
        snapshot.insights.append(std::move(*decoded));
    }
    snapshot.structuredText = *structured;
    snapshot.rawText = *raw;
    snapshot.promptPurpose = *purpose;
    // A valid JSON number may still not convert to a date, so this is a second check after the
    // type check and is reported against the same key.
    const std::optional<QDateTime> date = EpochTime::fromSecondsSinceReferenceDate(*synchronizedAt);
    if (!date)
        return std::unexpected(wrongType(reader, u"synchronizedAt", "date"));
    snapshot.synchronizedAt = *date;
    return snapshot;
}

velmora::Result<QByteArray> readFileAt(const QString& path, qint64 maxBytes = -1)
{
    auto bytes = PosixFile::readFile(path, maxBytes);
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    return *bytes;
}

// Turns a JSON error into the general Error, so loaders return one error type for read and decode
// failures. The argument is taken by value so that its content can be moved out.
template <class T> velmora::Result<T> decoded(JsonReadResult<T> value)
{
    if (!value)
        return std::unexpected(Error(value.error()));
    return std::move(*value);
}

// The folder has to exist before the atomic write, so it is created first; if that fails, nothing
// is written at the target.
velmora::Result<void> writePrivately(const QString& path, const QByteArray& bytes)
{
    if (auto made = longsession_store::makePrivateDirectories(QFileInfo(path).path()); !made)
        return std::unexpected(Error(made.error()));
    AtomicWriteOptions options;
    // Read and write for the owner, nothing for group or others.
    options.mode = 0600;
    if (auto written = AtomicFile::replace(path, bytes, options); !written)
        return std::unexpected(Error(written.error()));
    return {};
}

} // namespace

// A stamp without a creation time gives birth 0. Two such identities are told apart by device and
// inode alone, while an identity with 0 never equals one that has a birth time, even for the same
// numbers.
FileIdentity FileIdentity::of(const FileStamp& stamp)
{
    return FileIdentity { stamp.device, stamp.inode, stamp.creationNs.value_or(0) };
}

JsonValue FileIdentity::toJson() const
{
    JsonObject object;
    // Linux keeps both numbers far below 2^63; JSON carries them as signed.
    object.append(QStringLiteral("device"), static_cast<qint64>(device));
    object.append(QStringLiteral("inode"), static_cast<qint64>(inode));
    object.append(QStringLiteral("birthNanoseconds"), birthNanoseconds);
    return object;
}

JsonReadResult<FileIdentity> FileIdentity::fromJson(const JsonReader& reader)
{
    // Read as signed because toJson stored it signed; the sign is checked below before the value
    // becomes unsigned.
    const auto device = reader.required<qint64>(u"device");
    if (!device)
        return std::unexpected(device.error());
    const auto inode = reader.required<qint64>(u"inode");
    if (!inode)
        return std::unexpected(inode.error());
    const auto birth = reader.optional<qint64>(u"birthNanoseconds");
    if (!birth)
        return std::unexpected(birth.error());
    // Without this check the cast would wrap: -1 would become 18446744073709551615 and pass as a
    // real device number.
    if (*device < 0)
        return std::unexpected(wrongType(reader, u"device", "unsigned integer"));
    if (*inode < 0)
        return std::unexpected(wrongType(reader, u"inode", "unsigned integer"));
    return FileIdentity { quint64(*device), quint64(*inode), birth->value_or(0) };
}

// Writes the version the value carries; replacing it with the current one is the job of saveState.
// The three hash fields are left out when unset, and fromJson reads a missing key back as unset,
// so a round trip keeps the value equal.
JsonValue ArchiveState::toJson() const
{
    JsonObject object;
    object.append(QStringLiteral("version"), version);
    object.append(QStringLiteral("filePath"), filePath);
    if (contentSHA256)
        object.append(QStringLiteral("contentSHA256"), *contentSHA256);
    if (sectionSHA256)
        object.append(QStringLiteral("sectionSHA256"), hashesJson(*sectionSHA256));
    if (appSectionSHA256)
        object.append(QStringLiteral("appSectionSHA256"), hashesJson(*appSectionSHA256));
    return object;
}

// Stops at the first bad field in reading order and fills the state only after all reads
// succeeded. Any integer is accepted as the version, so a state stored as 2 loads as 2.
JsonReadResult<ArchiveState> ArchiveState::fromJson(const JsonReader& reader)
{
    ArchiveState state;
    const auto version = reader.required<int>(u"version");
    if (!version)
        return std::unexpected(version.error());
    const auto filePath = reader.required<QString>(u"filePath");
    if (!filePath)
        return std::unexpected(filePath.error());
    const auto content = reader.optional<QString>(u"contentSHA256");
    if (!content)
        return std::unexpected(content.error());
    auto sections = optionalHashes(reader, u"sectionSHA256");
    if (!sections)
        return std::unexpected(sections.error());
    auto appSections = optionalHashes(reader, u"appSectionSHA256");
    if (!appSections)
        return std::unexpected(appSections.error());
    state.version = *version;
    state.filePath = *filePath;
    state.contentSHA256 = *content;
    state.sectionSHA256 = std::move(*sections);
    state.appSectionSHA256 = std::move(*appSections);
    return state;
}

velmora::Result<QByteArray> ArchiveState::encode() const
{
    return write(toJson(), JsonWriter::KeyOrder::declaration);
}

JsonReadResult<ArchiveState> ArchiveState::decode(const QByteArray& bytes)
{
    const auto reader = JsonReader::parse(bytes);
    if (!reader)
        return std::unexpected(reader.error());
    return fromJson(*reader);
}

// Uses sorted keys, unlike the state and the journal, and keeps the version the snapshot carries.
velmora::Result<QByteArray> encodePresentationSnapshot(const PresentationSnapshot& snapshot)
{
    return write(presentationJson(snapshot), JsonWriter::KeyOrder::sorted);
}

JsonReadResult<PresentationSnapshot> decodePresentationSnapshot(const QByteArray& bytes)
{
    const auto reader = JsonReader::parse(bytes);
    if (!reader)
        return std::unexpected(reader.error());
    return presentationFromJson(*reader);
}

// Nests the full state and snapshot, so that recovery can write both files from the journal alone.
JsonValue PendingFirstArchive::toJson() const
{
    JsonObject object;
    object.append(QStringLiteral("version"), version);
    object.append(QStringLiteral("transactionID"), UuidText::format(transactionID));
    object.append(QStringLiteral("sessionID"), sessionID);
    object.append(QStringLiteral("rootPath"), rootPath);
    object.append(QStringLiteral("rootIdentity"), rootIdentity.toJson());
    object.append(QStringLiteral("sessionIdentity"), sessionIdentity.toJson());
    object.append(QStringLiteral("parentIdentity"), parentIdentity.toJson());
    object.append(QStringLiteral("state"), state.toJson());
    object.append(QStringLiteral("presentation"), presentationJson(presentation));
    // The key is absent as long as the record file's identity is not known, and fromJson turns
    // that absence back into an empty optional.
    if (documentIdentity)
        object.append(QStringLiteral("documentIdentity"), documentIdentity->toJson());
    return object;
}

// The three folder identities, the state and the presentation are required, so a journal missing
// any of them does not decode at all. Only the record file's identity may be absent.
JsonReadResult<PendingFirstArchive> PendingFirstArchive::fromJson(const JsonReader& reader)
{
    PendingFirstArchive entry;
    const auto version = reader.required<int>(u"version");
    if (!version)
        return std::unexpected(version.error());
    const auto transaction = reader.required<QUuid>(u"transactionID");
    if (!transaction)
        return std::unexpected(transaction.error());
    const auto session = reader.required<QString>(u"sessionID");
    if (!session)
        return std::unexpected(session.error());
    const auto root = reader.required<QString>(u"rootPath");
    if (!root)
        return std::unexpected(root.error());
    auto rootIdentity = identityAt(reader, u"rootIdentity");
    if (!rootIdentity)
        return std::unexpected(rootIdentity.error());
    auto sessionIdentity = identityAt(reader, u"sessionIdentity");
    if (!sessionIdentity)
        return std::unexpected(sessionIdentity.error());
    auto parentIdentity = identityAt(reader, u"parentIdentity");
    if (!parentIdentity)
        return std::unexpected(parentIdentity.error());
    const auto stateReader = reader.required<JsonReader>(u"state");
    if (!stateReader)
        return std::unexpected(stateReader.error());
    auto state = ArchiveState::fromJson(*stateReader);
    if (!state)
        return std::unexpected(state.error());
    const auto presentationReader = reader.required<JsonReader>(u"presentation");
    if (!presentationReader)
        return std::unexpected(presentationReader.error());
    auto presentation = presentationFromJson(*presentationReader);
    if (!presentation)
        return std::unexpected(presentation.error());
    const auto documentReader = reader.optional<JsonReader>(u"documentIdentity");
    if (!documentReader)
        return std::unexpected(documentReader.error());
    // Absent is fine, but an identity that is present and malformed fails the journal; dropping it
    // would make the entry look as if the record file had not been created yet.
    if (*documentReader) {
        auto document = FileIdentity::fromJson(**documentReader);
        if (!document)
            return std::unexpected(document.error());
        entry.documentIdentity = *document;
    }
    entry.version = *version;
    entry.transactionID = *transaction;
    entry.sessionID = *session;
    entry.rootPath = *root;
    entry.rootIdentity = *rootIdentity;
    entry.sessionIdentity = *sessionIdentity;
    entry.parentIdentity = *parentIdentity;
    entry.state = std::move(*state);
    entry.presentation = std::move(*presentation);
    return entry;
}

velmora::Result<QByteArray> PendingFirstArchive::encode() const
{
    return write(toJson(), JsonWriter::KeyOrder::declaration);
}

JsonReadResult<PendingFirstArchive> PendingFirstArchive::decode(const QByteArray& bytes)
{
    const auto reader = JsonReader::parse(bytes);
    if (!reader)
        return std::unexpected(reader.error());
    return fromJson(*reader);
}

JsonValue EditingBaseline::toJson() const
{
    JsonObject object;
    object.append(QStringLiteral("contentHash"), contentHash);
    if (external)
        object.append(QStringLiteral("external"), hashesJson(*external));
    if (app)
        object.append(QStringLiteral("app"), hashesJson(*app));
    return object;
}

// Only the content hash is required. Either side's hashes may be missing, but hashes that are
// present and malformed are an error, as optionalHashes decides.
JsonReadResult<EditingBaseline> EditingBaseline::fromJson(const JsonReader& reader)
{
    EditingBaseline baseline;
    const auto hash = reader.required<QString>(u"contentHash");
    if (!hash)
        return std::unexpected(hash.error());
    auto external = optionalHashes(reader, u"external");
    if (!external)
        return std::unexpected(external.error());
    auto app = optionalHashes(reader, u"app");
    if (!app)
        return std::unexpected(app.error());
    baseline.contentHash = *hash;
    baseline.external = std::move(*external);
    baseline.app = std::move(*app);
    return baseline;
}

velmora::Result<void> saveState(const ArchiveState& state, const QString& stateFile)
{
    // Whatever version the state was read as, it is written as the current one.
    ArchiveState current = state;
    // The version is set on the copy, so the caller's state keeps its own: one loaded as 2 is
    // stored as 3 and still says 2 in memory.
    current.version = ArchiveState::kCurrentVersion;
    auto bytes = current.encode();
    if (!bytes)
        return std::unexpected(bytes.error());
    return writePrivately(stateFile, *bytes);
}

velmora::Result<void> savePresentationSnapshot(
    const PresentationSnapshot& snapshot, const QString& sessionDirectory)
{
    // The same rule as in saveState: the file gets the current version, the caller's snapshot
    // stays as it was.
    PresentationSnapshot current = snapshot;
    current.version = kPresentationSnapshotVersion;
    auto bytes = encodePresentationSnapshot(current);
    if (!bytes)
        return std::unexpected(bytes.error());
    return writePrivately(QDir(sessionDirectory).filePath(presentationFileName()), *bytes);
}

// Works in three steps: look at what is at the path, encode, then let CompareAndWrite do the
// checked exchange. The first look gives early, specific errors; the comparison inside the
// exchange is what decides. The returned bytes are what the next call must pass as `replacing`, or
// the removal as its expected content.
velmora::Result<QByteArray> savePendingFirstArchive(const PendingFirstArchive& entry,
    const QString& sessionDirectory, const std::optional<QByteArray>& replacing, GateFileManager& files,
    const AtomicFaultHook& faultHook)
{
    const QString target = QDir(sessionDirectory).filePath(pendingFirstArchiveFileName());
    const auto existing = FileStamp::read(target);
    // An update needs the earlier journal to be there as a regular file. If it is gone, the file
    // error is returned and no new journal is created in its place; a folder at that path is
    // invalidArchiveState.
    if (replacing) {
        if (!existing)
            return std::unexpected(Error(existing.error()));
        if (existing->kind != FileStamp::Kind::regular)
            return std::unexpected(Error(ArchiveError::invalidArchiveState));
    } else if (existing || !existing.error().isNoSuchFile()) {
        // Anything in the way, or something that cannot even be looked at.
        return std::unexpected(existing ? Error(ArchiveError::invalidArchiveState) : Error(existing.error()));
    }

    PendingFirstArchive current = entry;
    current.version = PendingFirstArchive::kCurrentVersion;
    // Encoded once, and the same bytes serve the write, the cleanup after a failure and the return
    // value, so the three cannot disagree.
    auto bytes = current.encode();
    if (!bytes)
        return std::unexpected(bytes.error());

    // The comparison, the exchange and the read-back run under the session
    // folder's lock; a file that appeared or changed since the look above is
    // swapped back and kept.
    CompareAndWriteOptions options;
    options.write.mode = 0600;
    options.write.faultHook = faultHook;
    // A first write expects an empty place, an update expects the exact earlier bytes. An empty
    // byte array in `replacing` still means a file must exist, since the optional itself is set.
    const ExpectedContent expected
        = replacing ? ExpectedContent::bytes(*replacing) : ExpectedContent::absent();
    const auto written = CompareAndWrite::replace(target, expected, *bytes, options);
    if (written)
        return *bytes;

    // This local hides the header's failure() helper for the rest of the function, so errors are
    // built with std::unexpected directly.
    const CompareAndWriteError& failure = written.error();
    // Must come before the cleanup: on a conflict the file at the path is not the one this call
    // wrote, so it is left alone.
    if (failure.kind == CompareAndWriteError::Kind::conflict)
        return std::unexpected(Error(ArchiveError::invalidArchiveState));
    // Only a first write cleans up. In an update a journal existed before the call, and removing
    // the file could leave a half-made record without the entry that lets it be recovered. The
    // removal's own result is ignored, so the caller sees the write's error.
    if (!replacing) {
        // Ours may be in place; the gate removes it only while it still holds
        // exactly these bytes.
        (void)ExecuteSafetyGate::removeVerifiedWorkFile(target, *bytes,
            ExecuteSafetyGate::WorkFilePurpose {
                ExecuteSafetyGate::WorkFilePurpose::Kind::recordArchivePending, {} },
            files);
    }
    // Checked after the cleanup, so a first write whose read-back differs also goes through the
    // attempt to remove it. Other failures carry the file error.
    if (failure.kind == CompareAndWriteError::Kind::readBackMismatch)
        return std::unexpected(Error(ArchiveError::invalidArchiveState));
    return std::unexpected(Error(failure.file));
}

// Reads with the size cap, then decodes. A missing file comes back as a read error, so a caller
// that treats "no state yet" as normal has to tell that error from a decode failure.
velmora::Result<ArchiveState> loadState(const QString& sessionDirectory)
{
    auto bytes = readFileAt(QDir(sessionDirectory).filePath(stateFileName()), kArchiveStateMaxBytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    return decoded(ArchiveState::decode(*bytes));
}

velmora::Result<PresentationSnapshot> loadPresentationSnapshot(const QString& sessionDirectory)
{
    auto bytes = readFileAt(QDir(sessionDirectory).filePath(presentationFileName()));
    if (!bytes)
        return std::unexpected(bytes.error());
    return decoded(decodePresentationSnapshot(*bytes));
}

velmora::Result<PendingFile> loadPendingFirstArchive(const QString& sessionDirectory)
{
    // The cap holds on the open file itself, so a file that grows after a
    // size check cannot make the read larger.
    auto bytes = readFileAt(
        QDir(sessionDirectory).filePath(pendingFirstArchiveFileName()), kPendingFirstArchiveMaxBytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    // Decoding works on the bytes while they are still held here; they are moved into the result
    // only afterwards.
    auto entry = decoded(PendingFirstArchive::decode(*bytes));
    if (!entry)
        return std::unexpected(entry.error());
    // Returns the bytes as read next to the entry, because encoding the entry again need not
    // reproduce them: other spacing or an unknown key would be lost. Removing or replacing the
    // journal requires an exact match with the file.
    return PendingFile { std::move(*entry), std::move(*bytes) };
}

} // namespace velmora::LongSessionRecordArchive
