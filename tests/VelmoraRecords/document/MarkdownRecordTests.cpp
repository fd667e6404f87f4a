/*
 * Pins down how a record is read from and written to Markdown text. An identity comment makes a
 * text a record document, a metadata comment before it gives dates and origin, and headings mark
 * the title and the sections; what a text lacks comes from the fallback id and dates passed to
 * parse. An edit returns a new record whose text differs in title, raw text and metadata and keeps
 * the bytes around them. Edited texts are often parsed again, since what is written must read back
 * to the same values and a second edit must not pile up comments.
 */
#include "VelmoraRecords/document/MarkdownRecord.h"

#include "support/QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace Qt::StringLiterals;

using TitleSource = MarkdownRecord::TitleSource;
using Kind = RecordLibraryError::Kind;

const QUuid kID = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"));
// Differs from kID, so a test can tell an id read from the text from one supplied by the caller.
const QUuid kFallback = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
// Upper case is the form in which the identifier is written; reading accepts lower case too.
const QString kIdentity = QStringLiteral("<!-- velmora-session:0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9 -->");

QDateTime ms(qint64 value)
{
    return QDateTime::fromMSecsSinceEpoch(value, QTimeZone::utc());
}

// Three separate moments, two passed to parse as fallbacks and one for edits, so a date shows
// where it came from.
const QDateTime kCreated = ms(1700000000000);
const QDateTime kModified = ms(1700000001500);
const QDateTime kLater = ms(1700000099000);

// A metadata comment around the given JSON, encoded independently of the
// code under test.
QString comment(const char* json)
{
    return QStringLiteral("<!-- velmora-record-metadata:") + QString::fromLatin1(QByteArray(json).toBase64())
        + QStringLiteral(" -->");
}

// Its dates and its manual flag differ from what a text without metadata gets in parsed(), so each
// of them shows that the comment was read. It records no title source.
const QString kPlainMetadata
    = comment(R"({"createdAt":1600000000000,"isManualNote":true,"modifiedAt":1600000005000,"version":1})");

MarkdownRecord parsed(const QString& text)
{
    auto record = MarkdownRecord::parse(text, kFallback, kCreated, kModified);
    EXPECT_TRUE(record.has_value()) << text.toStdString();
    // The check above records a failed parse, and the substitute lets the test go on without
    // reading a value that is not there.
    return record.value_or(MarkdownRecord(kFallback, {}, {}, kCreated, kModified, false, std::nullopt));
}

// The text with its metadata comment cut out, to show that an edit
// changed nothing else.
QString withoutMetadata(const QString& text)
{
    // Works on a copy. A text without a metadata comment comes back as it is.
    const std::optional<TextRange> range = MarkdownRecord::metadataRange(text);
    return range ? QString(text).remove(range->location, range->length) : text;
}

TEST(MarkdownRecordLayout, ANewRecordIsWrittenByteForByte)
{
    const MarkdownRecord record(kID, QStringLiteral("晨会 notes"), QStringLiteral("第一行"), kCreated,
        kModified, false, TitleSource::system);
    // Written out in full, so a change in key order, spacing or encoding shows up here. The order
    // is title, raw section, blank line, metadata and identity, with one LF at the end.
    const QString expected = QStringLiteral(
        "# 晨会 notes\n\n## 原文\n\n第一行\n\n"
        "<!-- velmora-record-metadata:"
        "eyJjcmVhdGVkQXQiOjE3MDAwMDAwMDAwMDAsImlzTWFudWFsTm90ZSI6ZmFsc2UsIm1vZGlmaWVkQXQiOjE3MDAwMDAwMDE1MDAs"
        "InRp"
        "dGxlU291cmNlIjoic3lzdGVtIiwidGl0bGVTb3VyY2VUaXRsZSI6IuaZqOS8miBub3RlcyIsInZlcnNpb24iOjF9 -->\n"
        "<!-- velmora-session:0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9 -->\n");
    EXPECT_EQ(record.markdown(), expected);
    EXPECT_EQ(record.serialized(), expected);

    // Title and raw text must come back without the number sign and blank lines that the layout
    // puts around them.
    const MarkdownRecord back = parsed(expected);
    EXPECT_EQ(back, record);
    EXPECT_EQ(back.title(), QStringLiteral("晨会 notes"));
    EXPECT_EQ(back.rawText(), QStringLiteral("第一行"));
}

TEST(MarkdownRecordLayout, TitlesAreWrittenOnOneLineAndNeverEmpty)
{
    // Each line break character becomes one space, so a CRLF leaves two, as between c and d. White
    // space at both ends is dropped, the ideographic space included, and a title left empty by
    // this becomes the default 新笔记.
    const struct {
        QString given;
        QString line;
    } cases[] = {
        { QString(), QStringLiteral("# 新笔记") },
        { QStringLiteral(" \t\u3000\n"), QStringLiteral("# 新笔记") },
        { QStringLiteral("a\nb\u2028c\r\nd"), QStringLiteral("# a b c  d") },
        { QStringLiteral("  padded  "), QStringLiteral("# padded") },
    };
    for (const auto& c : cases) {
        const MarkdownRecord record(
            kID, c.given, QStringLiteral("x"), kCreated, kModified, false, std::nullopt);
        EXPECT_TRUE(record.markdown().startsWith(c.line + u'\n')) << c.given.toStdString();
        // title() gives the cleaned form at once, so it agrees with the written line before any
        // parse.
        EXPECT_EQ(u"# "_s + record.title(), c.line);
    }
}

TEST(MarkdownRecordLayout, RawTextReadsBackExactly)
{
    // The writer puts two LF after the raw text and the reader takes off just those, so line
    // breaks that belong to the raw text survive. The Summary heading stays part of it, because
    // the raw section runs on to the comments.
    const QString raws[] = {
        QString(),
        QStringLiteral("one"),
        QStringLiteral("\n\nleading and trailing\n\n"),
        QStringLiteral("many\nlines\n## Summary\n"),
        QStringLiteral("ends in a lone CR\r"),
        QStringLiteral("windows\r\nlines\r\n"),
    };
    for (const QString& raw : raws) {
        const MarkdownRecord record(kID, QStringLiteral("T"), raw, kCreated, kModified, true, std::nullopt);
        EXPECT_EQ(parsed(record.markdown()).rawText(), raw) << raw.toStdString();
    }
}

TEST(MarkdownRecordMetadata, LinesDecodeBackAndBrokenCommentsGiveNothing)
{
    // The fraction of a millisecond is written; a date holds whole ones.
    const std::optional<MarkdownRecord::RecordMetadata> fractional = MarkdownRecord::metadata(comment(
        R"({"createdAt":1700000000000.25,"isManualNote":true,"modifiedAt":1700000001500,"version":1})"));
    // The .25 is dropped on reading, which makes the date equal to kCreated.
    ASSERT_TRUE(fractional);
    EXPECT_EQ(fractional->createdAt, kCreated);
    EXPECT_TRUE(fractional->isManualNote);
    EXPECT_EQ(fractional->titleSource, std::nullopt);

    // The slash and the quotes must survive both the JSON escaping and the base64 around it.
    const QString line = MarkdownRecord::metadataLine(
        kCreated, kModified, false, TitleSource::ai, QStringLiteral("a/b \"q\""));
    EXPECT_EQ(MarkdownRecord::metadata(line),
        MarkdownRecord::RecordMetadata(
            kCreated, kModified, false, TitleSource::ai, QStringLiteral("a/b \"q\"")));
    // Without a source the title is not written.
    EXPECT_EQ(MarkdownRecord::metadataLine(kCreated, kModified, true, std::nullopt, QStringLiteral("T")),
        comment(R"({"createdAt":1700000000000,"isManualNote":true,"modifiedAt":1700000001500,"version":1})"));

    // Each entry breaks a rule: an unknown version or title source, an absent field, a value of
    // the wrong type, an array in place of an object, text that is not JSON, a space or line break
    // beside the payload, an unusable or empty payload, or another prefix. Metadata is given whole
    // or not at all, so no caller has to deal with a half-filled one.
    const QString broken[] = {
        comment(R"({"createdAt":1,"isManualNote":true,"modifiedAt":2,"version":2})"),
        comment(R"({"createdAt":1,"isManualNote":true,"modifiedAt":2,"version":1,"titleSource":"robot"})"),
        comment(R"({"createdAt":1,"isManualNote":true,"version":1})"),
        comment(R"({"createdAt":"1","isManualNote":true,"modifiedAt":2,"version":1})"),
        comment(R"({"createdAt":1,"isManualNote":1,"modifiedAt":2,"version":1})"),
        comment(R"([1])"),
        comment("not json"),
        QStringLiteral("<!-- velmora-record-metadata: eyJ9 -->"),
        QStringLiteral("<!-- velmora-record-metadata:eyJ9 -->"),
        QStringLiteral("<!-- velmora-record-metadata:e30=\n -->"),
        QStringLiteral("<!-- velmora-record-metadata: -->"),
        QStringLiteral("<!-- other:e30= -->"),
    };
    for (const QString& text : broken)
        EXPECT_EQ(MarkdownRecord::metadata(text), std::nullopt) << text.toStdString();
}

TEST(MarkdownRecordParse, IdentityCommentRules)
{
    const QString marker = QStringLiteral("<!-- velmora-session:");
    const QString uuid = QStringLiteral("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");
    // The comment must begin its line, hold a bare UUID with one space before the close, and be
    // followed on that line by white space at most. It may open the text or follow a lone CR. A
    // marker that breaks a rule, or a second marker, fails the whole parse; using kFallback
    // instead would give a known record a new identity.
    const struct {
        const char* name;
        QString text;
        std::optional<QUuid> id; // none: invalidDocument
    } cases[] = {
        { "no marker", QStringLiteral("# T\n\nbody\n"), kFallback },
        { "one marker", u"body\n\n"_s + marker + uuid + u" -->\n"_s, kID },
        { "lower case, white space after", u"body\n"_s + marker + uuid.toLower() + u" -->\n \t\n"_s, kID },
        { "at the very start", marker + uuid + u" -->"_s, kID },
        { "after a carriage return", u"body\r"_s + marker + uuid + u" -->\r\n"_s, kID },
        { "two markers", u"a\n"_s + marker + uuid + u" -->\n"_s + marker + uuid + u" -->\n"_s, std::nullopt },
        { "text on the lines after it", u"a\n"_s + marker + uuid + u" -->\nmore\n"_s, kID },
        { "text after it on its line", u"a\n"_s + marker + uuid + u" --> more\n"_s, std::nullopt },
        { "a second marker after appended text",
            u"a\n"_s + marker + uuid + u" -->\nmore\n"_s + marker + uuid + u" -->\n"_s, std::nullopt },
        { "space before the UUID", u"a\n"_s + marker + u' ' + uuid + u" -->\n"_s, std::nullopt },
        { "in the middle of a line", u"a "_s + marker + uuid + u" -->\n"_s, std::nullopt },
        { "braces", u"a\n"_s + marker + u'{' + uuid + u"} -->\n"_s, std::nullopt },
        { "never closed", u"a\n"_s + marker + uuid + u"\n"_s, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto record = MarkdownRecord::parse(c.text, kFallback, kCreated, kModified);
        if (c.id) {
            ASSERT_TRUE(record.has_value()) << c.name;
            EXPECT_EQ(record->id(), *c.id) << c.name;
            // Parsing keeps the text as given: a lower-case id and trailing white space are not
            // rewritten.
            EXPECT_EQ(record->markdown(), c.text) << c.name;
        } else {
            // Comparing with std::unexpected checks in one step that the parse failed and why.
            EXPECT_EQ(record, std::unexpected(RecordLibraryError::invalidDocument())) << c.name;
        }
    }
}

// Another program appends to a record file, after its identity comment
// (the shapes of the long-session reader's own table). What it appended
// is the end of the raw text; the next edit moves it there and closes the
// file with the identity comment again.
TEST(MarkdownRecordParse, TextAfterTheIdentityCommentEndsTheRawText)
{
    // Ends without a line break, so each case chooses how many stand before the comments.
    const QString sections = u"# T\n\n## Summary\n\ns\n\n## Transcript\n\nr"_s;
    const QString withLine = sections + u"\n\n"_s + kPlainMetadata + u"\n\n"_s + kIdentity + u'\n';
    // Takes its text by value, as replace changes it in place. The text must hold no CRLF yet, or
    // its line feeds would gain a second CR.
    const auto crlf = [](QString text) { return text.replace(u"\n"_s, u"\r\n"_s); };
    // Appended text loses the blank lines at its ends and is joined to the raw text by one blank
    // line, written with the document's own line ends: r and the paragraph are parted by two LF,
    // or by two CRLF in a Windows file. An empty raw section needs no such blank line. A
    // metadata-like line after the identity comment is appended text, and the dates still come
    // from the comment before it.
    const struct {
        const char* name;
        QString text;
        QString raw;
        bool metadata;
    } cases[] = {
        { "a paragraph", withLine + u"A paragraph.\n"_s, u"r\n\nA paragraph."_s, true },
        { "a paragraph without a final line feed", withLine + u"A paragraph."_s, u"r\n\nA paragraph."_s,
            true },
        { "several paragraphs after blank lines", withLine + u"\n\nOne.\n\nTwo\nlines.\n\n\n"_s,
            u"r\n\nOne.\n\nTwo\nlines."_s, true },
        { "a paragraph in a CRLF record", crlf(withLine + u"A paragraph.\n"_s), u"r\r\n\r\nA paragraph."_s,
            true },
        { "a paragraph without a metadata line", sections + u"\n\n"_s + kIdentity + u"\nA paragraph.\n"_s,
            u"r\n\nA paragraph."_s, false },
        { "headings", withLine + u"# Notes\n\n## Summary\n\nmore\n"_s,
            u"r\n\n# Notes\n\n## Summary\n\nmore"_s, true },
        { "only blank lines", withLine + u"\n  \t\n\n"_s, u"r"_s, true },
        { "a line that looks like a metadata line",
            withLine + u"<!-- velmora-record-metadata:not-json -->\n"_s,
            u"r\n\n<!-- velmora-record-metadata:not-json -->"_s, true },
        { "a quoted marker", withLine + u"said <\\!-- velmora-session: x\n"_s,
            u"r\n\nsaid <\\!-- velmora-session: x"_s, true },
        { "blank lines ending the raw section",
            sections + u"\n\n\n \n"_s + kPlainMetadata + u'\n' + kIdentity + u"\nA paragraph.\n"_s,
            u"r\n\nA paragraph."_s, true },
        { "an empty raw section",
            u"# T\n\n## Summary\n\ns\n\n## Transcript\n\n\n\n"_s + kPlainMetadata + u'\n' + kIdentity
                + u"\nA paragraph.\n"_s,
            u"A paragraph."_s, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkdownRecord record = parsed(c.text);
        EXPECT_EQ(record.id(), kID);
        EXPECT_EQ(record.markdown(), c.text) << "reading writes nothing";
        EXPECT_EQ(record.title(), u"T"_s);
        EXPECT_EQ(record.overview(), u"s"_s);
        EXPECT_EQ(record.rawText(), c.raw);
        // Without a metadata comment the fallback date passed by parsed() shows through.
        EXPECT_EQ(record.createdAt(), c.metadata ? ms(1600000000000) : kCreated);
        EXPECT_EQ(record.isManualNote(), c.metadata);

        // Handing back the record's own title and raw text is enough to move the appended text,
        // though neither value has changed.
        const MarkdownRecord updated = record.updating(record.title(), record.rawText(), kLater);
        const QString lineEnd = c.text.contains(u"\r\n"_s) ? u"\r\n"_s : u"\n"_s;
        // With nothing but blank lines appended there is nothing to move, so the identity comment
        // need not end the text.
        if (c.raw != u"r"_s) {
            EXPECT_TRUE(updated.markdown().endsWith(kIdentity + lineEnd)) << updated.markdown().toStdString();
        }
        const MarkdownRecord again = parsed(updated.markdown());
        EXPECT_EQ(again.rawText(), c.raw);
        // The move must leave the sections before the raw text alone.
        EXPECT_EQ(again.overview(), u"s"_s);
        EXPECT_EQ(again.modifiedAt(), kLater);
        EXPECT_FALSE(
            MarkdownRecord::appendedTextRange(updated.markdown(), updated.markdown().indexOf(kIdentity)));
        // Uses kLater again, because another time would change the metadata line and hide whether
        // anything else moved.
        EXPECT_EQ(again.updating(again.title(), again.rawText(), kLater).markdown(), updated.markdown())
            << "once moved, nothing moves again";
    }

    // What a listing previews without an overview, and the raw text of a
    // file without a raw section.
    const MarkdownRecord transcriptOnly
        = parsed(u"# T\n\n## 原文\n\nr\n\n"_s + kIdentity + u"\nA paragraph.\n"_s);
    // With no overview the preview takes the raw text, the appended part included.
    EXPECT_EQ(transcriptOnly.previewSource(), u"r\n\nA paragraph."_s);
    // With no raw section, the text before the identity comment is the raw text, and the appended
    // part is joined to it in the same way.
    EXPECT_EQ(parsed(u"just text\n\n"_s + kIdentity + u"\nA paragraph.\n"_s).rawText(),
        u"just text\n\nA paragraph."_s);

    // An edit that drops the appended text drops it from the file too.
    const MarkdownRecord dropped = parsed(withLine + u"A paragraph.\n"_s).updating(u"T"_s, u"r"_s, kLater);
    EXPECT_FALSE(dropped.markdown().contains(u"A paragraph."_s));
    EXPECT_EQ(parsed(dropped.markdown()).rawText(), u"r"_s);
}

TEST(MarkdownRecordParse, SizeLimitInUtf8BytesComesFirst)
{
    // These letters take one byte each, so the number of characters equals the number of bytes.
    QString atLimit(MarkdownRecord::maximumByteCount, u'a');
    EXPECT_TRUE(MarkdownRecord::parse(atLimit, kFallback, kCreated, kModified).has_value());

    // Over the limit, even a text that would be malformed is too large first.
    QString overLimit = atLimit + u'a';
    // Exchanges 2 * size + 1 characters for two identity comments and an LF, which is just as
    // many, so the text stays one byte over. Two markers would give invalidDocument; the expected
    // documentTooLarge shows that the size is checked first.
    overLimit.replace(0, 2 * kIdentity.size() + 1, kIdentity + u'\n' + kIdentity);
    EXPECT_EQ(MarkdownRecord::parse(overLimit, kFallback, kCreated, kModified),
        std::unexpected(RecordLibraryError::documentTooLarge()));

    // Fewer UTF-16 units than the limit, but three bytes each.
    const QString wide(6'666'667, QChar(0x4E2D));
    EXPECT_EQ(MarkdownRecord::parse(wide, kFallback, kCreated, kModified),
        std::unexpected(RecordLibraryError::documentTooLarge()));

    // Four bytes for each surrogate pair.
    QString emoji;
    // Each emoji takes two UTF-16 units, which makes 10,000,000 for the text, plus one.
    emoji.reserve(10'000'001);
    for (int i = 0; i < 5'000'000; ++i)
        emoji += QStringLiteral("\U0001F600");
    // 5,000,000 times four bytes is exactly the limit and is accepted; one more letter is not.
    EXPECT_TRUE(MarkdownRecord::parse(emoji, kFallback, kCreated, kModified).has_value());
    EXPECT_EQ(MarkdownRecord::parse(emoji + u'a', kFallback, kCreated, kModified),
        std::unexpected(RecordLibraryError::documentTooLarge()));
}

TEST(MarkdownRecordParse, MetadataRecognition)
{
    const QString manual = kPlainMetadata;
    // Its dates differ from those of manual, so the case with two in a row shows which comment was
    // taken.
    const QString other = comment(
        R"({"createdAt":1500000000000,"isManualNote":false,"modifiedAt":1500000000000,"version":1})");
    // The comment counts when it begins a line and nothing but blank lines parts it from the
    // identity comment. Otherwise it is ordinary text: it stays in the raw text, and the dates and
    // the manual flag fall back. When it counts, the blank lines before it are left out of the raw
    // text.
    const struct {
        const char* name;
        QString text;
        bool recognised;
        QString rawText;
    } cases[] = {
        { "directly before the identity", u"# T\n\nbody\n\n"_s + manual + u'\n' + kIdentity + u'\n', true,
            QStringLiteral("# T\n\nbody") },
        { "blank lines in between", u"body\n\n"_s + manual + u"\n \n\n"_s + kIdentity + u'\n', true,
            QStringLiteral("body") },
        { "text in between", u"body\n\n"_s + manual + u"\nnote\n"_s + kIdentity + u'\n', false,
            u"body\n\n"_s + manual + u"\nnote\n"_s },
        { "not on its own line start", u"body "_s + manual + u'\n' + kIdentity + u'\n', false,
            u"body "_s + manual + u'\n' },
        { "without an identity comment", u"body\n\n"_s + manual + u'\n', false,
            u"body\n\n"_s + manual + u'\n' },
        // The second of two is the comment; the first is body text.
        { "two in a row", u"# T\n\n## 原文\n\nbody\n"_s + other + u'\n' + manual + u'\n' + kIdentity + u'\n',
            true, u"body\n"_s + other },
    };
    for (const auto& c : cases) {
        const MarkdownRecord record = parsed(c.text);
        EXPECT_EQ(record.createdAt(), c.recognised ? ms(1600000000000) : kCreated) << c.name;
        EXPECT_EQ(record.modifiedAt(), c.recognised ? ms(1600000005000) : kModified) << c.name;
        EXPECT_EQ(record.isManualNote(), c.recognised) << c.name;
        EXPECT_EQ(record.rawText(), c.rawText) << c.name;
    }

    // A comment with the metadata prefix in the right place that cannot be decoded fails the
    // parse. Treating it as absent would show the record under fallback dates.
    const QString undecodable[] = {
        comment(R"({"createdAt":1,"isManualNote":true,"modifiedAt":2,"version":2})"),
        QStringLiteral("<!-- velmora-record-metadata:@@@@ -->"),
        comment(R"({"createdAt":1,"isManualNote":true,"modifiedAt":2,"version":1,"titleSource":"robot"})"),
    };
    for (const QString& metadata : undecodable) {
        EXPECT_EQ(MarkdownRecord::parse(
                      u"body\n\n"_s + metadata + u'\n' + kIdentity + u'\n', kFallback, kCreated, kModified),
            std::unexpected(RecordLibraryError::invalidDocument()))
            << metadata.toStdString();
    }
}

TEST(MarkdownRecordParse, TitleSourceFollowsTheTitleItWasRecordedFor)
{
    // A source holds for the title saved with it. The title here is Plan: a saved Plan keeps ai,
    // while a saved Old, or no saved title, means the title was set by other means and counts as
    // the user's.
    const struct {
        const char* name;
        const char* json;
        std::optional<TitleSource> expected;
    } cases[] = {
        { "none", R"({"createdAt":1,"isManualNote":false,"modifiedAt":2,"version":1})", std::nullopt },
        { "same title",
            R"({"createdAt":1,"isManualNote":false,"modifiedAt":2,"titleSource":"ai","titleSourceTitle":"Plan","version":1})",
            TitleSource::ai },
        { "edited elsewhere",
            R"({"createdAt":1,"isManualNote":false,"modifiedAt":2,"titleSource":"ai","titleSourceTitle":"Old","version":1})",
            TitleSource::user },
        { "no recorded title",
            R"({"createdAt":1,"isManualNote":false,"modifiedAt":2,"titleSource":"system","version":1})",
            TitleSource::user },
    };
    for (const auto& c : cases) {
        const MarkdownRecord record
            = parsed(u"# Plan\n\n## 原文\n\nx\n\n"_s + comment(c.json) + u'\n' + kIdentity + u'\n');
        EXPECT_EQ(record.titleSource(), c.expected) << c.name;
    }
}

TEST(MarkdownRecordParse, APlainFileIsAllRawTextUnderTheFallbacks)
{
    // Without an identity comment the heading still gives the title, but it also stays in the raw
    // text.
    const QString text = QStringLiteral("# Groceries\n\nmilk\n");
    const MarkdownRecord record = parsed(text);
    EXPECT_EQ(record.id(), kFallback);
    EXPECT_EQ(record.createdAt(), kCreated);
    EXPECT_EQ(record.modifiedAt(), kModified);
    EXPECT_FALSE(record.isManualNote());
    EXPECT_EQ(record.titleSource(), std::nullopt);
    EXPECT_EQ(record.title(), QStringLiteral("Groceries"));
    EXPECT_EQ(record.rawText(), text);
    // This sets the path of later edits: a text without the marker is rewritten in the full record
    // layout instead of being changed in place.
    EXPECT_FALSE(record.hasIdentityMarker());
}

TEST(MarkdownRecordReading, DisplayTitles)
{
    // The first line that starts with one number sign and a space gives the title, trailing spaces
    // included. For this purpose a line also ends at U+2028, and fences are not looked at, unlike
    // for sections. A heading with nothing after it gives an empty title and not the default.
    const struct {
        QString text;
        QString title;
    } cases[] = {
        { QStringLiteral("no heading\n"), QStringLiteral("未命名笔记") },
        { QStringLiteral("#Title\n"), QStringLiteral("未命名笔记") },
        { QStringLiteral("## Section\n"), QStringLiteral("未命名笔记") },
        { QStringLiteral("# \nbody"), QString() },
        { QStringLiteral("# Spaced  \n"), QStringLiteral("Spaced  ") },
        { QStringLiteral("intro\u2028# After a line separator"), QStringLiteral("After a line separator") },
        { QStringLiteral("```\n# In a fence\n```\n# Real\n"), QStringLiteral("In a fence") },
        { QStringLiteral("# Windows\r\n\r\nbody"), QStringLiteral("Windows") },
        { QStringLiteral("\uFEFF# Marked\n"), QStringLiteral("Marked") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text).title(), c.title) << c.text.toStdString();
    // The caller's text takes the place of 未命名笔记 when no title line is found.
    EXPECT_EQ(
        parsed(QStringLiteral("none")).displayTitle(QStringLiteral("Fallback")), QStringLiteral("Fallback"));
}

TEST(MarkdownRecordReading, Sections)
{
    // Puts metadata and identity after each body, which makes it a record document.
    const QString tail = u"\n\n"_s + kPlainMetadata + u'\n' + kIdentity + u'\n';
    // The first raw heading outside a fence starts the raw section, which runs to the comments and
    // takes in later headings, even an overview's. A section before it ends at the next heading of
    // two number signs, known or not. With no raw heading the raw text is the whole body. An
    // absent section gives nothing, while a heading with no content gives an empty text.
    const struct {
        const char* name;
        QString body;
        std::optional<QString> overview;
        std::optional<QString> insights;
        std::optional<QString> structured;
        QString raw;
    } cases[] = {
        { "all four",
            QStringLiteral(
                "# T\n\n## 总览\n\nsum\n\n## Insights\n\n- a\n\n## 整理稿\n\ndraft\n\n## 原文\n\nraw"),
            QStringLiteral("sum"), QStringLiteral("- a"), QStringLiteral("draft"), QStringLiteral("raw") },
        { "raw heading in a fence first",
            QStringLiteral("# T\n\n```\n## 原文\n```\n\n## Summary\n\ns\n\n## 原文\n\nr"),
            QStringLiteral("s"), std::nullopt, std::nullopt, QStringLiteral("r") },
        { "padded heading", QStringLiteral("# T\n\n##  原文 \n\nr"), std::nullopt, std::nullopt, std::nullopt,
            QStringLiteral("r") },
        { "three number signs", QStringLiteral("# T\n\n### 原文\n\nr"), std::nullopt, std::nullopt,
            std::nullopt, QStringLiteral("# T\n\n### 原文\n\nr") },
        { "summary inside the raw section", QStringLiteral("# T\n\n## 原文\n\nr\n\n## Summary\n\ns"),
            std::nullopt, std::nullopt, std::nullopt, QStringLiteral("r\n\n## Summary\n\ns") },
        { "unknown heading ends a section",
            QStringLiteral("# T\n\n## 总览\n\ns\n## Other\n\no\n## 原文\n\nr"), QStringLiteral("s"),
            std::nullopt, std::nullopt, QStringLiteral("r") },
        { "merged paragraphs", QStringLiteral("# T\n\n## 合并段落\n\nm"), std::nullopt, std::nullopt,
            std::nullopt, QStringLiteral("m") },
        { "heading last before the comments", QStringLiteral("# T\n\n## 原文\n\nr\n\n## 总览"), std::nullopt,
            std::nullopt, std::nullopt, QStringLiteral("r\n\n## 总览") },
        { "empty overview last", QStringLiteral("# T\n\n## 原文\n\n## Summary"), std::nullopt, std::nullopt,
            std::nullopt, QStringLiteral("## Summary") },
        { "empty section last", QStringLiteral("# T\n\n## Draft"), std::nullopt, std::nullopt, QString(),
            QStringLiteral("# T\n\n## Draft") },
    };
    for (const auto& c : cases) {
        const MarkdownRecord record = parsed(c.body + tail);
        EXPECT_EQ(record.overview(), c.overview) << c.name;
        EXPECT_EQ(record.insightsMarkdown(), c.insights) << c.name;
        EXPECT_EQ(record.structuredText(), c.structured) << c.name;
        EXPECT_EQ(record.rawText(), c.raw) << c.name;
    }
    // An empty text is not equal to an absent value, so this shows that the section was found.
    EXPECT_EQ(parsed(QStringLiteral("# T\n\n## 总览")).overview(), QString());
    // Only a record document gives "合并段落" its meaning.
    const QString plain = QStringLiteral("# T\n\n## 合并段落\n\nm\n");
    EXPECT_EQ(parsed(plain).rawText(), plain);
}

TEST(MarkdownRecordReading, WindowsLineEndsAndAByteOrderMarkStayWhereTheyAre)
{
    const QString text
        = u"\uFEFF# T\r\n\r\n## Summary\r\n\r\ns\r\n\r\n## 原文\r\n\r\nline 1\r\nline 2\r\n\r\n"_s
        + kPlainMetadata + u"\r\n"_s + kIdentity + u"\r\n"_s;
    const MarkdownRecord record = parsed(text);
    EXPECT_EQ(record.markdown(), text);
    EXPECT_EQ(record.title(), QStringLiteral("T"));
    EXPECT_EQ(record.overview(), QStringLiteral("s"));
    // The CRLF between the two lines belongs to the raw text; the blank line before the metadata
    // does not.
    EXPECT_EQ(record.rawText(), QStringLiteral("line 1\r\nline 2"));
    EXPECT_EQ(record.createdAt(), ms(1600000000000));
}

TEST(MarkdownRecordReading, CanonicallyEquivalentTextsAreEqualRecords)
{
    // The same word with its accent as one code point and as a combining mark. The texts have 4
    // and 5 units, yet the records are equal, so equality does not mean equal bytes.
    const MarkdownRecord composed = parsed(QStringLiteral("caf\u00E9"));
    const MarkdownRecord decomposed = parsed(QStringLiteral("cafe\u0301"));
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed, parsed(QStringLiteral("cafe")));
}

TEST(MarkdownRecordEditing, UpdatingTheSameTextOnlyRefreshesTheMetadata)
{
    const MarkdownRecord record(
        kID, QStringLiteral("T"), QStringLiteral("raw"), kCreated, kModified, false, TitleSource::system);
    const MarkdownRecord updated = record.updating(QStringLiteral("T"), QStringLiteral("raw"), kLater);
    EXPECT_EQ(withoutMetadata(updated.markdown()), withoutMetadata(record.markdown()));
    // An edit and a fresh record with the later date give the same text, so the way a record was
    // reached leaves no trace in it.
    EXPECT_EQ(updated.markdown(),
        MarkdownRecord(
            kID, QStringLiteral("T"), QStringLiteral("raw"), kCreated, kLater, false, TitleSource::system)
            .markdown());
    EXPECT_EQ(updated.modifiedAt(), kLater);
    // The title did not change, so its source stays system and does not turn into user.
    EXPECT_EQ(updated.titleSource(), TitleSource::system);
    EXPECT_EQ(parsed(updated.markdown()), updated);
}

TEST(MarkdownRecordEditing, UpdatingKeepsEveryByteAroundTitleRawTextAndMetadata)
{
    const QString before = QStringLiteral("Notes above the title\n\n");
    // The raw heading inside the fence must not become the target of the edit; the real one is at
    // the end. The uneven blank lines and trailing spaces would vanish if the text were laid out
    // anew.
    const QString middle = QStringLiteral(
        "\n\n\n## 总览\n\nsum  \n\n## Insights\n- i\n\n## Draft\n\n```\n## 原文\n```\n\n## 原文\n\n");
    const QString text = before + QStringLiteral("# Old") + middle + QStringLiteral("old raw") + u"\n\n"_s
        + kPlainMetadata + u"\n\n"_s + kIdentity + u"\n\n \t\n"_s;
    const MarkdownRecord record = parsed(text);
    ASSERT_EQ(record.rawText(), QStringLiteral("old raw"));

    // The new raw text ends in an LF of its own, and the old blank line still follows it.
    const MarkdownRecord updated
        = record.updating(QStringLiteral("New"), QStringLiteral("new\nraw\n"), kLater, TitleSource::ai);
    // The creation date and the manual flag come from the old metadata, the modification date and
    // the source from the call, and the recorded title from the new title.
    const QString expected = before + QStringLiteral("# New") + middle + QStringLiteral("new\nraw\n")
        + u"\n\n"_s
        + MarkdownRecord::metadataLine(
            ms(1600000000000), kLater, true, TitleSource::ai, QStringLiteral("New"))
        + u"\n\n"_s + kIdentity + u"\n\n \t\n"_s;
    EXPECT_EQ(updated.markdown(), expected);
    EXPECT_EQ(updated.overview(), record.overview());
    EXPECT_EQ(updated.id(), kID);
    EXPECT_EQ(updated.createdAt(), ms(1600000000000));
    EXPECT_TRUE(updated.isManualNote());
    EXPECT_EQ(parsed(updated.markdown()), updated);
}

TEST(MarkdownRecordEditing, UpdatingKeepsWindowsLineEndsAndTheByteOrderMark)
{
    const QString head = QStringLiteral("\uFEFF");
    const QString text = head + u"# Old\r\n\r\n## 原文\r\n\r\nold\r\n\r\n"_s + kPlainMetadata + u"\r\n"_s
        + kIdentity + u"\r\n"_s;
    const MarkdownRecord updated
        = parsed(text).updating(QStringLiteral("New"), QStringLiteral("new"), kLater);
    // Cutting out the metadata comment leaves the CRLF that followed it, so three stand before the
    // identity comment: two from the blank line and one from the cut line.
    EXPECT_EQ(withoutMetadata(updated.markdown()),
        head + u"# New\r\n\r\n## 原文\r\n\r\nnew\r\n\r\n\r\n"_s + kIdentity + u"\r\n"_s);
}

// An identity comment after a lone CR starts its line; the metadata comment
// an edit puts before it does too, so it never becomes raw text and a
// second edit replaces it instead of adding another.
TEST(MarkdownRecordEditing, AMetadataCommentAfterALoneCarriageReturnStaysMetadata)
{
    // A lone CR and the identity comment are the whole text, so the edit has no title line,
    // section or metadata comment to work from.
    const MarkdownRecord record = parsed(u"\r"_s + kIdentity);
    const MarkdownRecord edited
        = parsed(record.updating(record.title(), record.rawText(), kLater).markdown());
    EXPECT_EQ(edited.rawText(), record.rawText());
    EXPECT_EQ(edited.modifiedAt(), kLater);
    const MarkdownRecord again = edited.updating(edited.title(), edited.rawText(), kLater);
    EXPECT_EQ(again.markdown().count(MarkdownRecord::metadataPrefix), 1);
}

TEST(MarkdownRecordEditing, TheEffectiveTitleSource)
{
    // With no source given, a changed title turns a recorded source into user, but a record
    // without a source stays without one. Titles are compared after cleaning, so Plan with spaces
    // around it is still the same title.
    const struct {
        const char* name;
        std::optional<TitleSource> recorded;
        QString newTitle;
        std::optional<TitleSource> given;
        std::optional<TitleSource> expected;
    } cases[] = {
        { "new title makes it the user's", TitleSource::ai, QStringLiteral("Other"), std::nullopt,
            TitleSource::user },
        { "surrounding spaces keep it", TitleSource::ai, QStringLiteral("  Plan "), std::nullopt,
            TitleSource::ai },
        { "none stays none", std::nullopt, QStringLiteral("Other"), std::nullopt, std::nullopt },
        { "a given source wins", TitleSource::ai, QStringLiteral("Other"), TitleSource::system,
            TitleSource::system },
    };
    for (const auto& c : cases) {
        const MarkdownRecord record(
            kID, QStringLiteral("Plan"), QStringLiteral("r"), kCreated, kModified, false, c.recorded);
        const MarkdownRecord updated = record.updating(c.newTitle, QStringLiteral("r"), kLater, c.given);
        EXPECT_EQ(updated.titleSource(), c.expected) << c.name;
        // The source must be saved together with the new title. Saved beside the old one, it would
        // be read back as user.
        EXPECT_EQ(parsed(updated.markdown()).titleSource(), c.expected) << c.name;
        EXPECT_EQ(updated.titleRange().has_value(), true);
        EXPECT_EQ(updated.title(), MarkdownRecord::safeTitle(c.newTitle)) << c.name;
    }
}

TEST(MarkdownRecordEditing, UpdatingADocumentWithoutARawSection)
{
    const QString text = u"# Old\n\nfree text\n\n"_s + kPlainMetadata + u'\n' + kIdentity + u'\n';
    // Its raw text is the whole body, heading included, so an edit replaces both together.
    const MarkdownRecord record = parsed(text);

    // The new title gets a line of its own, as the given raw text has none. That raw text ends in
    // an LF, so one more makes the blank line before the metadata.
    const MarkdownRecord retitled
        = record.updating(QStringLiteral("New"), QStringLiteral("other text\n"), kLater);
    EXPECT_EQ(retitled.markdown(),
        u"# New\n\nother text\n\n"_s
            + MarkdownRecord::metadataLine(ms(1600000000000), kLater, true, std::nullopt, std::nullopt)
            + u'\n' + kIdentity + u'\n');

    // The raw text's own first "# " line already carries the title.
    const MarkdownRecord sameTitle
        = record.updating(QStringLiteral("Mine"), QStringLiteral("# Mine\nbody"), kLater);
    // No second title line is added. This raw text has no final LF, so two are written after it.
    EXPECT_EQ(sameTitle.markdown(),
        u"# Mine\nbody\n\n"_s
            + MarkdownRecord::metadataLine(ms(1600000000000), kLater, true, std::nullopt, std::nullopt)
            + u'\n' + kIdentity + u'\n');
}

TEST(MarkdownRecordEditing, AFileWithoutTheIdentityMarkerBecomesAManualNote)
{
    const QString text = QStringLiteral("# Groceries\n\nmilk\n");
    const MarkdownRecord plain = parsed(text);
    // Even an edit that changes nothing turns the text into a full record with title, raw section,
    // metadata and identity. Groceries then appears twice, as the title and inside the raw text.
    const MarkdownRecord updated = plain.updating(plain.title(), plain.rawText(), kLater);
    EXPECT_EQ(updated.markdown(),
        MarkdownRecord(kFallback, QStringLiteral("Groceries"), text, kCreated, kLater, true, std::nullopt)
            .markdown());
    EXPECT_TRUE(updated.isManualNote());
}

TEST(MarkdownRecordEditing, EnsuringIdentity)
{
    const QString text = QStringLiteral("# Groceries\n\nmilk\n");
    // Unlike updating, this takes no time and keeps kModified as the modification date.
    const MarkdownRecord ensured = parsed(text).ensuringIdentity();
    EXPECT_EQ(ensured.markdown(),
        u"# Groceries\n\n## 原文\n\n"_s + text + u"\n\n"_s
            + MarkdownRecord::metadataLine(kCreated, kModified, true, std::nullopt, std::nullopt)
            + u"\n<!-- velmora-session:11111111-2222-4333-8444-555555555555 -->\n"_s);
    EXPECT_TRUE(ensured.isManualNote());
    EXPECT_EQ(parsed(ensured.markdown()).rawText(), text);

    // Mixed line ends and spaces after the comment would show any rewriting; a text that already
    // has its identity comes back unchanged.
    const QString markedText = u"odd\r\n"_s + kIdentity + u"  \n"_s;
    const MarkdownRecord kept = parsed(markedText);
    EXPECT_EQ(kept.ensuringIdentity().markdown(), markedText);
}

TEST(MarkdownRecordEditing, ReidentifiedChangesOnlyTheUuid)
{
    // Read from lower case here, but written in upper case in the expected text.
    const QUuid other = QUuid::fromString(QStringLiteral("ffffffff-0000-4000-8000-000000000001"));
    const QString text = u"# T\n\nx\n\n"_s + kPlainMetadata + u'\n' + kIdentity + u"\n\n"_s;
    const MarkdownRecord record = parsed(text);
    const MarkdownRecord moved = record.reidentified(other);
    EXPECT_EQ(moved.id(), other);
    // The metadata comment keeps its dates, since a new identity does not count as an edit.
    EXPECT_EQ(moved.markdown(),
        QString(text).replace(QStringLiteral("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"),
            QStringLiteral("FFFFFFFF-0000-4000-8000-000000000001")));
    EXPECT_EQ(moved.createdAt(), record.createdAt());
    EXPECT_EQ(moved.isManualNote(), record.isManualNote());

    const MarkdownRecord plain = parsed(QStringLiteral("just text")).reidentified(other);
    // With no comment to change, the text gets the full layout under the new id, and the default
    // display title stands in for the heading it lacks.
    EXPECT_EQ(plain.markdown(),
        MarkdownRecord(other, QStringLiteral("未命名笔记"), QStringLiteral("just text"), kCreated, kModified,
            true, std::nullopt)
            .markdown());
}

TEST(MarkdownRecordEditing, ContentWithoutManagedMetadata)
{
    const MarkdownRecord record(
        kID, QStringLiteral("T"), QStringLiteral("raw"), kCreated, kModified, false, TitleSource::user);
    // Both comments are cut but their line breaks stay. The four LF at the end are two from the
    // blank line, one from the metadata line and one from the identity line.
    EXPECT_EQ(record.contentWithoutManagedMetadata(), QStringLiteral("# T\n\n## 原文\n\nraw\n\n\n\n"));
    const QString plain = QStringLiteral("# T\n<!-- a comment -->\n");
    // A comment that is neither metadata nor identity is content and stays.
    EXPECT_EQ(parsed(plain).contentWithoutManagedMetadata(), plain);
}

} // namespace
} // namespace velmora
