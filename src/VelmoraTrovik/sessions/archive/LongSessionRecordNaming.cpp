/*
 * Builds record file names and decides how an existing record is treated: whose title it carries,
 * whether insights still have to reach it, and whether it may stay where it is. Names are cleaned
 * first, then fitted to the file system's byte limit. The title and insight checks start from the
 * session's saved state and open the record it points at when that state cannot settle the
 * question. portableTitleProtection takes the synchronization lock itself; the other functions
 * here take none.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"

#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/dates/DateFormatter.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileNameLimit.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace velmora::LongSessionRecordArchive {

namespace {

// Counted in graphemes, so the cut does not split an accented letter or an emoji. The limit in
// bytes is applied separately in recordFileName.
constexpr qsizetype kSafeComponentCharacters = 80;

// These are the characters Windows refuses in file names, together with control characters; "/" is
// also the path separator.
bool isForbiddenInFileName(char32_t c)
{
    switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'?':
    case U'*':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
        return true;
    default:
        return UnicodeProperties::isControl(c);
    }
}

// Only the ends are trimmed, so "..a.b. " becomes "a.b". A leading dot would hide the file on Unix
// systems. Text made of dots and spaces alone comes out empty, which makes the caller use its
// fallback.
QString trimmedDotsAndSpaces(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto trimmable = [](QChar c) { return c == u'.' || c == u' '; };
    while (start < end && trimmable(text[start]))
        ++start;
    while (end > start && trimmable(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The "value:" prefix is part of the hashed text. portableTitleProtection compares the result with
// the title hash in the saved state, so changing the prefix here alone would make unchanged titles
// look foreign.
QString titleHash(const QString& title)
{
    return LongSessionStableSHA256::hexDigest(QStringLiteral("value:") + title);
}

// Read and decoding failures both become nullopt, and the callers take it differently:
// portableTitleProtection then protects the title, while hasUnarchivedInsights answers false.
std::optional<QString> readUtf8(const QString& path)
{
    const auto bytes = PosixFile::readFile(path, kIdentityDocumentMaxBytes);
    if (!bytes)
        return std::nullopt;
    auto text = Utf8Decoder::decode(*bytes);
    if (!text)
        return std::nullopt;
    return *text;
}

// Looks at the immediate parent only: "/r/Work/a.md" is directly in "/r/Work", "/r/Work/x/a.md" is
// not.
bool isDirectlyIn(const QString& path, const QString& folder)
{
    return CanonicalPath::standardized(QFileInfo(path).path()) == CanonicalPath::standardized(folder);
}

} // namespace

QString safeFilenameComponent(const QString& text, const QString& fallback)
{
    QString replaced;
    replaced.reserve(text.size());
    UnicodeProperties::forEachScalar(text, [&](char32_t c) {
        if (isForbiddenInFileName(c))
            replaced.append(u'-');
        else
            replaced.append(QString::fromUcs4(&c, 1));
        return true;
    });
    // Forbidden characters are already dashes when white space is joined and the ends are trimmed,
    // so " Plan: Q1/Q2. " becomes "Plan- Q1-Q2".
    QString result = trimmedDotsAndSpaces(TextTrimming::splitAtWhiteSpace(replaced).join(u' '));
    // The fallback is shortened but not cleaned, so callers must pass one that is already a valid
    // name.
    if (result.isEmpty())
        result = fallback;
    return Graphemes::prefix(result, kSafeComponentCharacters);
}

QString dateString(const QDateTime& date, const QTimeZone& timeZone)
{
    // The fixed locale keeps digits and layout independent of the user's settings. The day follows
    // the time zone: 23:30 UTC is already the next date one hour further east.
    return DateFormatter::format(date, QStringLiteral("yyyy-MM-dd"), QStringLiteral("en_US_POSIX"), timeZone);
}

bool usesChinesePath(const QStringList& preferredLanguages)
{
    // Only the first language counts: "zh-Hans" before "en" selects Chinese names, the other order
    // does not.
    if (preferredLanguages.isEmpty())
        return false;
    return TextTrimming::trimmedWhitespacesAndNewlines(preferredLanguages.first())
        .toLower()
        .startsWith(u"zh");
}

QString recordFileLabel(LongSessionPromptPurpose purpose, bool chinesePath)
{
    switch (purpose) {
    case LongSessionPromptPurpose::meeting:
        return chinesePath ? QStringLiteral("会议纪要") : QStringLiteral("Meeting Notes");
    case LongSessionPromptPurpose::personal:
        return chinesePath ? QStringLiteral("个人记录") : QStringLiteral("Personal Note");
    }
    return {};
}

QString recordFileName(LongSessionPromptPurpose purpose, const QString& title, const QDateTime& startedAt,
    const QStringList& preferredLanguages, const QTimeZone& timeZone)
{
    const bool chinese = usesChinesePath(preferredLanguages);
    const QString safeTitle = safeFilenameComponent(
        title, chinese ? QStringLiteral("未命名录音") : QStringLiteral("Untitled Recording"));
    const QString tail = u'_' + dateString(startedAt, timeZone);
    const QString extension = QStringLiteral(".md");
    // Room for the largest collision number a folder is expected to need.
    const QString collisionRoom = QStringLiteral(" (99)");
    // Only the label and title are shortened, so date and extension always survive. For
    // "_2024-05-01", " (99)" and ".md" that reserves 11 + 5 + 3 = 19 bytes. The grapheme limit
    // alone would not do, as 80 Chinese characters already take about 240 bytes in UTF-8.
    const QString stem = FileNameLimit::capped(recordFileLabel(purpose, chinese) + u'_' + safeTitle,
        FileNameLimit::kMaxNameBytes - FileNameLimit::utf8Length(tail + collisionRoom + extension));
    return stem + tail + extension;
}

std::optional<MarkdownRecord::TitleSource> portableTitleSource(const QString& title, const QString& appTitle,
    const std::optional<LongSessionDisplayTitleSource>& appSource, bool appTitleUnchanged,
    const std::optional<MarkdownRecord>& previous)
{
    using TitleSource = MarkdownRecord::TitleSource;
    // This comes before the comparison with the app's title, so a record marked as user or AI
    // titled keeps that mark even when the app itself calls the same title a system one. A system
    // mark, or none, falls through.
    if (appTitleUnchanged && previous
        && Normalization::canonicallyEqual(previous->displayTitle(defaultRecordTitle()), title)) {
        const std::optional<TitleSource> kept = previous->titleSource();
        if (kept == TitleSource::user || kept == TitleSource::ai)
            return kept;
    }
    if (Normalization::canonicallyEqual(title, appTitle)) {
        // The title is the app's own but its origin is unknown, so none is claimed.
        if (!appSource)
            return std::nullopt;
        switch (*appSource) {
        case LongSessionDisplayTitleSource::system:
            return TitleSource::system;
        case LongSessionDisplayTitleSource::ai:
            return TitleSource::ai;
        case LongSessionDisplayTitleSource::user:
            return TitleSource::user;
        }
    }
    // The title differs from the app's here. A source noted in the previous record is carried
    // over; without one the title counts as the user's.
    if (previous && previous->titleSource())
        return previous->titleSource();
    return TitleSource::user;
}

PortableTitleProtection portableTitleProtection(const QString& sessionDirectory,
    const QStringList& currentTitles, const std::optional<QDateTime>& startedAt, const Calendar& calendar)
{
    // Held to the end, so that the state and the record it points at are read together without
    // another holder of this lock changing either in between.
    std::lock_guard guard(synchronizationLock());
    const PortableTitleProtection unprotected { false, std::nullopt };
    const PortableTitleProtection protectedUnread { true, std::nullopt };

    const auto state = loadState(sessionDirectory);
    if (!state)
        return unprotected;
    // The stored hash is of the title the app last wrote. If none of the current titles matches
    // it, the record is not opened and its title is not protected. A state without hashes skips
    // this test.
    if (state->appSectionSHA256) {
        const QString written = state->appSectionSHA256->title;
        const bool stillOurs = std::ranges::any_of(
            currentTitles, [&](const QString& title) { return titleHash(title) == written; });
        if (!stillOurs)
            return unprotected;
    }
    const std::optional<QUuid> sessionID
        = UuidText::parse(QFileInfo(QDir::cleanPath(sessionDirectory)).fileName());
    // From here on, a record that cannot be read or proved to be this session's is protected, with
    // no title to report, rather than treated as free to change.
    if (!sessionID)
        return protectedUnread;
    const std::optional<QString> text = readUtf8(state->filePath);
    if (!text)
        return protectedUnread;
    const QDateTime now = calendar.now();
    // The UUID handed to parse is random, so it cannot satisfy the comparison with the session's
    // id. The marker must be in the text as well.
    const auto record = MarkdownRecord::parse(*text, QUuid::createUuid(), now, now);
    if (!record || !text->contains(MarkdownRecord::identityMarker) || record->id() != *sessionID)
        return protectedUnread;
    const QString title = record->displayTitle(defaultRecordTitle());
    // A default title carries nothing worth keeping, whatever source the record gives for it.
    if (LongSessionL10n::isMeaninglessDefaultSessionTitle(title, startedAt, calendar))
        return unprotected;
    const std::optional<MarkdownRecord::TitleSource> source = record->titleSource();
    const bool ours = std::ranges::any_of(currentTitles,
        [&](const QString& current) { return Normalization::canonicallyEqual(current, title); });
    // A record titled "Budget" is kept when the app only knows "Recording". If the titles agree,
    // it is kept only when marked as user or AI; otherwise the flag is false but the title is
    // still returned.
    const bool keep
        = !ours || source == MarkdownRecord::TitleSource::user || source == MarkdownRecord::TitleSource::ai;
    return PortableTitleProtection { keep, title };
}

bool isReadyForReadableArchive(const LongSessionTranscriptStore::Manifest& manifest)
{
    return manifest.terminal || manifest.endedAt.has_value();
}

bool hasUnarchivedInsights(
    const QString& sessionDirectory, const LongSessionTranscriptStore::Manifest& manifest)
{
    // These manifest checks need no file access and come first. Stale insights do not count as
    // waiting, nor do those of a session whose shared record was deleted.
    if (manifest.sharedRecordDeletedAt || !isReadyForReadableArchive(manifest)
        || manifest.insightsSourceStale.value_or(false) || !manifest.insights)
        return false;
    const QList<LongSessionInsightItem> items
        = manifest.insights->finalItems.value_or(QList<LongSessionInsightItem>());
    const QString summary
        = TextTrimming::trimmedWhitespacesAndNewlines(manifest.insights->summary.value_or(QString()));
    if (items.isEmpty() && summary.isEmpty())
        return false;
    const std::optional<QUuid> sessionUuid
        = UuidText::parse(QFileInfo(QDir::cleanPath(sessionDirectory)).fileName());
    if (!sessionUuid)
        return false;
    const QString sessionID = UuidText::format(*sessionUuid);
    const auto state = loadState(sessionDirectory);
    // Without a state or a file there is no record for the insights to be missing from.
    if (!state || !FileStamp::read(state->filePath, true))
        return false;

    // With stored hashes the manifest's insights are rendered and parsed as a record, then
    // compared with what the app last wrote. The record file's own text is not read, so edits made
    // there do not change the answer.
    if (const auto& appHashes = state->appSectionSHA256) {
        QString title
            = TextTrimming::trimmedWhitespacesAndNewlines(manifest.displayTitle.value_or(QString()));
        if (title.isEmpty())
            title = LongSessionL10n::defaultNeutralSessionTitle(AppLanguage::en, manifest.startedAt);
        const QString text = LongSessionMarkdownExporter::document(title,
                                 summary.isEmpty() ? std::nullopt : std::optional<QString>(summary), items,
                                 QString(), QStringLiteral("placeholder"), AppLanguage::en)
            + QStringLiteral("\n\n<!-- velmora-session:") + sessionID + QStringLiteral(" -->\n");
        const auto rendered = LongSessionRecordDocument::parse(text, sessionID);
        if (!rendered)
            return false;
        const LongSessionRecordDocument::SectionHashes hashes = rendered->sectionHashes();
        // Only a part the manifest has can count: an empty summary is no difference, while
        // unchanged items with a new summary give true.
        return (!items.isEmpty() && hashes.insights != appHashes->insights)
            || (!summary.isEmpty() && hashes.overview != appHashes->overview);
    }

    // Without hashes there is no telling what the app wrote, so only a section still empty in the
    // file counts. Differing text already there gives false.
    const std::optional<QString> text = readUtf8(state->filePath);
    if (!text)
        return false;
    const auto record = LongSessionRecordDocument::parse(*text, sessionID);
    if (!record)
        return false;
    const auto& overview = record->semantic.overview;
    return (!items.isEmpty() && record->semantic.insights.isEmpty())
        || (!summary.isEmpty() && (!overview || TextTrimming::isBlank(*overview)));
}

bool keepsExistingRecordInPlace(const KeepInPlaceQuestion& question)
{
    if (question.forcesRelocation || !question.state || !question.state->contentSHA256
        || !question.existingRecord || question.titleChanged)
        return false;
    const QString& record = *question.existingRecord;
    // No requested folder is compared as an empty name, so a record filed in a named folder then
    // has to move.
    if (!Normalization::canonicallyEqual(historyFolderNameForRecordURL(record, question.root),
            question.requestedFolderName.value_or(QString())))
        return false;
    // Tested before the folder names below, so a record already at its destination stays even in a
    // default or legacy folder.
    if (isDirectlyIn(record, question.destinationFolder))
        return true;
    if (question.requestedFolderName.value_or(QString()).isEmpty() && isDirectlyIn(record, question.root))
        return true;
    // What remains must lie exactly one level below the root: with root "/r", "/r/Work/a.md" can
    // stay and "/r/Work/x/a.md" cannot.
    const QFileInfo parent(QFileInfo(CanonicalPath::standardized(record)).path());
    if (!isDirectlyIn(parent.filePath(), question.root))
        return false;
    const QString folder = parent.fileName();
    // Default and legacy category folders are not the user's own, so records there are not held in
    // place by the folder name alone.
    return !containsNameIgnoringCase(defaultSystemDirectoryNames(), folder)
        && !containsNameIgnoringCase(legacyDefaultCategoryNames(), folder);
}

} // namespace velmora::LongSessionRecordArchive
