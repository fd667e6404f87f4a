/*
 * Builds, names and clears the folder in which a museum record is analysed as though it were a
 * finished long session. prepare compares the stored text with the record's text, then either
 * keeps the folder as it stands or has remove clear it and writes both files again. The seeded
 * manifest presents the record as an ended, fully transcribed session whose insights are still to
 * be made. No state is held in memory between calls: what prepare decides rests on the files it
 * finds on disk.
 */
#include "VelmoraTrovik/museum/backfill/MuseumBackfillWorkspace.h"

#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/Graphemes.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <sys/stat.h>

namespace velmora {

namespace {

// The folder and every missing parent, each new one private to the user.
Result<void> makePrivateFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    // The recursion climbs until it meets an existing folder or a path that is its own parent,
    // such as "/", and creates the missing folders on the way back down.
    if (QFileInfo(clean).isDir())
        return {};
    const QString parent = QFileInfo(clean).path();
    if (parent != clean) {
        if (auto made = makePrivateFolder(parent); !made)
            return made;
    }
    // EEXIST is no error here, since another thread or process may create the same folder after
    // the check above. A folder that already exists keeps its mode.
    if (::mkdir(PosixFile::encode(clean).constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, clean)));
    return {};
}

std::optional<QString> readUTF8(const QString& path)
{
    auto bytes = PosixFile::readFile(path);
    if (!bytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error. Without it the decoder
    // would hold the last bytes back for a next call and report none.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QUuid deterministicUUID(const QString& text)
{
    QByteArray bytes = Sha256::digest(text.toUtf8()).left(16);
    // Only the low four bits of byte 6 and the low six bits of byte 8 survive from the digest:
    // 0xA7 becomes 0x57, and 0xFF becomes 0xBF.
    bytes[6] = char(0x50 | (quint8(bytes[6]) & 0x0F));
    bytes[8] = char(0x80 | (quint8(bytes[8]) & 0x3F));
    return QUuid::fromRfc4122(bytes);
}

QString MuseumBackfillWorkspace::path(const QString& derivedSessionsRoot, const QString& sourceID)
{
    return QDir::cleanPath(derivedSessionsRoot) + u'/' + LongSessionStableSHA256::hexDigest(sourceID);
}

LongSessionTranscriptStore::Manifest MuseumBackfillWorkspace::seededManifest(
    const MuseumSource& source, LongSessionPromptPurpose purpose)
{
    LongSessionInsightState insights;
    insights.version = 3;
    insights.enabled = true;
    insights.phase = QStringLiteral("idle");
    insights.digestedCharCount = 0;
    insights.updatedAt = source.date;
    insights.finalNotesGenerated = false;
    insights.promptPurpose = purpose;
    insights.promptPurposeSelectedByUser = true;

    LongSessionTranscriptStore::Manifest manifest;
    manifest.recordFolderName = source.folder;
    // Both branches give the same id for the same record, so a workspace that is rebuilt keeps its
    // session identity.
    manifest.sessionID = UuidText::parse(source.id).value_or(deterministicUUID(source.id));
    manifest.startedAt = source.date;
    manifest.updatedAt = source.date;
    manifest.endedAt = source.date;
    manifest.terminal = true;
    manifest.durationSeconds = 0;
    // Graphemes are counted, not UTF-16 units: an "e" followed by a combining accent is one
    // character.
    manifest.rawCharacterCount = Graphemes::count(source.text);
    manifest.structuredCharacterCount = 0;
    if (!source.title.isEmpty())
        manifest.displayTitle = source.title;
    manifest.displayTitleSource = source.usesDefaultTitle ? LongSessionDisplayTitleSource::system
                                                          : LongSessionDisplayTitleSource::user;
    manifest.transcriptionStatus = QStringLiteral("complete");
    manifest.insights = std::move(insights);
    return manifest;
}

Result<void> MuseumBackfillWorkspace::prepare(const QString& workspace, const MuseumSource& source,
    LongSessionPromptPurpose purpose, GateFileManager& files)
{
    const QString raw = workspace + u'/' + LongSessionTranscriptStore::rawFileName();
    const QString manifestPath = workspace + u'/' + LongSessionTranscriptStore::manifestFileName();
    if (QFileInfo::exists(raw)) {
        // Text that can't be read or decoded counts as stale, just like a different text or an
        // absent manifest.
        const std::optional<QString> stored = readUTF8(raw);
        if (stored && *stored == source.text && QFileInfo::exists(manifestPath))
            return {};
        // A stale workspace: its runs belong to another text.
        const ExecuteSafetyGate::Receipt receipt = remove(workspace, files);
        using Kind = ExecuteSafetyGate::Outcome::Kind;
        if (receipt.outcome.kind != Kind::removed && receipt.outcome.kind != Kind::missing)
            return std::unexpected(Error(FileError::make(FileErrorCode::NSFileWriteNoPermissionError)));
    }
    if (auto made = makePrivateFolder(workspace); !made)
        return made;
    // The manifest goes last. A stop between the two writes leaves a raw text without a manifest,
    // which the next call clears and rebuilds.
    if (auto written = AtomicFile::replace(raw, source.text.toUtf8()); !written)
        return std::unexpected(Error(written.error()));
    auto encoded = seededManifest(source, purpose).encode();
    if (!encoded)
        return std::unexpected(encoded.error());
    if (auto written = AtomicFile::replace(manifestPath, *encoded); !written)
        return std::unexpected(Error(written.error()));
    return {};
}

ExecuteSafetyGate::Receipt MuseumBackfillWorkspace::remove(const QString& workspace, GateFileManager& files)
{
    // Cleaning drops a trailing slash. With one, path() would give the workspace itself instead of
    // its parent.
    const QString clean = QDir::cleanPath(workspace);
    return ExecuteSafetyGate::removePermanently(
        clean, files, std::nullopt, std::nullopt, std::nullopt, { QFileInfo(clean).path() });
}

} // namespace velmora
