/*
 * Checks how a record file gets its name and how the program decides whether a title, a set of
 * insights or a file location may be left as it is. The naming tests call plain functions with
 * tables of input. The two fixtures write a record file and a state file that points at it, then
 * ask the archive functions to judge the pair, so the session folder, the state and the record
 * must agree unless a test breaks one of them on purpose. Both fixtures use a single session id
 * and a single record path, so a later setup replaces an earlier one.
 */
#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/files/FileNameLimit.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using MarkdownRecord = velmora::MarkdownRecord;
using TitleSource = MarkdownRecord::TitleSource;
using recordarchivetest::kSessionID;

// Unsafe characters are replaced one for one, spaces are collapsed, dots and spaces are trimmed
// from the ends, and the fallback is used when nothing is left. For "///." the final dot is
// trimmed and three hyphens remain, which is enough to avoid the fallback.
TEST(SafeFilenameComponent, UnsafeCharactersBecomeHyphensAndTheResultIsNeverEmpty)
{
    struct Case {
        const char* name;
        QString title;
        QString expected;
    };
    // Tabs and line breaks count as control characters before they count as white space; otherwise
    // "Weekly\tsync" would come out with a space. The limit of 80 is counted in visible
    // characters: the emoji with a skin tone is two code points but counts once.
    const Case cases[] = {
        { "slashes and a final stop", u"///."_qs, u"---"_qs },
        { "a line break is a control character", u"Weekly\nsync"_qs, u"Weekly-sync"_qs },
        { "question mark and star", u"Why? *Now*"_qs, u"Why- -Now-"_qs },
        { "the other separators", u"a\\b:c\"d<e>f|g"_qs, u"a-b-c-d-e-f-g"_qs },
        { "white space collapsed", u"  Weekly    sync  "_qs, u"Weekly sync"_qs },
        { "a tab is a control character", u"Weekly\tsync"_qs, u"Weekly-sync"_qs },
        { "dots and spaces trimmed", u" ..Plan.. "_qs, u"Plan"_qs },
        { "empty", QString(), u"Untitled Recording"_qs },
        { "only dots", u"..."_qs, u"Untitled Recording"_qs },
        { "100 characters", QString(100, u'x'), QString(80, u'x') },
        { "80 emoji are 80 characters", QString(u"👍🏽"_qs).repeated(90),
            QString(u"👍🏽"_qs).repeated(80) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Archive::safeFilenameComponent(c.title, u"Untitled Recording"_qs), c.expected);
    }
}

TEST(RecordFileName, NamesCarryTheLabelTheTitleAndTheLocalDay)
{
    const QTimeZone shanghai("Asia/Shanghai");
    // Shanghai is eight hours ahead of UTC, so 15:30 UTC still falls on the 7th there, while 16:30
    // UTC is already 00:30 on the 8th. The date in a file name therefore depends on the time zone
    // passed in.
    const QDateTime lateEvening = utc(2026, 3, 7, 15, 30); // 23:30 in Shanghai
    EXPECT_EQ(Archive::dateString(lateEvening, shanghai), u"2026-03-07"_qs);
    EXPECT_EQ(Archive::dateString(utc(2026, 3, 7, 16, 30), shanghai), u"2026-03-08"_qs);
    EXPECT_EQ(Archive::dateString(lateEvening, QTimeZone::utc()), u"2026-03-07"_qs);

    struct Case {
        LongSessionPromptPurpose purpose;
        QString title;
        QStringList languages;
        QString expected;
    };
    // The first language picks both the label and the placeholder title. An empty list gives
    // English, a leading space in a tag is ignored, and a title of spaces is treated like an empty
    // one.
    const Case cases[] = {
        { LongSessionPromptPurpose::meeting, u"Weekly sync"_qs, { u"en-US"_qs },
            u"Meeting Notes_Weekly sync_2026-03-07.md"_qs },
        { LongSessionPromptPurpose::personal, u"Walk"_qs, {}, u"Personal Note_Walk_2026-03-07.md"_qs },
        { LongSessionPromptPurpose::meeting, u"周会"_qs, { u"zh-Hans-CN"_qs },
            u"会议纪要_周会_2026-03-07.md"_qs },
        { LongSessionPromptPurpose::personal, u"  "_qs, { u" zh-Hant-TW"_qs },
            u"个人记录_未命名录音_2026-03-07.md"_qs },
        { LongSessionPromptPurpose::meeting, QString(), { u"en"_qs, u"zh"_qs },
            u"Meeting Notes_Untitled Recording_2026-03-07.md"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(
            Archive::recordFileName(c.purpose, c.title, lateEvening, c.languages, shanghai), c.expected);
    }
}

// Two limits apply in turn: 80 characters for the title, then the 255 bytes a file name may take.
// Eighty Chinese characters are 240 bytes; with 13 bytes of label and 14 of date and extension
// that makes 267, so the title has to be cut again.
TEST(RecordFileName, LongTitlesAreCutOnACharacterWithRoomForACollisionNumber)
{
    const QString family = QStringLiteral("👨‍👩‍👧");
    const QString titles[] = { QString(100, QChar(0x4F1A)), family.repeated(100), QString(300, u'a') };
    for (const QString& title : titles) {
        const QString name = Archive::recordFileName(
            LongSessionPromptPurpose::meeting, title, utc(2026, 3, 7, 9), { u"zh-CN"_qs }, QTimeZone::utc());
        SCOPED_TRACE(name.toStdString());
        // The suffix " (99)" takes 5 bytes, so the name itself may use at most 250. Without that
        // reserve, numbering a long name after a collision could push it over the limit.
        EXPECT_LE(FileNameLimit::utf8Length(name) + FileNameLimit::utf8Length(u" (99)"_qs), 255);
        ASSERT_TRUE(name.startsWith(u"会议纪要_"_qs));
        ASSERT_TRUE(name.endsWith(u"_2026-03-07.md"_qs));
        // The label with its underscore is 5 UTF-16 units and "_2026-03-07.md" is 14, so this
        // leaves just the title part.
        const QString kept = name.mid(5, name.size() - 5 - 14);
        const QString safe = Archive::safeFilenameComponent(title, u"未命名录音"_qs);
        // A cut inside the family emoji would leave a piece that still counts as one character but
        // differs from the whole one, so comparing with a prefix of the same count exposes it.
        EXPECT_EQ(kept, Graphemes::prefix(safe, Graphemes::count(kept))) << "cut between characters";
        // The Latin title stops at 80 characters, which gives a name of 107 bytes. It never
        // reaches the byte limit, so the lower bound does not apply to it.
        if (!title.startsWith(u'a')) {
            EXPECT_GT(FileNameLimit::utf8Length(name), 200) << "the room is used";
        }
    }
}

// Only the first entry is looked at, after trimming and without regard to case. The tag has to be
// Chinese by its "zh" code, so "yue" does not count.
TEST(ChinesePath, TheFirstPreferredLanguageDecides)
{
    const std::pair<QStringList, bool> cases[] = { { {}, false }, { { u" zh-Hant-TW"_qs }, true },
        { { u"ZH-cn"_qs }, true }, { { u"en-US"_qs, u"zh-CN"_qs }, false }, { { u"yue"_qs }, false } };
    for (const auto& [languages, chinese] : cases) {
        SCOPED_TRACE(languages.join(u',').toStdString());
        EXPECT_EQ(Archive::usesChinesePath(languages), chinese);
    }
    EXPECT_EQ(Archive::recordFileLabel(LongSessionPromptPurpose::meeting, true), u"会议纪要"_qs);
    EXPECT_EQ(Archive::recordFileLabel(LongSessionPromptPurpose::personal, true), u"个人记录"_qs);
    EXPECT_EQ(Archive::recordFileLabel(LongSessionPromptPurpose::meeting, false), u"Meeting Notes"_qs);
    EXPECT_EQ(Archive::recordFileLabel(LongSessionPromptPurpose::personal, false), u"Personal Note"_qs);
}

// Builds a record in which only the title and its source vary; the other values are fixed because
// these tests do not depend on them.
MarkdownRecord previousRecord(const QString& title, std::optional<TitleSource> source)
{
    const QDateTime at = utc(2026, 3, 7, 9);
    return MarkdownRecord(QUuid::fromString(kSessionID), title, QString(), at, at, false, source);
}

TEST(PortableTitleSource, TheSourceFollowsWhereTheWrittenTitleCameFrom)
{
    using AppSource = LongSessionDisplayTitleSource;
    struct Case {
        const char* name;
        QString title;
        QString appTitle;
        std::optional<AppSource> appSource;
        bool appTitleUnchanged;
        std::optional<MarkdownRecord> previous;
        std::optional<TitleSource> expected;
    };
    const QString sync = QStringLiteral("Weekly sync");
    // The rows follow an order of choices. If the written title is the app's and the app's is
    // unchanged, a previous user or model source is kept, but a system one is not. Otherwise a
    // title equal to the app's takes the app's source, even when there is none. A title that
    // differs from the app's came from the file: it keeps the previous record's source, or counts
    // as the user's when no source is known.
    const Case cases[] = {
        { "the user's title kept while the app's is unchanged", sync, sync, AppSource::system, true,
            previousRecord(sync, TitleSource::user), TitleSource::user },
        { "a model's title kept", sync, sync, AppSource::system, true, previousRecord(sync, TitleSource::ai),
            TitleSource::ai },
        { "a system title is not kept", sync, sync, AppSource::ai, true,
            previousRecord(sync, TitleSource::system), TitleSource::ai },
        { "the app's title changed", sync, sync, AppSource::system, false,
            previousRecord(sync, TitleSource::user), TitleSource::system },
        { "the app's own title and source", sync, sync, AppSource::user, false, std::nullopt,
            TitleSource::user },
        { "the app's title without a source", sync, sync, std::nullopt, false, std::nullopt, std::nullopt },
        { "the app's title in another normal form", Normalization::nfd(u"Café"_qs), u"Café"_qs, AppSource::ai,
            false, std::nullopt, TitleSource::ai },
        { "a title from the file, no previous record", u"Board"_qs, sync, AppSource::ai, false, std::nullopt,
            TitleSource::user },
        { "a title from the file keeps the record's source", u"Board"_qs, sync, AppSource::ai, true,
            previousRecord(u"Board"_qs, TitleSource::system), TitleSource::system },
        { "a title from the file whose record has no source", u"Board"_qs, sync, AppSource::ai, false,
            previousRecord(u"Board"_qs, std::nullopt), TitleSource::user },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            Archive::portableTitleSource(c.title, c.appTitle, c.appSource, c.appTitleUnchanged, c.previous),
            c.expected);
    }
}

class TitleProtection : public ArchiveFilesTest {
protected:
    // The session's record with `title` in the file and its metadata line,
    // and a state whose application baseline wrote `appTitle`.
    QString recordedSession(const QString& title, std::optional<TitleSource> source,
        const std::optional<QString>& appTitle = u"Weekly sync"_qs, const QString& markerID = kSessionID)
    {
        const QString directory = sessionNamed(kSessionID);
        // The title goes into the metadata line only together with a source; without a source both
        // are left out.
        const QString metadata = MarkdownRecord::metadataLine(utc(2026, 3, 7, 9), utc(2026, 3, 7, 10), false,
            source, source ? std::optional(title) : std::nullopt);
        const auto document = recordarchivetest::composed(QStringLiteral("# ") + title
                + QStringLiteral("\n\n## Summary\n\nWe agreed.\n\n## Transcript\n\nwords"),
            metadata);
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // string, so the failure is recorded by hand and an empty path is returned.
        if (!document) {
            ADD_FAILURE() << "the record does not read back";
            return {};
        }
        const QString path = inRoot(QStringLiteral("record.md"));
        // Passing another id here yields a record that claims to belong to a different session,
        // although this session's state still points at it.
        writeBytes(path, document->text(markerID).toUtf8());
        Archive::ArchiveState state;
        state.filePath = path;
        state.contentSHA256 = QString(64, u'0');
        if (appTitle) {
            LongSessionRecordDocument::SectionHashes app = document->sectionHashes();
            // The hashes come from the file, so the title hash is replaced by that of `appTitle`.
            // This is what makes a rename visible: with "Board review" in the file and "Weekly
            // sync" here, the two hashes differ. The "value:" prefix has to match the form in
            // which section titles are hashed.
            app.title = LongSessionStableSHA256::hexDigest(QStringLiteral("value:") + *appTitle);
            state.appSectionSHA256 = app;
        }
        EXPECT_TRUE(Archive::saveState(state, QDir(directory).filePath(Archive::stateFileName())));
        return directory;
    }

    Archive::PortableTitleProtection protection(const QString& directory, const QStringList& titles)
    {
        return Archive::portableTitleProtection(directory, titles, utc(2026, 3, 7, 9), calendar);
    }

    // A fixed zone and locale keep the results independent of the machine's settings.
    Calendar calendar { clock, QTimeZone::utc(), QStringLiteral("en_US_POSIX") };
};

// The expected pair says whether the title is protected and which title was found. A protected
// record with no title means the file could not be relied on to name one.
TEST_F(TitleProtection, ATitleTheUserMayHaveWrittenIsKept)
{
    const QStringList ours { u"Weekly sync"_qs };
    const QString board = QStringLiteral("Board review");
    struct Case {
        const char* name;
        QString title;
        std::optional<TitleSource> source;
        std::optional<QString> appTitle;
        QString markerID;
        QStringList currentTitles;
        Archive::PortableTitleProtection expected;
    };
    // The title is protected if it differs from what the app last wrote, if a user or model set
    // it, or if there is no baseline to compare with. The protection lapses when the title is a
    // default one, or when none of the current titles matches the baseline, as with "New title"
    // against "Weekly sync". A title found in the file is returned in the file's own normal form.
    const Case cases[] = {
        { "renamed in the file, source still system", board, TitleSource::system, u"Weekly sync"_qs,
            kSessionID, ours, { true, board } },
        { "our own title, written by the system", u"Weekly sync"_qs, TitleSource::system, u"Weekly sync"_qs,
            kSessionID, ours, { false, u"Weekly sync"_qs } },
        { "our own title, set by a model", u"Weekly sync"_qs, TitleSource::ai, u"Weekly sync"_qs, kSessionID,
            ours, { true, u"Weekly sync"_qs } },
        { "our own title in another normal form", Normalization::nfd(u"Weekly café"_qs), TitleSource::system,
            u"Weekly café"_qs, kSessionID, { u"Weekly café"_qs },
            { false, Normalization::nfd(u"Weekly café"_qs) } },
        { "a meaningless default title", u"Untitled"_qs, TitleSource::user, u"Weekly sync"_qs, kSessionID,
            ours, { false, std::nullopt } },
        { "the app's title moved on", board, TitleSource::user, u"Weekly sync"_qs, kSessionID,
            { u"New title"_qs }, { false, std::nullopt } },
        { "no current titles", board, TitleSource::user, u"Weekly sync"_qs, kSessionID, {},
            { false, std::nullopt } },
        { "no baseline to tell", board, TitleSource::system, std::nullopt, kSessionID, ours,
            { true, board } },
        { "the marker names another session", board, TitleSource::system, u"Weekly sync"_qs,
            u"9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D"_qs, ours, { true, std::nullopt } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString directory = recordedSession(c.title, c.source, c.appTitle, c.markerID);
        EXPECT_EQ(protection(directory, c.currentTitles), c.expected);
    }
}

// Doubt leads to protection: if a state says there is a record but the record cannot be read, the
// title is treated as possibly the user's. With no state there is no record to protect.
TEST_F(TitleProtection, ARecordThatCannotBeReadIsProtectedAndAMissingStateIsNot)
{
    const QString directory = recordedSession(u"Board review"_qs, TitleSource::user);
    QFile::remove(inRoot(QStringLiteral("record.md")));
    // The outer parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments.
    EXPECT_EQ(protection(directory, { u"Weekly sync"_qs }),
        (Archive::PortableTitleProtection { true, std::nullopt }));
    // The byte E9 at the end begins a UTF-8 sequence that is never completed, so the file exists
    // but is not valid text.
    writeBytes(inRoot(QStringLiteral("record.md")), "caf\xe9");
    EXPECT_EQ(protection(directory, { u"Weekly sync"_qs }),
        (Archive::PortableTitleProtection { true, std::nullopt }));

    QFile::remove(QDir(directory).filePath(Archive::stateFileName()));
    EXPECT_EQ(protection(directory, { u"Weekly sync"_qs }),
        (Archive::PortableTitleProtection { false, std::nullopt }));

    // The state can be read here, but the folder's name is not a session id, so the record cannot
    // be matched to a session and stays protected.
    const QString notASession = base() + QStringLiteral("/not-a-session");
    ASSERT_TRUE(QDir().mkpath(notASession));
    Archive::ArchiveState state;
    state.filePath = inRoot(QStringLiteral("record.md"));
    ASSERT_TRUE(Archive::saveState(state, QDir(notASession).filePath(Archive::stateFileName())));
    EXPECT_EQ(protection(notASession, { u"Weekly sync"_qs }),
        (Archive::PortableTitleProtection { true, std::nullopt }));
}

class UnarchivedInsights : public ArchiveFilesTest {
protected:
    // A finished session holding `items` and a summary, whose record was
    // written from `archived` (with or without the application baseline).
    std::pair<QString, Manifest> finishedSession(const QList<LongSessionInsightItem>& items,
        const QList<LongSessionInsightItem>& archived, bool withBaseline)
    {
        const QString directory = sessionNamed(kSessionID);
        Manifest manifest = *storeAt(directory).load();
        manifest.terminal = true;
        manifest.displayTitle = QStringLiteral("Weekly sync");
        LongSessionInsightState insights;
        insights.finalItems = items;
        insights.summary = QStringLiteral("We agreed.");
        manifest.insights = insights;

        // The record text is made by the exporter itself, so its insight section has the form the
        // archive code expects. Parsing needs the marker at the end, which ties the text to the
        // session id.
        const QString text = LongSessionMarkdownExporter::document(u"Weekly sync"_qs, u"We agreed."_qs,
                                 archived, QString(), u"placeholder"_qs, AppLanguage::en)
            + QStringLiteral("\n\n") + recordarchivetest::marker() + u'\n';
        const auto document = LongSessionRecordDocument::parse(text, kSessionID);
        EXPECT_TRUE(document) << text.toStdString();
        const QString path = inRoot(QStringLiteral("record.md"));
        writeBytes(path, text.toUtf8());
        Archive::ArchiveState state;
        state.filePath = path;
        // The baseline is taken from the archived items, not from `items`, so any difference
        // between the two lists stays visible to the check.
        if (withBaseline && document)
            state.appSectionSHA256 = document->sectionHashes();
        EXPECT_TRUE(Archive::saveState(state, QDir(directory).filePath(Archive::stateFileName())));
        // The manifest is handed back instead of being written to disk, so a test can change a
        // copy and pass it on directly.
        return { directory, manifest };
    }
};

TEST_F(UnarchivedInsights, ANewFinalInsightIsNoticedWithAndWithoutABaseline)
{
    const QList<LongSessionInsightItem> one { recordarchivetest::card(1, u"Ship on Friday"_qs) };
    const QList<LongSessionInsightItem> two { one.first(),
        recordarchivetest::card(2, u"Hire two people"_qs) };
    for (const bool baseline : { true, false }) {
        SCOPED_TRACE(baseline ? "with baseline" : "without baseline");
        // Each call to finishedSession replaces the record and the state of the one before, so a
        // result has to be checked before the next setup runs.
        const auto [archivedDirectory, archivedManifest] = finishedSession(one, one, baseline);
        EXPECT_FALSE(Archive::hasUnarchivedInsights(archivedDirectory, archivedManifest));
        if (baseline) {
            const auto [directory, manifest] = finishedSession(two, one, baseline);
            EXPECT_TRUE(Archive::hasUnarchivedInsights(directory, manifest));
        }
        // The record is written with no insights while the manifest holds one, which must be
        // noticed even when there are no hashes to compare.
        const auto [bareDirectory, bareManifest] = finishedSession(one, {}, baseline);
        EXPECT_TRUE(Archive::hasUnarchivedInsights(bareDirectory, bareManifest));

        // The manifest just gave true. Each copy below changes one condition and must turn the
        // answer to false: a session still running, insights whose source is out of date, and a
        // shared record that was deleted.
        Manifest running = bareManifest;
        running.terminal = false;
        running.endedAt.reset();
        EXPECT_FALSE(Archive::hasUnarchivedInsights(bareDirectory, running)) << "not finished yet";
        Manifest stale = bareManifest;
        stale.insightsSourceStale = true;
        EXPECT_FALSE(Archive::hasUnarchivedInsights(bareDirectory, stale));
        Manifest deleted = bareManifest;
        deleted.sharedRecordDeletedAt = utc(2026, 3, 8);
        EXPECT_FALSE(Archive::hasUnarchivedInsights(bareDirectory, deleted));
        // This step comes last because it removes the file that the checks above rely on; had it
        // run earlier, they would return false for this reason instead of their own.
        QFile::remove(inRoot(QStringLiteral("record.md")));
        EXPECT_FALSE(Archive::hasUnarchivedInsights(bareDirectory, bareManifest)) << "no record file";
    }
}

TEST(KeepInPlace, AnExistingRecordStaysWhereItLiesOnlyWhenNothingAsksForAMove)
{
    Archive::ArchiveState hashed;
    hashed.filePath = QStringLiteral("/r/Work/a.md");
    hashed.contentSHA256 = QString(64, u'0');
    Archive::ArchiveState unhashed;
    unhashed.filePath = hashed.filePath;
    // Fills in a question that permits staying in place, leaving the existing path, the wanted
    // folder and the destination to the caller. Both flags start as false and the state has a
    // content hash.
    const auto question = [&](const QString& existing, const std::optional<QString>& folder,
                              const QString& destination) {
        return Archive::KeepInPlaceQuestion { false, hashed, existing, false, folder, u"/r"_qs, destination };
    };
    struct Case {
        const char* name;
        Archive::KeepInPlaceQuestion question;
        bool keeps;
    };
    // A named folder is compared with the first-level folder the record lies in, not with the
    // destination: a record in /r/Work stays when "Work" is wanted, even if the destination is
    // /r/New. A missing or empty folder name means the default area, where a record directly in
    // the root stays but one in a legacy folder does not.
    Case cases[] = {
        { "in the destination folder", question(u"/r/Work/a.md"_qs, u"Work"_qs, u"/r/Work"_qs), true },
        { "in another first-level folder of that name",
            question(u"/r/Work/a.md"_qs, u"Work"_qs, u"/r/New"_qs), true },
        { "another folder asked for", question(u"/r/Work/a.md"_qs, u"Other"_qs, u"/r/Other"_qs), false },
        { "the default area, directly in the root",
            question(u"/r/a.md"_qs, std::nullopt, u"/r/Meeting_Velmora"_qs), true },
        { "the default area, in a legacy category", question(u"/r/Meeting/a.md"_qs, u""_qs, u"/r"_qs),
            false },
        { "the default area, in a legacy system folder",
            question(u"/r/Meeting_Velmora/a.md"_qs, u""_qs, u"/r"_qs), false },
        { "deeper than the first level", question(u"/r/Work/Deep/a.md"_qs, u"Work"_qs, u"/r/Work"_qs),
            false },
        { "relocation forced", question(u"/r/Work/a.md"_qs, u"Work"_qs, u"/r/Work"_qs), false },
        { "title changed", question(u"/r/Work/a.md"_qs, u"Work"_qs, u"/r/Work"_qs), false },
        { "no content hash", question(u"/r/Work/a.md"_qs, u"Work"_qs, u"/r/Work"_qs), false },
        { "no existing record", question(u"/r/Work/a.md"_qs, u"Work"_qs, u"/r/Work"_qs), false },
    };
    // The last four rows start out equal to the first, which keeps its place, so the single change
    // made here is what turns each to false. The indexes depend on the order of the table: a row
    // added before them shifts all four.
    cases[7].question.forcesRelocation = true;
    cases[8].question.titleChanged = true;
    cases[9].question.state = unhashed;
    cases[10].question.existingRecord.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Archive::keepsExistingRecordInPlace(c.question), c.keeps);
    }
}

} // namespace
} // namespace velmora::test
