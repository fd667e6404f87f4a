/*
 * Pins down the presentation index as a value: its exact file format, what decoding accepts and
 * refuses, its validation rules, and how an entry is laid over a listed record. Encoding validates
 * first, then yields a fixed heading and fenced JSON with sorted keys, and decoding takes any JSON
 * layout within that same frame. Two sample entries and a JSON wrapper feed most of the tables, in
 * which each row carries its input and the expected outcome. Nothing here touches the disk.
 */
#include "VelmoraRecords/store/RecordPresentationIndex.h"

#include "VelmoraRecords/document/RecordDigest.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Entry = RecordPresentationIndex::Entry;

// 64 lower-case hexadecimal digits, the form that validation accepts. The broken variants further
// down are made from it by upper-casing, dropping or adding a digit.
const QString kRevision = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

// Brings together what the writer has to treat with care: a path outside ASCII, a slash and quotes
// in the title, a fraction of a second and a document revision. Its date is 725857445.25 seconds
// after the start of 2001 in UTC.
Entry meetingEntry()
{
    return { uuid("6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB"), QStringLiteral("会议/周一.md"),
        QStringLiteral("Plan A/B \"draft\""),
        QDateTime::fromString(QStringLiteral("2024-01-02T03:04:05.250Z"), Qt::ISODateWithMs), kRevision };
}

// The counterpart without a document revision, so the key must be missing from the JSON. The date
// is written as -0.5, the extension is in upper case, and the tab in the title is allowed.
Entry notesEntry()
{
    // Half a second before the reference date.
    return { uuid("00000000-0000-4000-8000-00000000000A"), QStringLiteral("Notes.MD"),
        QStringLiteral("Tab\there"),
        QDateTime::fromString(QStringLiteral("2000-12-31T23:59:59.500Z"), Qt::ISODateWithMs) };
}

// Puts the exact heading and fences around any text without looking at it, so the tables can also
// pass broken JSON.
QByteArray file(const QByteArray& json)
{
    return "# Velmora record presentation index\n\n```json\n" + json + "\n```\n";
}

// The number goes into both the identity and the date, so two entries with different numbers can
// clash in nothing but their paths.
Entry numbered(int n, const QString& path)
{
    return { QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))),
        path, QStringLiteral("Title"), QDateTime::fromSecsSinceEpoch(n, QTimeZone::utc()) };
}

// Turns a result into something that compares directly with an error. Success gives no value,
// which is unequal to every error, so a test expecting a refusal fails cleanly without reading an
// absent error.
template <class T>
std::optional<RecordLibraryError> errorOf(const std::expected<T, RecordLibraryError>& result)
{
    if (result)
        return std::nullopt;
    return result.error();
}

// Asks for this one error, so a refusal for another reason does not count.
bool refusedAsInvalid(const RecordPresentationIndex& index)
{
    return errorOf(index.validated()) == RecordLibraryError::invalidDocument();
}

TEST(RecordPresentationIndex, WritesTheExactFileAndItsRevisionFollowsTheBytes)
{
    // Keys are sorted, slashes are escaped, and characters outside ASCII are written as they are.
    // The second record has no documentRevision key, since an absent revision is left out and not
    // written as null.
    const QByteArray twoEntries = file(
        R"({"records":[{"displayDate":725857445.25,"documentRevision":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
        R"("recordID":"6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB","relativePath":"会议\/周一.md","title":"Plan A\/B \"draft\""},)"
        R"({"displayDate":-0.5,"recordID":"00000000-0000-4000-8000-00000000000A","relativePath":"Notes.MD","title":"Tab\there"}],"version":1})");
    const QByteArray reversed = file(
        R"({"records":[{"displayDate":-0.5,"recordID":"00000000-0000-4000-8000-00000000000A","relativePath":"Notes.MD","title":"Tab\there"},)"
        R"({"displayDate":725857445.25,"documentRevision":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
        R"("recordID":"6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB","relativePath":"会议\/周一.md","title":"Plan A\/B \"draft\""}],"version":1})");
    struct Case {
        const char* name;
        std::vector<Entry> records;
        QByteArray bytes;
        // Written out as a literal, so a change in the digest is noticed even when the bytes stay
        // the same.
        const char* revision;
    };
    const Case cases[] = {
        { "no records", {}, file(R"({"records":[],"version":1})"),
            "144c67c6f765ad34fac98f61718652dbcee2adea134a3c3db4f6593c5ce0d1c7" },
        { "two records", { meetingEntry(), notesEntry() }, twoEntries,
            "009add6b06509421284ffeb72990097b927adfa20e85ddcb0fcb91a96bb22df7" },
        // The order given is the order written.
        { "the same two reversed", { notesEntry(), meetingEntry() }, reversed,
            "fb7e3cbf48422855bc4861e4e7ba3639e4111c56b36c8f1d81993563107a30b6" },
    };
    for (const Case& c : cases) {
        const RecordPresentationIndex index(1, c.records);
        const auto bytes = index.encoded();
        ASSERT_TRUE(bytes) << c.name;
        EXPECT_EQ(*bytes, c.bytes) << c.name;
        EXPECT_EQ(RecordDigest::revision(*bytes), QLatin1String(c.revision)) << c.name;
        // The round trip has to keep the fractions of a second, the absent revision and the order
        // of the records.
        EXPECT_EQ(RecordPresentationIndex::decode(*bytes), index) << c.name;
    }
}

TEST(RecordPresentationIndex, ReadsAnyJsonFormOfTheIndex)
{
    // Differs from the written form in spacing, key order, lower-case identities and unescaped
    // slashes. Unknown keys are ignored at both levels, and a null documentRevision reads the same
    // as a missing one.
    const QByteArray lenient = file(R"({ "version" : 1, "extra": {"a": [1]},
        "records" : [ { "title" : "Tab\there", "relativePath" : "Notes.MD", "displayDate" : -0.5,
                        "recordID" : "00000000-0000-4000-8000-00000000000a", "documentRevision" : null, "x": 1 },
                      { "recordID" : "6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab", "relativePath" : "会议/周一.md",
                        "title" : "Plan A/B \"draft\"", "displayDate" : 725857445.25,
                        "documentRevision" : "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef" } ] })");
    EXPECT_EQ(RecordPresentationIndex::decode(lenient),
        RecordPresentationIndex(1, { notesEntry(), meetingEntry() }));
    // A whole number of seconds may be written as an integer.
    const auto whole = RecordPresentationIndex::decode(file(
        R"({"records":[{"displayDate":0,"recordID":"00000000-0000-4000-8000-00000000000A","relativePath":"a.md","title":"T"}],"version":1})"));
    ASSERT_TRUE(whole);
    // Zero is the reference date from which displayDate counts its seconds, the first moment of
    // 2001 in UTC.
    EXPECT_EQ(whole->records.at(0).displayDate,
        QDateTime::fromString(QStringLiteral("2001-01-01T00:00:00Z"), Qt::ISODate));
}

TEST(RecordPresentationIndex, DecodingRefusesWhatIsNotAnIndexFile)
{
    // A valid payload, so the rows that use it are refused for the frame around it or for their
    // size.
    const QByteArray empty = R"({"records":[],"version":1})";
    using Kind = JsonReadError::Kind;
    struct Case {
        const char* name;
        QByteArray bytes;
        // Refused by the JSON reader with this kind; otherwise invalidDocument.
        std::optional<Kind> jsonKind;
    };
    // Rows with a kind have a sound frame but JSON that cannot be read as an index. The others
    // fail on the frame, the encoding, the size or the rules for values. The bytes that are not
    // UTF-8 sit under an unknown key, which would otherwise be ignored, and the oversized row is
    // padded with spaces that JSON allows.
    const Case cases[] = {
        { "broken JSON", file(R"({"records":[],"version":1)"), Kind::invalidDocument },
        // The closing fence takes the heading's own line feed.
        { "heading then the fence", "# Velmora record presentation index\n\n```json\n```\n",
            Kind::invalidDocument },
        { "no version", file(R"({"records":[]})"), Kind::missingValue },
        { "no records", file(R"({"version":1})"), Kind::missingValue },
        { "version as text", file(R"({"records":[],"version":"1"})"), Kind::wrongType },
        { "entry without a date",
            file(
                R"({"records":[{"recordID":"00000000-0000-4000-8000-00000000000A","relativePath":"a.md","title":"T"}],"version":1})"),
            Kind::missingValue },
        { "identity not a UUID",
            file(
                R"({"records":[{"displayDate":1,"recordID":"a-b","relativePath":"a.md","title":"T"}],"version":1})"),
            Kind::wrongType },
        { "an array at the top", file("[]"), Kind::invalidDocument },
        { "version 2", file(R"({"records":[],"version":2})"), std::nullopt },
        { "heading in lower case", "# velmora record presentation index\n\n```json\n" + empty + "\n```\n",
            std::nullopt },
        { "heading without its blank line",
            "# Velmora record presentation index\n```json\n" + empty + "\n```\n", std::nullopt },
        { "text after the fence", file(empty) + "\n.", std::nullopt },
        { "no closing fence", "# Velmora record presentation index\n\n```json\n" + empty, std::nullopt },
        // CR LF is one character, so the fence's line feed is not one.
        { "carriage return before the fence",
            "# Velmora record presentation index\n\n```json\n" + empty + "\r\n```\n", std::nullopt },
        { "not UTF-8", file(R"({"records":[],"version":1,"x":")" + QByteArray("\xC0\xAF") + "\"}"),
            std::nullopt },
        { "invalid entry",
            file(
                R"({"records":[{"displayDate":1,"recordID":"00000000-0000-4000-8000-00000000000A","relativePath":"a.txt","title":"T"}],"version":1})"),
            std::nullopt },
        { "over the size limit", file(empty + QByteArray(kRecordMaximumByteCount, ' ')), std::nullopt },
    };
    for (const Case& c : cases) {
        const auto decoded = RecordPresentationIndex::decode(c.bytes);
        ASSERT_FALSE(decoded) << c.name;
        if (c.jsonKind) {
            // A decode error holds either the JSON reader's error or a library error. The pointer
            // is null when it is the other one, so it is checked before its kind is read.
            const auto* error = std::get_if<JsonReadError>(&decoded.error());
            ASSERT_NE(error, nullptr) << c.name;
            EXPECT_EQ(error->kind, *c.jsonKind) << c.name;
        } else {
            EXPECT_EQ(
                decoded.error(), RecordPresentationIndex::DecodeError(RecordLibraryError::invalidDocument()))
                << c.name;
        }
    }
}

TEST(RecordPresentationIndex, RelativePathsNameMarkdownFilesBelowTheRoot)
{
    struct Case {
        QString path;
        bool valid;
    };
    // The limit is 4,096 bytes of UTF-8, extension included: 4,093 letters and .md fit exactly,
    // and one more letter does not. Empty, dot and hidden components are refused, as are
    // backslashes and control characters. The extension may be in any case but must end the path.
    const Case cases[] = {
        { QStringLiteral("a/b.md"), true },
        { QStringLiteral("A/B.MD"), true },
        { QStringLiteral("会议/周一.Md"), true },
        { QStringLiteral("a.b.md"), true },
        { QString(4093, u'a') + QStringLiteral(".md"), true },
        { QString(4094, u'a') + QStringLiteral(".md"), false },
        // 1,365 three-byte characters and ".md" make 4,098 bytes.
        { QString(1365, u'周') + QStringLiteral(".md"), false },
        { QString(), false },
        { QStringLiteral("a/./b.md"), false },
        { QStringLiteral("a/../b.md"), false },
        { QStringLiteral("a//b.md"), false },
        { QStringLiteral("/a.md"), false },
        { QStringLiteral("a/.hidden.md"), false },
        { QStringLiteral(".md"), false },
        { QStringLiteral("a\\b.md"), false },
        { QStringLiteral("a\tb.md"), false },
        { QStringLiteral("a\u0000b.md"), false },
        { QStringLiteral("notes.txt"), false },
        { QStringLiteral("notes"), false },
        { QStringLiteral("notes.md.txt"), false },
        { QStringLiteral("a/b.md/"), false },
    };
    // Shows just the first 40 characters on failure, because some of the paths run to thousands.
    for (const Case& c : cases)
        EXPECT_EQ(RecordPresentationIndex::isValidRelativePath(c.path), c.valid)
            << c.path.left(40).toStdString();
}

TEST(RecordPresentationIndex, ValidationRefusesBrokenEntriesAndDuplicates)
{
    // Starts from a valid entry and changes one thing, so a refusal can be traced to that change.
    auto with = [](auto change) {
        Entry entry = meetingEntry();
        change(entry);
        return entry;
    };
    struct Case {
        const char* name;
        RecordPresentationIndex index;
        bool valid;
    };
    // Paths are compared without regard to case or Unicode composition, and by full case folding:
    // the sharp s folds to ss, so both spellings of Strasse count as one path. A file and a folder
    // sharing the name a do not clash, since the whole paths differ.
    const Case cases[] = {
        { "no records", RecordPresentationIndex(1, {}), true },
        { "version 0", RecordPresentationIndex(0, {}), false },
        { "version 2", RecordPresentationIndex(2, {}), false },
        { "invalid path",
            RecordPresentationIndex(1, { with([](Entry& e) { e.relativePath = QStringLiteral("a.txt"); }) }),
            false },
        { "blank title",
            RecordPresentationIndex(1, { with([](Entry& e) { e.title = QStringLiteral(" \n\u3000"); }) }),
            false },
        { "title with NUL",
            RecordPresentationIndex(1, { with([](Entry& e) { e.title = QStringLiteral("a\u0000b"); }) }),
            false },
        { "title of 16,384 bytes",
            RecordPresentationIndex(1, { with([](Entry& e) { e.title = QString(16384, u'x'); }) }), true },
        { "title of 16,385 bytes", RecordPresentationIndex(1, { with([](Entry& e) {
             // 5,461 three-byte characters make 16,383 bytes and the two letters bring it to
             // 16,385, one over the limit. The title has just 5,463 characters, so a limit counted
             // in characters would let it pass.
             e.title = QString(5461, u'周') + QStringLiteral("xx");
         }) }),
            false },
        { "title padded with spaces",
            RecordPresentationIndex(1, { with([](Entry& e) { e.title = QStringLiteral("  T  "); }) }), true },
        { "upper-case revision",
            RecordPresentationIndex(1, { with([](Entry& e) { e.documentRevision = kRevision.toUpper(); }) }),
            false },
        { "short revision",
            RecordPresentationIndex(1, { with([](Entry& e) { e.documentRevision = kRevision.chopped(1); }) }),
            false },
        { "long revision",
            RecordPresentationIndex(1, { with([](Entry& e) { e.documentRevision = kRevision + u'0'; }) }),
            false },
        { "no revision", RecordPresentationIndex(1, { with([](Entry& e) { e.documentRevision.reset(); }) }),
            true },
        { "no date", RecordPresentationIndex(1, { with([](Entry& e) { e.displayDate = QDateTime(); }) }),
            false },
        { "same identity twice", RecordPresentationIndex(1, { meetingEntry(), with([](Entry& e) {
                                                                 // Gives the second entry its own path, so that the
                                                                 // identity is all the two have in common.
                                                                 e.relativePath = QStringLiteral("other.md");
                                                             }) }),
            false },
        { "paths differing in case",
            RecordPresentationIndex(1,
                { numbered(1, QStringLiteral("Notes/Plan.md")),
                    numbered(2, QStringLiteral("notes/PLAN.md")) }),
            false },
        { "paths differing in composition",
            RecordPresentationIndex(1,
                { numbered(1, QStringLiteral("caf\u00E9.md")),
                    numbered(2, QStringLiteral("cafe\u0301.md")) }),
            false },
        { "paths differing in composition and case",
            RecordPresentationIndex(1,
                { numbered(1, QStringLiteral("\u00C9t\u00E9.md")),
                    numbered(2, QStringLiteral("e\u0301te\u0301.md")) }),
            false },
        { "paths folding alike",
            RecordPresentationIndex(1,
                { numbered(1, QStringLiteral("Stra\u00DFe.md")), numbered(2, QStringLiteral("STRASSE.md")) }),
            false },
        { "different paths",
            RecordPresentationIndex(
                1, { numbered(1, QStringLiteral("a.md")), numbered(2, QStringLiteral("a/a.md")) }),
            true },
    };
    for (const Case& c : cases) {
        if (c.valid) {
            // The result equals the input, so validation does not tidy up: the title padded with
            // spaces keeps its spaces.
            EXPECT_EQ(c.index.validated(), c.index) << c.name;
            EXPECT_TRUE(c.index.encoded()) << c.name;
        } else {
            // Encoding must refuse what validation refuses, so that no bytes are produced that
            // decoding would then turn down.
            EXPECT_TRUE(refusedAsInvalid(c.index)) << c.name;
            EXPECT_EQ(errorOf(c.index.encoded()), RecordLibraryError::invalidDocument()) << c.name;
        }
    }
}

TEST(RecordPresentationIndex, HoldsAtMostOneHundredThousandRecords)
{
    RecordPresentationIndex index;
    index.records.reserve(100'001);
    // The numbers 0 to 99'999 give exactly the largest allowed count, each with its own identity
    // and path.
    for (int n = 0; n < 100'000; ++n)
        index.records.push_back(numbered(n, QStringLiteral("r%1.md").arg(n)));
    EXPECT_TRUE(index.validated());
    // Also unique in identity and path, so the count of 100'001 is the one rule it breaks.
    index.records.push_back(numbered(100'000, QStringLiteral("last.md")));
    EXPECT_TRUE(refusedAsInvalid(index));
}

TEST(RecordPresentationIndex, PresentingLaysTheEntryOverASummary)
{
    // The fields hold recognisable values because the whole summary is compared at the end, which
    // shows a change to a field that presenting should leave alone.
    RecordSummary listed;
    listed.relativePath = QStringLiteral("会议/周一.md");
    listed.title = QStringLiteral("Listed title");
    listed.preview = QStringLiteral("preview");
    listed.folder = QStringLiteral("会议");
    listed.modifiedAt = QDateTime::fromSecsSinceEpoch(5, QTimeZone::utc());
    listed.isDownloaded = true;
    listed.hasConflict = true;
    listed.isUploading = true;
    listed.downloadProgress = 0.5;
    const QUuid ownID = uuid("11111111-2222-4333-8444-555555555555");
    // Swaps each 0 for an f, which gives a well-formed revision that differs from the first. The
    // copy is needed because replace works in place.
    const QString other = QString(kRevision).replace(u'0', u'f');

    struct Case {
        const char* name;
        bool isIndexed;
        // The identity the summary already has, if there is one. It takes precedence over the
        // identity of the entry.
        std::optional<QUuid> recordID;
        std::optional<QString> entryRevision;
        // The revision of the document as it is now, passed in beside the summary and compared
        // with the one stored in the entry.
        std::optional<QString> currentRevision;
        QString title;
        QUuid expectedID;
    };
    const QString entryTitle = meetingEntry().title;
    const QUuid entryID = meetingEntry().recordID;
    // The entry's title is used for a record that is not indexed, whatever the revisions say. For
    // an indexed record it is used when both revisions are present and equal. If one is missing or
    // they differ, the listed title stays, because the entry may describe older content.
    const Case cases[] = {
        { "not indexed", false, std::nullopt, kRevision, other, entryTitle, entryID },
        { "not indexed, own identity", false, ownID, std::nullopt, std::nullopt, entryTitle, ownID },
        { "indexed, same revision", true, ownID, kRevision, kRevision, entryTitle, ownID },
        { "indexed, other revision", true, std::nullopt, kRevision, other, listed.title, entryID },
        { "indexed, no current revision", true, std::nullopt, kRevision, std::nullopt, listed.title,
            entryID },
        { "indexed, entry without revision", true, std::nullopt, std::nullopt, kRevision, listed.title,
            entryID },
    };
    for (const Case& c : cases) {
        RecordSummary summary = listed;
        summary.isIndexed = c.isIndexed;
        summary.recordID = c.recordID;
        Entry entry = meetingEntry();
        entry.documentRevision = c.entryRevision;

        // Starts from the input, so the preview, folder, flags and progress are expected
        // unchanged. The entry's date replaces modifiedAt in each case, even where the listed
        // title wins.
        RecordSummary expected = summary;
        expected.recordID = c.expectedID;
        expected.title = c.title;
        expected.modifiedAt = entry.displayDate;
        EXPECT_EQ(entry.presenting(summary, c.currentRevision), expected) << c.name;
    }
}

} // namespace
} // namespace velmora
