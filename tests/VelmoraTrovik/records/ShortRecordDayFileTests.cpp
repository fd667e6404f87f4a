/*
 * Checks how short dictations are kept as timed entries in one Markdown file per day, first on
 * plain strings and then on real files under a temporary home. outboxApply turns a dictation, its
 * time and the day's current text into new text plus a locator; that locator, handed back with the
 * receipt text it belongs to, lets the same call replace the entry later. On disk, outboxDailyURL
 * picks the file, outboxRead fetches its text, and outboxWrite takes that text back as the
 * expected content and refuses if the file has moved on. The file tests share a fixture that holds
 * the home, the opened root and a fake cloud drive.
 */
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/values/LongSessionRecordIdentityMarker.h"

#include "VelmoraRecords/document/MarkdownRecord.h"

#include "VelmoraBase/files/RootAccess.h"

#include "support/FakeCloudDrive.h"
#include "support/ScopedTestHome.h"
#include "support/ShareStandIn.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace velmora;
using namespace Qt::StringLiterals;
using Archive = ShortRecordArchive;
using ArchiveError = ShortRecordArchive::ArchiveError;

namespace {

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'750'000'000, QTimeZone::utc());

// Gives nullopt when the error holds some other type, so a test can also assert that a failure did
// not come from the archive's own checks, as the write to a missing file does.
std::optional<ArchiveError> archiveError(const Error& error)
{
    if (const auto* typed = error.as<ArchiveError>())
        return *typed;
    return std::nullopt;
}

// A failed ASSERT leaves only this helper, not the calling test, which then carries on without the
// file. Missing parent folders are made first, and existing content is cut off, so the helper also
// plays the other program that edits a file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing or unreadable file reads as empty bytes, the same as an empty file. The tests
// therefore compare the result with text that is not empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each call draws a new UUID, so two calls with equal arguments give different documents. A test
// that compares identities has to keep the returned string and reuse it.
QString portableDay(const QString& title, const QString& rawText)
{
    return MarkdownRecord(QUuid::createUuid(), title, rawText, kNow, kNow, false, std::nullopt).markdown();
}

} // namespace

// With neither locator nor receipt, outboxApply appends. The new heading must follow a blank line,
// so line feeds are added until the old text ends in two: none, one or two, depending on what is
// there. The old text itself is not altered, and the result ends in one line feed.
TEST(ShortRecordDayText, AppendRendersBlocksWithTheSeparatorTheBodyNeeds)
{
    // A case sets either markdown or error, since the loop dereferences whichever one the outcome
    // calls for.
    struct Case {
        const char* name;
        QString document;
        QString text;
        std::optional<QString> markdown; // none: refused
        std::optional<ArchiveError> error;
        // Zero-based position of the new entry among the day's entries. It tells two entries with
        // the same time and text apart: the repeated "world" at 09:20:11 gets ordinal 1. A
        // preamble before the first heading is not counted.
        qint64 ordinal = 0;
    };
    const QString first = QStringLiteral("### 09:00:00\n\nhello");
    // The CRLF rows fix how the end is counted. After "hello\r\n" two line feeds are still added,
    // because that pair counts as none; after "hello\r\n\n" the last one counts and a single line
    // feed is added, so both rows end up with the same text.
    const Case cases[] = {
        { "empty day", "", "hello", "### 09:00:00\n\nhello\n", std::nullopt, 0 },
        { "no final line feed", first, "world", first + "\n\n### 09:20:11\n\nworld\n", std::nullopt, 1 },
        { "one line feed", first + "\n", "world", first + "\n\n### 09:20:11\n\nworld\n", std::nullopt, 1 },
        { "two line feeds", first + "\n\n", "world", first + "\n\n### 09:20:11\n\nworld\n", std::nullopt, 1 },
        { "CRLF is no line feed", first + "\r\n", "world", first + "\r\n\n\n### 09:20:11\n\nworld\n",
            std::nullopt, 1 },
        { "LF after CRLF is one line feed", first + "\r\n\n", "world",
            first + "\r\n\n\n### 09:20:11\n\nworld\n", std::nullopt, 1 },
        { "preamble kept", "# Day\n\nnotes\n\n" + first + "\n", "world",
            "# Day\n\nnotes\n\n" + first + "\n\n### 09:20:11\n\nworld\n", std::nullopt, 1 },
        { "outer blank lines dropped, inner kept", "", " \n\nline one\n\nline two \n\n",
            "### 09:20:11\n\nline one\n\nline two\n", std::nullopt, 0 },
        { "same time and text twice", "### 09:20:11\n\nworld\n", "world",
            "### 09:20:11\n\nworld\n\n### 09:20:11\n\nworld\n", std::nullopt, 1 },
        { "heading injection", "", "before\n### 12:00:00\nafter", std::nullopt,
            ArchiveError::invalidDocument },
        { "heading injection with CR", first + "\n", "x\r\n### 12:00:00\r\ny", std::nullopt,
            ArchiveError::invalidDocument },
        { "blank text", first, " \n\t ", std::nullopt, ArchiveError::emptyText },
        { "prose without headings", "just some notes\n", "world", std::nullopt,
            ArchiveError::invalidDocument },
        { "entry without text", "### 08:00:00\n\n", "world", std::nullopt, ArchiveError::invalidDocument },
    };
    for (const Case& c : cases) {
        // Only the "empty day" row has both an empty document and the text "hello", so it alone is
        // written at 09:00:00. The other rows use 09:20:11.
        const QString time = c.document.isEmpty() && QString(c.text) == "hello" ? "09:00:00" : "09:20:11";
        const auto applied = Archive::outboxApply(c.text, time, c.document, std::nullopt, std::nullopt, kNow);
        if (c.markdown) {
            ASSERT_TRUE(applied.has_value()) << c.name;
            EXPECT_EQ(applied->markdown, *c.markdown) << c.name;
            // The expected text is read back from the produced markdown instead of taken from the
            // input, because the locator must hold the entry as the parser sees it, without outer
            // blank space. A locator with the raw dictation would not match its entry later.
            EXPECT_EQ(applied->locator,
                (Archive::OutboxLocator { time,
                    Archive::parsePlainDailyDocument(applied->markdown)->at(size_t(c.ordinal)).text,
                    c.ordinal }))
                << c.name;
        } else {
            ASSERT_FALSE(applied.has_value()) << c.name;
            EXPECT_EQ(applied.error(), *c.error) << c.name;
        }
    }
}

TEST(ShortRecordDayText, TimesOutsideTheDayAreRefusedBeforeAnythingIsRead)
{
    // The document here would be refused with invalidDocument if it were parsed, as prose without
    // headings is. Getting emptyText instead shows that the time is checked first. The times fail
    // by range, by digit count, by a missing part or, in one case, by a full-width digit.
    for (const QString time : { "24:00:00", "9:00:00", "09:60:00", "09:00", "0９:00:00", "" }) {
        const auto applied
            = Archive::outboxApply("hello", time, "not a day file", std::nullopt, std::nullopt, kNow);
        ASSERT_FALSE(applied.has_value()) << time.toStdString();
        EXPECT_EQ(applied.error(), ArchiveError::emptyText) << time.toStdString();
    }
}

TEST(ShortRecordDayText, HeadingLinesAreReadAsTheyAreFoundNotOnlyAsWritten)
{
    // A heading needs two digits in each of three parts, with blanks allowed after them. So "###
    // 7:00:00" and "### 08:00" stay as text of the first entry, while "### 25:10:00" has the right
    // shape and opens a second one. "intro" comes before any heading and belongs to no entry.
    const auto entries = Archive::parsePlainDailyDocument(
        u"intro\n### 07:00:00 \t\r\n\none\n### 7:00:00\nstill one\n### 08:00\n### 25:10:00\r\ntwo\r\n");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2U);
    EXPECT_EQ((*entries)[0].time, "07:00:00");
    EXPECT_EQ((*entries)[0].text, "one\n### 7:00:00\nstill one\n### 08:00");
    EXPECT_EQ((*entries)[1].time, "25:10:00");
    EXPECT_EQ((*entries)[1].text, "two");
    // Parsing looks at the shape of a time and this check at its range, so hour 25 is read but
    // does not pass as valid. An empty list passes; an entry with blank text does not.
    EXPECT_FALSE(Archive::isValidTimeEntries({ { (*entries)[1].time, (*entries)[1].text } }));
    EXPECT_TRUE(Archive::isValidTimeEntries({}));
    EXPECT_FALSE(Archive::isValidTimeEntries({ { "07:00:00", " \n" } }));
}

// A heading line ends where an editor ends the line: at a lone carriage
// return (the old Mac form) or a Unicode line separator as well as at a line
// feed; a leading byte order mark belongs to no line.
TEST(ShortRecordDayText, EveryLineEndAnEditorWritesEndsAHeadingLine)
{
    struct Case {
        const char* name;
        QString body;
        std::vector<std::pair<QString, QString>> entries;
    };
    const Case cases[] = {
        { "carriage returns only", u"### 09:00:00\r\rfirst\rline two\r\r### 09:05:00 \r\rsecond\r"_s,
            { { "09:00:00", "first\rline two" }, { "09:05:00", "second" } } },
        { "line and paragraph separators", u"### 09:00:00\u2028first\u2029### 09:05:00\u2028second"_s,
            { { "09:00:00", "first" }, { "09:05:00", "second" } } },
        { "byte order mark", u"\uFEFF### 09:00:00\n\nfirst\n"_s, { { "09:00:00", "first" } } },
        { "CR LF after a carriage return", u"### 09:00:00\r\r\nfirst\r\n"_s, { { "09:00:00", "first" } } },
    };
    for (const Case& c : cases) {
        const auto entries = Archive::parsePlainDailyDocument(c.body);
        ASSERT_TRUE(entries.has_value()) << c.name;
        // The entries are copied into plain pairs so that one comparison covers count, order,
        // times and texts together.
        std::vector<std::pair<QString, QString>> read;
        for (const Archive::DailyEntry& entry : *entries)
            read.emplace_back(entry.time, entry.text);
        EXPECT_EQ(read, c.entries) << c.name;
    }

    // An old-Mac day file takes a new entry after its last one, kept byte
    // for byte in front of it.
    const QString mac = u"### 09:00:00\r\rfirst\r"_s;
    // The file ends in a lone carriage return, which ends a line for the parser but is no line
    // feed for the separator. Both line feeds are therefore added before the new heading.
    const auto appended = Archive::outboxApply("second", "09:20:11", mac, std::nullopt, std::nullopt, kNow);
    ASSERT_TRUE(appended.has_value());
    EXPECT_EQ(appended->markdown, mac + "\n\n### 09:20:11\n\nsecond\n");
    EXPECT_EQ(appended->locator, (Archive::OutboxLocator { "09:20:11", "second", 1 }));
    // A dictation that would start a heading line after a lone carriage
    // return is refused like one after a line feed.
    const auto injected
        = Archive::outboxApply("x\r### 12:00:00\ry", "09:20:11", QString(), std::nullopt, std::nullopt, kNow);
    ASSERT_FALSE(injected.has_value());
    EXPECT_EQ(injected.error(), ArchiveError::invalidDocument);
}

// A replacement needs a locator and its receipt. The locator's ordinal, time and text must all fit
// the entry, and a plain document must still begin with the receipt. Entries added after it do no
// harm, since they leave the earlier ordinals as they were.
TEST(ShortRecordDayText, ReplacementHitsOnlyTheEntryTheReceiptSaw)
{
    const QString receipt = QStringLiteral("# Mine\n\n### 09:00:00\n\nfirst\n\n### 09:05:00\n\nsecond\n");
    const QString later = receipt + QStringLiteral("\n### 10:00:00\n\nthird\n\n### 11:00:00\n\nfourth\n");
    const Archive::OutboxLocator second { "09:05:00", "second", 1 };
    struct Case {
        const char* name;
        QString document;
        std::optional<Archive::OutboxLocator> locator;
        std::optional<QString> receipt;
        std::optional<QString> markdown;
    };
    QString replacedLater = later;
    // The line feeds around the word tie the change to the whole entry line, and the two entries
    // behind it stay as they are.
    replacedLater.replace("\nsecond\n", "\nSecond, structured\n");
    QString edited = receipt;
    edited.replace("second", "second, edited by hand");
    // In the row where another entry was put in front, "second" is still there unchanged but has
    // moved from ordinal 1 to 2. It is refused because the file no longer starts with the receipt.
    // Ordinal 2 in the receipt itself is past the end, as its two entries are 0 and 1.
    const Case cases[] = {
        { "same document", receipt, second, receipt,
            QString(receipt).replace("\nsecond\n", "\nSecond, structured\n") },
        { "plain file appended to since", later, second, receipt, replacedLater },
        { "no receipt document", receipt, second, std::nullopt, std::nullopt },
        { "entry edited by hand", edited, second, receipt, std::nullopt },
        { "file no longer continues the receipt", "### 08:00:00\n\nother\n\n" + receipt, second, receipt,
            std::nullopt },
        { "ordinal past the end", receipt, Archive::OutboxLocator { "09:05:00", "second", 2 }, receipt,
            std::nullopt },
        { "negative ordinal", receipt, Archive::OutboxLocator { "09:05:00", "second", -1 }, receipt,
            std::nullopt },
        { "time changed", receipt, Archive::OutboxLocator { "09:06:00", "second", 1 }, receipt,
            std::nullopt },
    };
    for (const Case& c : cases) {
        // The blank space around the new text is dropped before it is written, so the returned
        // locator holds "Second, structured". Time and ordinal stay the same, and the locator can
        // serve for the next replacement.
        const auto applied = Archive::outboxApply(
            "  Second, structured \n", "09:05:00", c.document, c.locator, c.receipt, kNow);
        if (c.markdown) {
            ASSERT_TRUE(applied.has_value()) << c.name;
            EXPECT_EQ(applied->markdown, *c.markdown) << c.name;
            EXPECT_EQ(applied->locator, (Archive::OutboxLocator { "09:05:00", "Second, structured", 1 }))
                << c.name;
        } else {
            ASSERT_FALSE(applied.has_value()) << c.name;
            EXPECT_EQ(applied.error(), ArchiveError::invalidDocument) << c.name;
        }
    }
}

// A day file in record form keeps its title and session identity when an entry is appended.
// Replacement is stricter than for a plain file: the document must still be the receipt, and even
// an entry appended by outboxApply itself rules it out.
TEST(ShortRecordDayText, RecordFormDayFilesStayRecordsAndRefuseReplacementAfterAnyChange)
{
    const QString receipt = portableDay("Tuesday", "### 09:00:00\n\nfirst\n\n### 09:05:00\n\nsecond\n");
    const auto appended
        = Archive::outboxApply("third", "10:00:00", receipt, std::nullopt, std::nullopt, kNow);
    ASSERT_TRUE(appended.has_value());
    const auto document = Archive::DailyDocument::make(appended->markdown, kNow);
    ASSERT_TRUE(document.has_value());
    ASSERT_TRUE(document->portable().has_value());
    EXPECT_EQ(document->portable()->title(), "Tuesday");
    // Both sides come from the one receipt string; a second portableDay call would bring another
    // UUID and tell nothing about the append.
    EXPECT_EQ(LongSessionRecordDocument::sessionIdentity(appended->markdown),
        LongSessionRecordDocument::sessionIdentity(receipt));
    EXPECT_EQ(appended->locator, (Archive::OutboxLocator { "10:00:00", "third", 2 }));

    const Archive::OutboxLocator second { "09:05:00", "second", 1 };
    const auto inPlace = Archive::outboxApply("Second", "09:05:00", receipt, second, receipt, kNow);
    ASSERT_TRUE(inPlace.has_value());
    // The entries of a record are parsed from its entry body, so the record has to be taken apart
    // by DailyDocument first.
    EXPECT_EQ(Archive::parsePlainDailyDocument(Archive::DailyDocument::make(inPlace->markdown)->entryBody())
                  ->at(1)
                  .text,
        "Second");

    const auto afterAppend
        = Archive::outboxApply("Second", "09:05:00", appended->markdown, second, receipt, kNow);
    ASSERT_FALSE(afterAppend.has_value());
    EXPECT_EQ(afterAppend.error(), ArchiveError::invalidDocument);
}

// This check needs no day file, so a dictation that could not be archived is found out early. It
// answers with the same errors as outboxApply: invalidDocument for text that would start a heading
// of its own, emptyText for blank text or a malformed time.
TEST(ShortRecordDayText, EntriesThatWouldBreakADayFileAreKnownBeforeJournaling)
{
    EXPECT_TRUE(
        Archive::checkArchivableEntry("a plain dictation\n\nwith a blank line", "12:00:00").has_value());
    EXPECT_EQ(Archive::checkArchivableEntry("notes\n### 12:00:00\nmore", "12:00:00").error(),
        ArchiveError::invalidDocument);
    EXPECT_EQ(Archive::checkArchivableEntry("   ", "12:00:00").error(), ArchiveError::emptyText);
    EXPECT_EQ(Archive::checkArchivableEntry("fine", "12:00").error(), ArchiveError::emptyText);
}

// The comment must be the last thing in the text apart from blank space and must have its line to
// itself, with blanks allowed around it. Text after it, text before it on the line, a space after
// the colon or a second such comment each leave the document without an identity.
TEST(ShortRecordDayText, SessionIdentityIsTheLastCommentOnly)
{
    const QString uuid = QStringLiteral("6f1c2a4e-0b7d-4c1e-9a53-2d8e4f7b9c10");
    const QString comment = "<!-- velmora-session:" + uuid + " -->";
    const std::pair<QString, bool> cases[] = {
        { "# T\n\n" + comment + "\n", true },
        { "# T\r\n\r\n \t" + comment + "  \r\n\r\n  \n", true },
        { "# T\n" + comment + "\ntrailing text\n", false },
        { comment + "\n" + comment + "\n", false },
        { "# T\n x " + comment + "\n", false },
        { "# T\n<!-- velmora-session: " + uuid + " -->\n", false },
        { "# T\n<!-- velmora-session:not-a-uuid -->\n", false },
        { "# T\n", false },
    };
    for (const auto& [text, found] : cases) {
        const auto identity = LongSessionRecordDocument::sessionIdentity(text);
        EXPECT_EQ(identity.has_value(), found) << text.toStdString();
        if (found) {
            // The identity comes back in upper case although the comment holds lower case, so
            // callers must not compare it with the raw text of the file.
            EXPECT_EQ(*identity, uuid.toUpper());
        }
    }
}

// Unknown keys are ignored, while a missing key gives no locator at all instead of one with a
// default value. An ordinal of 1.5 is refused and not rounded, since it would otherwise point at
// some other entry.
TEST(ShortRecordDayText, LocatorJsonNeedsAllThreeKeys)
{
    const Archive::OutboxLocator locator { "09:00:00", "hello", 3 };
    QJsonObject json = locator.toJson();
    EXPECT_EQ(Archive::OutboxLocator::fromJson(json), locator);
    json.insert("extra", true);
    EXPECT_EQ(Archive::OutboxLocator::fromJson(json), locator);
    for (const char* key : { "time", "text", "ordinal" }) {
        QJsonObject missing = locator.toJson();
        missing.remove(key);
        EXPECT_FALSE(Archive::OutboxLocator::fromJson(missing).has_value()) << key;
    }
    EXPECT_FALSE(
        Archive::OutboxLocator::fromJson({ { "time", "09:00:00" }, { "text", "x" }, { "ordinal", 1.5 } }));
}

class ShortRecordDayFiles : public ::testing::Test {
protected:
    // The folder must exist before RootAccess opens it. Afterwards root is set to the path
    // RootAccess reports, so the paths the tests build start with the same spelling as the opened
    // root.
    void SetUp() override
    {
        root = home.root() + "/Velmora Records";
        ASSERT_TRUE(QDir().mkpath(root));
        auto opened = RootAccess::open(root);
        ASSERT_TRUE(opened.has_value());
        access.emplace(std::move(*opened));
        root = access->path();
        driveOps = drive.operations();
    }

    // Built anew on each call from the current access, so a test that puts another root into
    // access and root has its later writes go there.
    Archive::RecordsRoot records() const { return { *access, driveOps }; }

    // An expected value of nullopt means that the file must not exist yet; otherwise it is the
    // text the caller last saw. Passing records() makes this a write into the records root, where
    // content is compared byte by byte. The working-copy test passes nullopt there and has texts
    // compared instead.
    std::expected<void, Error> write(const QString& text, const std::optional<QString>& expected,
        const QString& file, const Archive::Validate& validate = {})
    {
        return Archive::outboxWrite(text, expected, file, root, records(), validate);
    }

    // Members are destroyed in reverse order, so the temporary home outlives the opened root and
    // the drive built on top of it.
    test::ScopedTestHome home;
    QString root;
    std::optional<RootAccess> access;
    test::FakeCloudDrive drive;
    CloudDrive driveOps;
};

TEST_F(ShortRecordDayFiles, PathsMustLieStrictlyInsideTheirRootWithoutLinksBelowIt)
{
    // The link points to a folder that exists, so a refusal below it comes from the link and not
    // from a dead path.
    ASSERT_EQ(
        ::symlink(home.tempDir().toLocal8Bit().constData(), (root + "/短录音").toLocal8Bit().constData()), 0);
    struct Case {
        QString file;
        QString root;
        bool safe;
    };
    // Repeated slashes are tidied away, but a ".." is refused even where the path would stay
    // inside, as in "/a/../b.md". The root itself is no valid file, and "/" is not accepted as a
    // root.
    const Case cases[] = {
        { root + "/Short Records/2025-01-01.md", root, true },
        { root + "//Short Records///2025-01-01.md", root + "/", true },
        { root, root, false },
        { home.root() + "/elsewhere.md", root, false },
        { root + "/../escape.md", root, false },
        { root + "/a/../b.md", root, false },
        { "relative/2025-01-01.md", root, false },
        { "/etc/passwd", "/", false },
        { root + "/短录音/2025-01-01.md", root, false },
    };
    for (const Case& c : cases) {
        const auto validated = Archive::outboxValidatedPath(c.file, c.root, false);
        EXPECT_EQ(validated.has_value(), c.safe) << c.file.toStdString();
        if (!c.safe && !validated) {
            EXPECT_EQ(archiveError(validated.error()), ArchiveError::unsafePath) << c.file.toStdString();
        }
    }
    EXPECT_EQ(*Archive::outboxValidatedPath(root + "//Short Records///2025-01-01.md", root + "/", false),
        root + "/Short Records/2025-01-01.md");

    // A root reached through a link was resolved when it was chosen.
    const QString linkedHome = home.root() + "/linked";
    ASSERT_EQ(::symlink(root.toLocal8Bit().constData(), linkedHome.toLocal8Bit().constData()), 0);
    // With the last argument true the file's parent folder is created, here through the link and
    // so inside the real root. The link is allowed because it is the root itself and does not lie
    // below it.
    EXPECT_TRUE(Archive::outboxValidatedPath(linkedHome + "/Short Records/2025-01-01.md", linkedHome, true));
    EXPECT_TRUE(QFileInfo(root + "/Short Records").isDir());

    // Through the linked language folder nothing is read or written.
    writeFile(home.tempDir() + "/2025-01-01.md", "### 09:00:00\n\nhello\n");
    const auto read = Archive::outboxRead(root + "/短录音/2025-01-01.md", root);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(archiveError(read.error()), ArchiveError::unsafePath);
    const auto written = write("### 09:00:00\n\nx\n", std::nullopt, root + "/短录音/2025-01-02.md");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(archiveError(written.error()), ArchiveError::unsafePath);
    EXPECT_FALSE(QFileInfo::exists(home.tempDir() + "/2025-01-02.md"));
}

// The choice depends on what is on disk, and the language counts only while no day folder exists.
// Finding the path creates nothing.
TEST_F(ShortRecordDayFiles, DayUrlsFollowTheFoldersAlreadyThere)
{
    const auto day
        = [&](const QString& d, AppLanguage language) { return Archive::outboxDailyURL(root, d, language); };

    for (const QString bad : { "2025-1-01", "2025-01-1", "20250101", "2025-01-01.md", "２025-01-01" })
        EXPECT_EQ(archiveError(day(bad, AppLanguage::en).error()), ArchiveError::invalidDocument)
            << bad.toStdString();

    // Nothing there: the language's own folder, not created yet.
    EXPECT_EQ(*day("2025-01-01", AppLanguage::zhTW), root + "/短錄音/2025-01-01.md");
    EXPECT_FALSE(QFileInfo::exists(root + "/短錄音"));
    EXPECT_EQ(*Archive::outboxDailyURL(root + "/not yet", "2025-01-01", AppLanguage::en),
        root + "/not yet/Short Records/2025-01-01.md");

    // Folders but no file: the first name in code-point order, whatever the language.
    ASSERT_TRUE(QDir().mkpath(root + "/短錄音"));
    ASSERT_TRUE(QDir().mkpath(root + "/Short Records"));
    // "S" comes before "短" in code-point order, so Short Records is taken even though the language
    // is Chinese.
    EXPECT_EQ(*day("2025-01-01", AppLanguage::zhCN), root + "/Short Records/2025-01-01.md");

    // The one folder that has the day's file wins.
    writeFile(root + "/短錄音/2025-01-02.md", "### 09:00:00\n\nhello\n");
    EXPECT_EQ(*day("2025-01-02", AppLanguage::en), root + "/短錄音/2025-01-02.md");

    writeFile(root + "/Short Records/2025-01-02.md", "### 10:00:00\n\nother\n");
    // Both folders now hold a file for the day, and neither the language nor the order of names
    // decides between them. Picking one would split the day's entries, so the caller gets an
    // error.
    EXPECT_EQ(archiveError(day("2025-01-02", AppLanguage::en).error()), ArchiveError::layoutAmbiguous);

    EXPECT_EQ(archiveError(Archive::outboxDailyURL("/", "2025-01-01", AppLanguage::en).error()),
        ArchiveError::unsafePath);
}

TEST_F(ShortRecordDayFiles, ReadsGiveTextOrNothingAndRefuseWhatIsNoDayFile)
{
    const QString folder = root + "/Short Records";
    writeFile(folder + "/2025-01-01.md", "### 09:00:00\n\nhello\n");
    // These two bytes cannot occur in UTF-8. The read refuses the file instead of putting
    // replacement characters in, which a later write would have saved over the real content.
    writeFile(folder + "/2025-01-02.md", QByteArray("### 09:00:00\n\n\xff\xfe\n"));
    ASSERT_TRUE(QDir().mkpath(folder + "/2025-01-03.md"));

    EXPECT_EQ(*Archive::outboxRead(folder + "/2025-01-01.md", root),
        std::optional<QString>("### 09:00:00\n\nhello\n"));
    // A missing day is a success holding nullopt, and callers can pass that on as the expected
    // value of a write that creates the file.
    EXPECT_EQ(*Archive::outboxRead(folder + "/2025-01-09.md", root), std::nullopt);
    EXPECT_EQ(archiveError(Archive::outboxRead(folder + "/2025-01-02.md", root).error()),
        ArchiveError::invalidDocument);
    EXPECT_EQ(archiveError(Archive::outboxRead(folder + "/2025-01-03.md", root).error()),
        ArchiveError::invalidDocument);
}

TEST_F(ShortRecordDayFiles, WorkingCopyWritesOnlyOverTheTextTheOutboxExpects)
{
    const QString workRoot = home.dataHome() + "/work";
    const QString file = workRoot + "/Short Records/2025-01-01.md";
    const auto plain = [&](const QString& text, const std::optional<QString>& expected) {
        return Archive::outboxWrite(text, expected, file, workRoot, std::nullopt, {});
    };
    // The steps build on each other: expecting text where no file exists fails, then the file is
    // created, and then both a second create and a wrong expectation are refused. The last write
    // succeeds only because the refused ones left the text alone.
    ASSERT_EQ(archiveError(plain("a", QString("b")).error()), ArchiveError::invalidDocument);
    ASSERT_TRUE(plain(QStringLiteral("### 09:00:00\n\ncafe\u0301\n"), std::nullopt).has_value());
    EXPECT_EQ(archiveError(plain("a", std::nullopt).error()), ArchiveError::invalidDocument);
    EXPECT_EQ(archiveError(plain("a", QString("something else")).error()), ArchiveError::invalidDocument);
    // Texts compare as text here: another normalisation is the same text.
    EXPECT_TRUE(plain("### 09:00:00\n\nnew\n", QStringLiteral("### 09:00:00\n\ncaf\u00e9\n")).has_value());
    EXPECT_EQ(readFile(file), "### 09:00:00\n\nnew\n");
}

TEST_F(ShortRecordDayFiles, RootWritesCreateReplaceAndNeverOverwriteAnotherProgramsEdit)
{
    const QString file = root + "/Short Records/2025-01-01.md";
    const QString first = QStringLiteral("### 09:00:00\n\nhello\n");
    ASSERT_TRUE(write(first, std::nullopt, file).has_value());
    EXPECT_EQ(readFile(file), first.toUtf8());

    // A second create is refused even though the file already holds exactly this text. The records
    // root reports filenameConflict here, where the working copy gives invalidDocument.
    const auto again = write(first, std::nullopt, file);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(archiveError(again.error()), ArchiveError::filenameConflict);

    const QString second = first + "\n### 09:10:00\n\nworld\n";
    ASSERT_TRUE(write(second, first, file).has_value());
    EXPECT_EQ(readFile(file), second.toUtf8());

    // Read by the outbox, then edited by another program before the write.
    const QString edited = second + "\nmy own note\n";
    writeFile(file, edited.toUtf8());
    const auto stale = write(second + "\n### 09:20:00\n\nthird\n", second, file);
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(archiveError(stale.error()), ArchiveError::invalidDocument);
    EXPECT_EQ(readFile(file), edited.toUtf8());

    // The same edit landing after the outbox's own check, inside the
    // verified commit.
    int calls = 0;
    const auto raced
        = write(edited + "\n### 09:30:00\n\nfourth\n", edited, file, [&]() -> std::expected<void, Error> {
              // The third call is where the other program's edit lands. The callback itself
              // returns success, so the refusal comes from the write noticing the change. The
              // number follows how often outboxWrite asks the callback: with fewer than three
              // calls the edit would not happen and the test would fail.
              if (++calls == 3)
                  writeFile(file, (edited + "and more of mine\n").toUtf8());
              return {};
          });
    EXPECT_FALSE(raced.has_value());
    EXPECT_EQ(readFile(file), (edited + "and more of mine\n").toUtf8());

    // Bytes, not text: a file in another normalisation has been changed.
    const QString decomposed = QStringLiteral("### 09:00:00\n\ncafe\u0301\n");
    const QString other = root + "/Short Records/2025-01-02.md";
    writeFile(other, decomposed.toUtf8());
    EXPECT_EQ(archiveError(
                  write("### 09:00:00\n\nx\n", QStringLiteral("### 09:00:00\n\ncaf\u00e9\n"), other).error()),
        ArchiveError::invalidDocument);

    // Text is expected but there is no file. The failure is not an ArchiveError, so callers cannot
    // rely on finding one in every refused write.
    const auto missing = write("x", QString("y"), root + "/Short Records/2025-01-09.md");
    ASSERT_FALSE(missing.has_value());
    EXPECT_FALSE(archiveError(missing.error()).has_value());
}

TEST_F(ShortRecordDayFiles, AVetoStopsACreateAndLeavesNothingBehind)
{
    const QString file = root + "/Short Records/2025-01-01.md";
    int calls = 0;
    const auto vetoed
        = write("### 09:00:00\n\nhello\n", std::nullopt, file, [&]() -> std::expected<void, Error> {
              // The first call agrees and the second refuses, so the veto arrives when the write
              // is already under way. The callback's own error reaches the caller unchanged.
              if (++calls == 2)
                  return std::unexpected(Error(ArchiveError::unsafePath));
              return {};
          });
    ASSERT_FALSE(vetoed.has_value());
    EXPECT_EQ(archiveError(vetoed.error()), ArchiveError::unsafePath);
    EXPECT_FALSE(QFileInfo::exists(file));
    // Hidden entries are listed too, so a leftover temporary file would show up. A missing folder
    // also lists as empty, so this does not tell whether the folder itself stays.
    EXPECT_EQ(QDir(root + "/Short Records").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

TEST_F(ShortRecordDayFiles, ConflictVersionsBlockAWriteThatDoesNotSettleThem)
{
    const QString file = root + "/Short Records/2025-01-01.md";
    const QString first = QStringLiteral("### 09:00:00\n\nhello\n");
    ASSERT_TRUE(write(first, std::nullopt, file).has_value());
    const QString versionPath = home.tempDir() + "/version.md";
    writeFile(versionPath, "### 09:00:00\n\nsomeone else's\n");
    // The file on disk still matches the expected text, so the conflict version alone is what
    // stops both writes below. Its content is neither the old text nor the new one.
    drive.setConflictVersions(file, { CloudConflictVersion { "v1", versionPath, true } });

    const auto plain = Archive::writePortableDocument(
        first + "\n### 10:00:00\n\nx\n", first, file, records(), {}, false, false);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(archiveError(plain.error()), ArchiveError::invalidDocument);
    // A version holding neither text is not ours to settle either.
    EXPECT_FALSE(write(first + "\n### 10:00:00\n\nx\n", first, file).has_value());
    EXPECT_EQ(readFile(file), first.toUtf8());
}

// A day file on a network share (the stand-in's roads: no exchange, no
// lease) takes the records library's road: its twenty appends, which nobody
// else touches, are never refused as changed by another program.
TEST_F(ShortRecordDayFiles, OnAShareWithoutLeasesEveryAppendOfAnUntouchedDayFileIsWritten)
{
    test::runOnShareRoads([&](const test::ShareRoad&) {
        // A root of its own, probed with the share standing in.
        test::shareFolderAt(home.root());
        const QString shared = home.root() + "/Share Records";
        ASSERT_TRUE(QDir().mkpath(shared));
        auto opened = RootAccess::open(shared);
        ASSERT_TRUE(opened.has_value());
        ASSERT_FALSE(opened->directory().abilities().leases);
        access.emplace(std::move(*opened));
        root = access->path();

        const QString file = root + "/Short Records/2025-01-01.md";
        QString text = QStringLiteral("### 09:00:00\n\nhello\n");
        ASSERT_TRUE(write(text, std::nullopt, file).has_value());
        int refused = 0;
        for (int entry = 1; entry <= 20; ++entry) {
            // Both markers take the same number, padded to two digits: entry 7 gives the heading
            // 09:07:00 and the text "entry 07".
            const QString next = text + QStringLiteral("\n### 09:%1:00\n\nentry %1\n").arg(entry % 60, 2, 10, QChar(u'0'));
            const auto written = write(next, text, file);
            // The text moves forward only after a successful write, so it stays equal to what the
            // file should hold. One refusal does not make the following appends stale, and the
            // count shows single failures.
            if (written)
                text = next;
            else
                ++refused;
        }
        EXPECT_EQ(refused, 0) << "of 20 appends";
        EXPECT_EQ(readFile(file), text.toUtf8());
    });
}
