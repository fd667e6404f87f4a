/*
 * Finds the short dictations in a library's day files, cuts them into dated entries and picks
 * those that fit a topic. entries walks the short-record folders and hands each readable day file
 * to parse, which splits it at its time headings. It then filters and sorts what comes back,
 * oldest first. candidates works on such a list without touching files and returns the best
 * matches first. Files that cannot be used are passed over, so a caller sees fewer entries and no
 * error.
 */
#include "VelmoraTrovik/museum/chains/MuseumShortRecordReader.h"

#include "VelmoraTrovik/museum/chains/MuseumChainMaterials.h"
#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

#include "VelmoraBase/dates/DateFormatter.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/files/RootDirectory.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"

#include "VelmoraRecords/document/MarkdownRecord.h"

#include <QUuid>

#include <algorithm>
#include <numeric>
#include <vector>

namespace velmora::MuseumShortRecordReader {

namespace {

// Matches a whole line such as "## 9:05" or "### 09:05:30". A line with words after the time is no
// heading and stays part of the body.
constexpr char16_t kHeading[] = uR"((?m)^#{2,3}[ \t]*(\d{1,2}:\d{2}(?::\d{2})?)[ \t]*$)";
constexpr char16_t kDayPattern[] = uR"(^\d{4}-\d{2}-\d{2}$)";
constexpr char16_t kRecordMarker[] = u"<!-- velmora-session:";

const RegularExpression& heading()
{
    // Compiled once, on first use, and dereferenced at once, so the pattern above has to be a
    // valid one.
    static const RegularExpression pattern = *RegularExpression::compile(kHeading);
    return pattern;
}

bool isDay(const QString& text)
{
    static const RegularExpression pattern = *RegularExpression::compile(kDayPattern);
    const auto found = pattern.contains(text);
    // Only a name read as a day names a day file; any other file is skipped.
    return found && *found;
}

// Stands for a time that cannot be read. Such an entry sorts before the dated ones, and a since
// date later than year 1 drops it.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

} // namespace

QList<MuseumShortEntry> entries(
    const QString& libraryRoot, const std::optional<QDateTime>& since, const QTimeZone& zone)
{
    const auto root = RootDirectory::open(libraryRoot);
    if (!root)
        return {};
    const QStringList& folderNames = ShortRecordArchive::generatedFolderNames();
    DirectoryWalkOptions options;
    options.skipHidden = true;
    options.logSkippedNames = false;
    // Only the short-record folders of the root itself are opened.
    options.prune = [&folderNames](const WalkEntry& entry) {
        return entry.depth > 0 || !folderNames.contains(entry.name);
    };
    const auto listing = DirectoryWalker::walkAt(root->fd(), options, libraryRoot);
    if (!listing)
        return {};

    // A coarse limit by file name that saves reading old files. It lies one day before since, so
    // with 2024-05-10 the file 2024-05-09 is still read; the exact test on each entry follows
    // after the loop.
    std::optional<QString> cutoffDay;
    if (since)
        cutoffDay = DateFormatter::format(
            since->addSecs(-86'400), QStringLiteral("yyyy-MM-dd"), QStringLiteral("en_US_POSIX"), zone);

    QList<MuseumShortEntry> result;
    for (const WalkEntry& entry : listing->entries) {
        // A link, named like a day file or not, is never read.
        if (entry.depth != 1 || entry.stamp.kind != FileStamp::Kind::regular)
            continue;
        // Splits at the last dot: "2024-05-10.MD" gives the day 2024-05-10, while
        // "2024-05-10.old.md" leaves "2024-05-10.old", which is no day.
        const qsizetype dot = entry.name.lastIndexOf(u'.');
        if (dot < 0 || entry.name.mid(dot + 1).toLower() != u"md")
            continue;
        const QString day = entry.name.left(dot);
        // Names with padded year, month and day sort as text in date order, so a plain string
        // comparison is enough.
        if (cutoffDay && day < *cutoffDay)
            continue;
        if (!isDay(day))
            continue;
        const auto contents = RootAccess::readBeneath(*root, entry.relativePath, RootAccess::kRecordMaxBytes);
        if (!contents)
            continue;
        const QString text = QString::fromUtf8(contents->bytes);
        // Bytes that are not valid UTF-8 are replaced on decoding and do not come back the same,
        // so the file is skipped rather than read with altered text.
        if (text.toUtf8() != contents->bytes)
            continue;
        result.append(parse(text, day, QUrl::fromLocalFile(root->absolutePath(entry.relativePath)), zone));
    }
    if (since)
        result.removeIf([&](const MuseumShortEntry& shortEntry) { return shortEntry.date < *since; });
    // Entries of the same time keep the order in which they were read.
    std::stable_sort(result.begin(), result.end(),
        [](const MuseumShortEntry& a, const MuseumShortEntry& b) { return a.date < b.date; });
    return result;
}

QList<MuseumShortEntry> parse(
    const QString& markdown, const QString& day, const QUrl& fileURL, const QTimeZone& zone)
{
    QString text = markdown;
    if (markdown.contains(QStringView(kRecordMarker))) {
        // Only the record's original text is wanted; its dates are not.
        const QDateTime standIn = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
        if (const auto record = MarkdownRecord::parse(markdown, QUuid::createUuid(), standIn, standIn))
            text = record->rawText();
    }
    // The match positions count in text, which can differ from markdown once a record was
    // unwrapped, so the slices below must be cut from text. Words above the first heading belong
    // to no entry.
    const auto matches = heading().matches(text);
    // A day file whose headings cannot be found is passed over whole, as a
    // file that cannot be read is: no entry is cut from half its headings.
    if (!matches)
        return {};
    const DateFormatter formatter(QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("en_US_POSIX"), zone);
    QList<MuseumShortEntry> result;
    for (qsizetype index = 0; index < matches->size(); ++index) {
        const RegexMatch& match = matches->at(index);
        const qsizetype bodyStart = match.range().end();
        // In "## 9:05", "foo", "## 9:07" on three lines, the first heading ends at 7 and the next
        // starts at 12, so the slice is the five characters around "foo", trimmed to "foo". The
        // last body runs to the end of the text.
        const qsizetype bodyEnd
            = index + 1 < matches->size() ? matches->at(index + 1).range().location : text.size();
        const QString body = TextTrimming::trimmedWhitespacesAndNewlines(
            QStringView(text).mid(bodyStart, bodyEnd - bodyStart));
        if (body.isEmpty())
            continue;
        const QString writtenTime = match.captured(text, 1);
        QString time = writtenTime;
        // Brings the time to the form the formatter expects: "9:05" becomes "9:05:00" and then
        // "09:05:00", and "9:05:30" only gains the leading zero.
        if (time.size() <= 5)
            time += QStringLiteral(":00");
        if (time.size() == 7)
            time.prepend(u'0');
        MuseumShortEntry entry;
        // Built from the day, the time as written and a hash of the body, not from the path.
        // Editing the body or rewriting "9:05" as "09:05" gives a new id; the same words under the
        // same time and day give the same one.
        entry.id = QStringLiteral("short:") + day + u'T' + writtenTime + u':'
            + LongSessionStableSHA256::hexDigest(body).left(12);
        entry.date = formatter.parse(day + u' ' + time).value_or(distantPast());
        entry.text = body;
        entry.fileURL = fileURL;
        result.append(std::move(entry));
    }
    return result;
}

QList<MuseumShortEntry> candidates(const QList<MuseumShortEntry>& entries, const QStringList& keywordTerms,
    const MuseumStringSet& nouns, qsizetype limit)
{
    struct Scored {
        // Points into the caller's list, which must stay unchanged until the chosen entries are
        // copied out.
        const MuseumShortEntry* entry;
        int score;
    };
    std::vector<Scored> kept;
    const MuseumConceptMatcher matcher(keywordTerms);
    for (const MuseumShortEntry& entry : entries) {
        // Counts characters as a reader sees them, not UTF-16 units, so an emoji made of several
        // units counts once.
        if (Graphemes::count(entry.text) < kMinimumCandidateLength)
            continue;
        if (MuseumShortRecordingPolicy::assess(entry.text).decision
            == MuseumShortRecordingPolicy::Assessment::Decision::exclude)
            continue;
        const int score = MuseumChainMaterials::relevance(entry.text, matcher, nouns);
        if (score >= MuseumChainMaterials::kRelevanceThreshold)
            kept.push_back({ &entry, score });
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
        // The higher score goes first, and among equal scores the newer entry, so the limit cuts
        // off the weakest and then the oldest.
        if (a.score != b.score)
            return a.score > b.score;
        return a.entry->date > b.entry->date;
    });
    QList<MuseumShortEntry> result;
    for (const Scored& scored : kept) {
        // Tested before appending, so a limit of zero or less gives an empty list.
        if (result.size() >= limit)
            break;
        result.append(*scored.entry);
    }
    return result;
}

} // namespace velmora::MuseumShortRecordReader
