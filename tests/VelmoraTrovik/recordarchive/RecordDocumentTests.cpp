/*
 * Pins down the text format of a session record from several sides: what the exporter writes, how
 * parse() reads it back, which texts it refuses, and how the section hashes react to edits.
 * Important expected texts are written out by hand, so exporter and parser are held to fixed text
 * and not merely to each other. A typical test builds a body, closes it with the session marker,
 * parses it and renders it again. The rendered text must settle, because a record that changed on
 * each round would look edited. Escaping is judged by whether the user's text comes back
 * unchanged.
 */
#include "RecordArchiveTestSupport.h"

#include "VelmoraTrovik/values/LongSessionRecordIdentityMarker.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace velmora;
using namespace velmora::recordarchivetest;

namespace {

// Two line feeds put a blank line between body and marker, so the body should come without a final
// line feed if the result is to look like a rendered record.
QString withMarker(const QString& body, const QString& id = kSessionID)
{
    return body + QStringLiteral("\n\n") + marker(id) + QStringLiteral("\n");
}

// Expects text with plain line feeds; a CRLF already present would become CR CR LF.
QString crlf(QString text)
{
    return text.replace(u'\n', QStringLiteral("\r\n"));
}

// One record in several forms: the exporter's output, the same text written by hand, and what
// parsing it has to find. An empty body means that there is no exporter output to compare, as for
// the manual note.
struct Golden {
    const char* name;
    QString body; // what the exporter writes
    QString expected; // written by hand
    AppLanguage language;
    // The round-trip test dereferences this without a check, so every entry must have a value.
    std::optional<QString> metadata;
};

// The order matters: the test of parsed content takes the meeting record by its index 1.
QList<Golden> goldens()
{
    // The detail has a bullet on its first line only. The exporter writes one on both lines and
    // does not double the first.
    LongSessionInsightItem budget = card(1, QStringLiteral("预算要压缩"), QStringLiteral("- 第一行\n第二行"));
    budget.personalPlacement = theme(QStringLiteral("t1"), QStringLiteral("预算"));
    // The middle card holds only white space. It is left out of the record, yet it uses up number
    // 2, so the headings read 1 and 3.
    const QList<LongSessionInsightItem> personal { budget, card(2, QStringLiteral("  \n ")),
        card(3, QStringLiteral("招聘暂停")) };

    LongSessionInsightItem topic
        = card(1, QStringLiteral("Budget"), QStringLiteral("We went through it.\nNumbers were tight."));
    // Topic index 2 becomes the number in the heading "### 2. Budget", although the card stands
    // first in the list.
    topic.meetingPlacement = narrative(QStringLiteral("b"), 2, QStringLiteral("Budget"));
    LongSessionInsightItem decision = card(
        2, QStringLiteral("Freeze hiring"), QStringLiteral("Until Q3"), LongSessionInsightKind::decision);
    decision.meetingPlacement = outcome(QStringLiteral("b"), 2, QStringLiteral("Budget"));
    LongSessionInsightItem open
        = card(3, QStringLiteral("Vendor choice"), {}, LongSessionInsightKind::pending);
    open.meetingPlacement
        = outcome(QStringLiteral("b"), 2, QStringLiteral("Budget"), QStringLiteral("pending"));
    const QList<LongSessionInsightItem> meeting { topic, decision, open };

    const QString manualNote
        = MarkdownRecord::metadataLine(QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::UTC),
            QDateTime(QDate(2026, 3, 7), QTime(9, 6), Qt::UTC), true, std::nullopt, std::nullopt);

    // The first title is given over two lines with extra spaces and comes out on one line with a
    // single space. Line feeds at the ends of the summary and the transcript are dropped, while
    // blank lines inside them are kept.
    return {
        { "personal records number around a skipped insight",
            LongSessionMarkdownExporter::document(QStringLiteral("周会\n  记录"),
                QStringLiteral("今天讨论了预算。\n\n第二段。\n"), personal, QString(),
                QStringLiteral("\n原文第一段\n\n第二段\n"), AppLanguage::zhCN),
            QStringLiteral(
                "# 周会 记录\n\n## 总览\n\n今天讨论了预算。\n\n第二段。\n\n## 观点\n\n### 1. 预算要压缩\n")
                + *budget.personalPlacement->markdownComment()
                + QStringLiteral(
                    "\n- 第一行\n- 第二行\n\n### 3. 招聘暂停\n\n## 原文\n\n原文第一段\n\n第二段\n"),
            AppLanguage::zhCN, metadataLine() },
        { "meeting records carry topic numbers, badges and unbulleted narrative lines",
            LongSessionMarkdownExporter::document(QStringLiteral("Weekly sync"), std::nullopt, meeting,
                QStringLiteral("Draft text"), QStringLiteral("Transcript line"), AppLanguage::en),
            QStringLiteral("# Weekly sync\n\n## Insights\n\n### 2. Budget\n")
                + *topic.meetingPlacement->markdownComment()
                + QStringLiteral(
                    "\nWe went through it.\nNumbers were tight.\n\n### [Decision] Freeze hiring\n")
                + *decision.meetingPlacement->markdownComment()
                + QStringLiteral("\n- Until Q3\n\n### [Open question] Vendor choice\n")
                + *open.meetingPlacement->markdownComment()
                + QStringLiteral("\n\n## Draft\n\nDraft text\n\n## Transcript\n\nTranscript line\n"),
            AppLanguage::en, metadataLine() },
        { "traditional Chinese shares the draft and transcript headings",
            LongSessionMarkdownExporter::document(QStringLiteral("週會"), QStringLiteral("總結"), {},
                QStringLiteral("整理"), QStringLiteral("原文內容"), AppLanguage::zhTW),
            QStringLiteral("# 週會\n\n## 總覽\n\n總結\n\n## 整理稿\n\n整理\n\n## 原文\n\n原文內容\n"),
            AppLanguage::zhTW, manualNote },
        { "a manual note with an empty summary section", QString(),
            QStringLiteral("# 手记\n\n## 总览\n\n## 原文\n\n手写内容\n"), AppLanguage::zhCN, manualNote },
    };
}

} // namespace

TEST(RecordDocumentGolden, ExporterWritesTheHandWrittenBodies)
{
    for (const Golden& golden : goldens()) {
        SCOPED_TRACE(golden.name);
        if (!golden.body.isEmpty()) {
            EXPECT_EQ(golden.body, golden.expected);
        }
    }
}

TEST(RecordDocumentGolden, RenderParseRenderIsByteIdenticalAlsoFromCrlf)
{
    for (const Golden& golden : goldens()) {
        SCOPED_TRACE(golden.name);
        // Starts from the hand-written text and not from the exporter's, so the manual note is
        // covered as well.
        const std::optional<Doc::Document> first = composed(golden.expected, golden.metadata);
        ASSERT_TRUE(first);
        const QString text = first->text(kSessionID);
        // The expected body already ends in one line feed. One more gives the blank line before
        // the metadata line, and two after that line give the one before the marker.
        EXPECT_EQ(text,
            golden.expected + QStringLiteral("\n") + *golden.metadata + QStringLiteral("\n\n") + marker()
                + QStringLiteral("\n"));
        EXPECT_EQ(first->language, golden.language);

        const std::optional<Doc::Document> again = Doc::parse(text, kSessionID);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->text(kSessionID), text);
        EXPECT_EQ(again->semantic, first->semantic);
        EXPECT_EQ(again->portableMetadataLine, golden.metadata);

        // CRLF input is rendered with plain line feeds and hashes the same, so a change of line
        // endings alone is no edit.
        const std::optional<Doc::Document> fromCrlf = Doc::parse(crlf(text), kSessionID);
        ASSERT_TRUE(fromCrlf);
        EXPECT_EQ(fromCrlf->text(kSessionID), text);
        EXPECT_EQ(fromCrlf->sectionHashes(), first->sectionHashes());
    }
}

TEST(RecordDocumentGolden, ParsedContentOfTheMeetingRecord)
{
    const Golden golden = goldens()[1];
    const std::optional<Doc::Document> document = composed(golden.expected, std::nullopt);
    ASSERT_TRUE(document);
    const QList<Doc::ParsedInsight>& insights = document->semantic.insights;
    ASSERT_EQ(insights.size(), 3);
    EXPECT_EQ(insights[0].point, u"Budget");
    // Narrative details come back as plain lines; the decision's detail below loses the bullet
    // that the exporter added, and its badge is no longer part of the point.
    EXPECT_EQ(insights[0].detail, u"We went through it.\nNumbers were tight.");
    EXPECT_EQ(insights[1].point, u"Freeze hiring");
    EXPECT_EQ(insights[1].detail, u"Until Q3");
    EXPECT_EQ(insights[2].point, u"Vendor choice");
    EXPECT_EQ(insights[2].detail, u"");
    EXPECT_EQ(insights[2].meetingPlacement,
        outcome(QStringLiteral("b"), 2, QStringLiteral("Budget"), QStringLiteral("pending")));
    EXPECT_FALSE(document->semantic.overview);
    EXPECT_EQ(document->semantic.structuredText, u"Draft text");
    EXPECT_EQ(document->semantic.rawText, u"Transcript line");
}

TEST(RecordDocumentRendering, OrderAndShapeComeFromTheBlocksAlone)
{
    // Only blocks are filled here and the semantic content is left empty, so text() can take its
    // output from nothing but the blocks.
    Doc::Document document;
    document.titleBlock = QStringLiteral("# T");
    document.sectionBlocks[Doc::Section::raw] = QStringLiteral("## Transcript\n\nx");
    EXPECT_EQ(document.text(kSessionID), QStringLiteral("# T\n\n## Transcript\n\nx\n\n") + marker() + u'\n');
    // Draft and summary are added after the transcript and in reverse; the output still runs
    // summary, draft, transcript.
    document.sectionBlocks[Doc::Section::structured] = QStringLiteral("## Draft\n\nd");
    document.sectionBlocks[Doc::Section::overview] = QStringLiteral("## Summary\n\ns");
    EXPECT_EQ(document.text(kSessionID),
        QStringLiteral("# T\n\n## Summary\n\ns\n\n## Draft\n\nd\n\n## Transcript\n\nx\n\n") + marker()
            + u'\n');
}

TEST(RecordDocumentExporter, EdgesOfTheBody)
{
    // When every part is blank the result is an empty string, without a lone heading or line feed.
    EXPECT_EQ(LongSessionMarkdownExporter::document(QStringLiteral(" "), QStringLiteral("\n"), {},
                  QStringLiteral(" "), QStringLiteral("\t"), AppLanguage::en),
        QString());
    const QString overviewOnly = LongSessionMarkdownExporter::document(
        QString(), QStringLiteral("Only this"), {}, QString(), QString(), AppLanguage::en);
    EXPECT_EQ(overviewOnly, QStringLiteral("## Summary\n\nOnly this\n"));
    // chopped(1) takes off the final line feed, so that withMarker() adds the usual blank line.
    // The text is refused because a record needs a title and a transcript section.
    EXPECT_FALSE(Doc::parse(withMarker(overviewOnly.chopped(1)), kSessionID));

    // The check counts the card by its presence, so it says yes even for a blank point, while
    // document() below writes nothing for the same card.
    EXPECT_TRUE(LongSessionMarkdownExporter::hasExportableContent(
        std::nullopt, { card(1, QStringLiteral(" ")) }, {}, {}));
    EXPECT_EQ(LongSessionMarkdownExporter::document(QString(), std::nullopt, { card(1, QStringLiteral(" ")) },
                  QString(), QString(), AppLanguage::en),
        QString());
    EXPECT_FALSE(LongSessionMarkdownExporter::hasExportableContent(
        QStringLiteral(" \n"), {}, QStringLiteral("\t"), QString()));

    // An outcome without a kind of its own is badged by the card's kind, in
    // the document's language; a narrative card is numbered by its topic.
    LongSessionInsightItem pending = card(1, QStringLiteral("供应商"), {}, LongSessionInsightKind::pending);
    pending.meetingPlacement = outcome(QStringLiteral("v"), 1, QStringLiteral("供应商"));
    LongSessionInsightItem topic = card(2, QStringLiteral("议题"), QStringLiteral("- 不加横线"));
    topic.meetingPlacement = narrative(QStringLiteral("v"), 2, QStringLiteral("议题"));
    // The document language is traditional Chinese, so the badge and the insights heading use its
    // characters, while the cards' own simplified text stays as it is.
    const QString body = LongSessionMarkdownExporter::document(QStringLiteral("会"), std::nullopt,
        { pending, topic }, QString(), QStringLiteral("r"), AppLanguage::zhTW);
    EXPECT_TRUE(body.contains(QStringLiteral("### [待確認] 供应商\n")));
    // The narrative's leading "- " is taken off and no bullet is put back.
    EXPECT_TRUE(body.contains(QStringLiteral("### 2. 议题\n") + *topic.meetingPlacement->markdownComment()
        + QStringLiteral("\n不加横线\n")));
    EXPECT_TRUE(body.contains(QStringLiteral("## 觀點\n")));
}

TEST(RecordDocumentHashes, ValuesAndDigestsOfEmptyAndMissingSections)
{
    Doc::Document document;
    document.semantic.title = QStringLiteral("T");
    // Set but empty, unlike the overview, which is never set. The hashes keep the two apart: an
    // empty section is hashed as "value:" and an absent one as "missing".
    document.semantic.rawText = QString();
    document.semantic.insights = { { QStringLiteral("abc"), QString(), std::nullopt, std::nullopt } };
    // Each field is written as its length, a colon and its text, so "abc" with no detail gives
    // 3:abc and 0: on two lines. The lengths keep text from sliding between point and detail
    // unnoticed.
    EXPECT_EQ(document.semantic.value(Doc::Section::insights), QStringLiteral("3:abc\n0:"));
    const Doc::SectionHashes hashes = document.sectionHashes();
    EXPECT_EQ(hashes.raw, LongSessionStableSHA256::hexDigest(QStringLiteral("value:")));
    EXPECT_EQ(hashes.overview, LongSessionStableSHA256::hexDigest(QStringLiteral("missing")));
    EXPECT_EQ(hashes.title, LongSessionStableSHA256::hexDigest(QStringLiteral("value:T")));
    EXPECT_EQ(hashes.raw.size(), 64);

    // Lengths count user-perceived characters; insights join with U+001E.
    document.semantic.insights
        = { { QStringLiteral("e\u0301"), QStringLiteral("👍🏽"), std::nullopt, std::nullopt },
              { QStringLiteral("b"), QStringLiteral("c"), theme(QStringLiteral("t"), QStringLiteral("T")),
                  std::nullopt } };
    // A placement adds a third field with its comment, so moving an insight to another topic
    // changes the hash as well.
    const QString comment = *theme(QStringLiteral("t"), QStringLiteral("T")).markdownComment();
    // The accented e is two code units and the emoji with skin tone four, yet both are counted as
    // 1. The comment's size() gives code units, which is the same number as long as the comment is
    // plain ASCII.
    EXPECT_EQ(document.semantic.value(Doc::Section::insights),
        QStringLiteral("1:e\u0301\n1:👍🏽") + QChar(0x1E) + QStringLiteral("1:b\n1:c\n")
            + QString::number(comment.size()) + u':' + comment);
}

TEST(RecordDocumentHashes, EditsThatKeepOrChangeTheFingerprints)
{
    // The two spaces in "Hello  world." are needed by an edit below that removes one, to show that
    // white space inside the transcript counts.
    const QString base = QStringLiteral("# Title\n\n## Summary\n\nLine one.\nLine two.\n\n## Insights\n\n"
                                        "### 1. Alpha\n- a detail\n\n### 2. Beta\n- b detail\n\n"
                                        "## Transcript\n\nHello  world.\n\n")
        + metadataLine() + QStringLiteral("\n\n") + marker() + u'\n';
    const std::optional<Doc::Document> original = Doc::parse(base, kSessionID);
    ASSERT_TRUE(original);
    const Doc::SectionHashes before = original->sectionHashes();

    // changedSections is a full list: a section that is not named must keep its hash. The title
    // has its own hash outside the sections, hence the separate flag.
    struct Edit {
        const char* name;
        QList<std::pair<QString, QString>> replacements;
        QList<Doc::Section> changedSections;
        bool titleChanged = false;
    };
    // The first six edits change only how the record is laid out, such as numbers, bullet signs,
    // heading language or outer blank space, and must leave every hash alone. The other five
    // change content, and each touches just the hash it belongs to.
    const QList<Edit> edits {
        { "renumbering", { { "### 1. Alpha", "### 7、Alpha" }, { "### 2. Beta", "### Beta" } }, {} },
        { "bullet style", { { "- a detail", "* a detail" }, { "- b detail", "  • b detail" } }, {} },
        { "heading language",
            { { "## Summary", "## 總覽" }, { "## Insights", "## 观点" }, { "## Transcript", "## 原文" } },
            {} },
        { "blank lines between blocks",
            { { "\n\n## Insights", "\n\n\n\n## Insights\n" }, { "# Title\n", "\n  # Title  \n\n" } }, {} },
        { "the metadata line", { { metadataLine(), QString() } }, {} },
        { "spaces around the summary", { { "Line one.", "   Line one." } }, {} },
        { "insight order",
            { { "### 1. Alpha\n- a detail\n\n### 2. Beta\n- b detail",
                "### 2. Beta\n- b detail\n\n### 1. Alpha\n- a detail" } },
            { Doc::Section::insights } },
        { "a blank line inside the summary", { { "Line one.\n", "Line one.\n\n" } },
            { Doc::Section::overview } },
        { "one changed character of the transcript", { { "Hello  world.", "Hello world." } },
            { Doc::Section::raw } },
        { "one changed character of the title", { { "# Title", "# Titles" } }, {}, true },
        { "a changed detail", { { "- b detail", "- b details" } }, { Doc::Section::insights } },
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        QString text = base;
        for (const auto& [from, to] : edit.replacements) {
            // Without this check an edit whose pattern no longer occurs would leave the text as it
            // was and pass as one that changes nothing.
            ASSERT_TRUE(text.contains(from));
            text.replace(from, to);
        }
        const std::optional<Doc::Document> edited = Doc::parse(text, kSessionID);
        ASSERT_TRUE(edited);
        const Doc::SectionHashes after = edited->sectionHashes();
        EXPECT_EQ(after.title != before.title, edit.titleChanged);
        for (Doc::Section section : Doc::kAllSections)
            EXPECT_EQ(after.hash(section) != before.hash(section), edit.changedSections.contains(section))
                << Doc::toString(section).toStdString();
    }
}

TEST(RecordDocumentParsing, RefusesMalformedRecords)
{
    // Many cases below are made by changing this text, so it has to parse itself; otherwise a
    // refusal would prove nothing about the change.
    const QString good = withMarker(
        QStringLiteral("# T\n\n## Summary\n\ns\n\n## Insights\n\n### 1. p\n\n## Transcript\n\nr"));
    ASSERT_TRUE(Doc::parse(good, kSessionID));
    // EXPECT is used because ASSERT cannot stand in a lambda that returns a value. Each call works
    // on a fresh copy, so good stays unchanged.
    const auto edited = [&](const QString& from, const QString& to) {
        QString text = good;
        EXPECT_TRUE(text.contains(from)) << from.toStdString();
        return text.replace(from, to);
    };
    struct Case {
        const char* name;
        QString text;
    };
    // The rules behind these cases: exactly one marker line, spelled as the session ID is; one
    // title ahead of everything else; known sections once each and in fixed order, with the
    // transcript required; and insight text only below a heading that has a point.
    const QList<Case> cases {
        { "two marker lines naming the session", good + marker() + u'\n' },
        { "a second marker line after the marker", good + QStringLiteral("after\n") + marker() + u'\n' },
        { "a lower-case marker", edited(kSessionID, kSessionID.toLower()) },
        { "a marker of another session",
            withMarker(QStringLiteral("# T\n\n## Transcript\n\nr"),
                QStringLiteral("11111111-2222-3333-4444-555555555555")) },
        { "no marker", QStringLiteral("# T\n\n## Transcript\n\nr\n") },
        { "a second title line", edited("\ns\n", "\ns\n# Another\n") },
        { "a title line in the insights", edited("### 1. p\n", "### 1. p\n  # x\n") },
        { "a repeated section", edited("## Insights", "## Summary\n\n## Insights") },
        { "sections out of order",
            edited(
                "## Summary\n\ns\n\n## Insights\n\n### 1. p", "## Insights\n\n### 1. p\n\n## Summary\n\ns") },
        { "no transcript section", edited("## Transcript\n\nr", "r") },
        { "an insight with an empty point", edited("### 1. p", "### 3. ") },
        { "an outcome insight that is only a badge",
            edited("### 1. p", "### [Decision]\n" + *outcome("x", 1, "X").markdownComment()) },
        { "insight text without a heading", edited("### 1. p", "p") },
        { "text before the first insight", edited("### 1. p", "intro\n### 1. p") },
        { "text between the title and the first heading", edited("# T\n", "# T\nstray\n") },
        { "a first line that is not a title", edited("# T", "## T") },
        { "an empty title", edited("# T", "#  ") },
        { "a section heading in the table as the title", edited("# T\n", "") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Doc::parse(c.text, kSessionID));
    }
}

TEST(RecordDocumentParsing, SizeLimitAppliesToParseAndIdentity)
{
    const QString head = QStringLiteral("# T\n\n## Transcript\n\n");
    const QString tail = QStringLiteral("\n\n") + marker() + u'\n';
    const qsizetype fixed = head.toUtf8().size() + tail.toUtf8().size();
    // Two- and three-byte characters keep the UTF-16 length far below the
    // byte count.
    QString atLimit = head + QString(1, u'原').repeated((Doc::kMaximumRecordByteCount - fixed) / 3);
    // The ideograph takes three bytes, so the division may leave one or two bytes over, which
    // plain letters fill. With 100 bytes free that would be 33 ideographs, making 99 bytes, and
    // one letter.
    atLimit += QString(int((Doc::kMaximumRecordByteCount - fixed) % 3), u'a') + tail;
    ASSERT_EQ(atLimit.toUtf8().size(), Doc::kMaximumRecordByteCount);
    EXPECT_TRUE(Doc::parse(atLimit, kSessionID));
    EXPECT_EQ(Doc::sessionIdentity(atLimit), kSessionID);

    // One ASCII letter is one byte, so this is the smallest step past the limit.
    const QString over = QStringLiteral("a") + atLimit;
    EXPECT_FALSE(Doc::parse(over, kSessionID));
    EXPECT_FALSE(Doc::sessionIdentity(over));
}

TEST(RecordDocumentParsing, MarkerRulesOfParseAndIdentity)
{
    const QString body = QStringLiteral("# T\n\n## Transcript\n\nr");
    // Blank lines and spaces after the marker are accepted, and so are spaces around it on its own
    // line.
    EXPECT_TRUE(Doc::parse(withMarker(body) + QStringLiteral("\n  \t\n\n"), kSessionID));
    EXPECT_TRUE(Doc::parse(body + QStringLiteral("\n\n  ") + marker() + QStringLiteral("  \n"), kSessionID));

    // The identity comes back in upper case even from a lower-case marker, while parse() compares
    // the spelling exactly and refuses it.
    const QString lower = withMarker(body, kSessionID.toLower());
    EXPECT_EQ(Doc::sessionIdentity(lower), kSessionID);
    EXPECT_FALSE(Doc::parse(lower, kSessionID));

    const QString twice = withMarker(body + QStringLiteral("\n\n") + marker());
    EXPECT_FALSE(Doc::sessionIdentity(twice));
    EXPECT_FALSE(Doc::parse(twice, kSessionID));

    // The prefix inside a line of words is no marker line for the reader,
    // but the identity counts every line that holds it.
    const QString quoted = withMarker(body + QStringLiteral("\nsay <!-- velmora-session: here"));
    EXPECT_TRUE(Doc::parse(quoted, kSessionID));
    EXPECT_FALSE(Doc::sessionIdentity(quoted));

    // The identity needs no transcript section, so a text can name its session and still not be
    // readable as a record.
    const QString noTranscript = withMarker(QStringLiteral("# T\n\njust text"));
    EXPECT_FALSE(Doc::parse(noTranscript, kSessionID));
    EXPECT_EQ(Doc::sessionIdentity(noTranscript), kSessionID);
}

// Another program appends to a record file, after its marker. What it
// appended is the end of the transcript; the record written from it closes
// with the marker again and reads back the same.
TEST(RecordDocumentParsing, TextAfterTheMarkerEndsTheTranscript)
{
    const QString sections = QStringLiteral("# T\n\n## Summary\n\ns\n\n## Transcript\n\nr");
    const QString withLine
        = sections + QStringLiteral("\n\n") + metadataLine() + QStringLiteral("\n\n") + marker() + u'\n';
    const QString other = marker(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    struct Case {
        const char* name;
        QString text;
        QString raw;
        bool metadata;
    };
    // In the last case the file holds the escaped form with one backslash, and reading takes the
    // backslash away. The look-alike metadata line does not count as one, so it stays in the
    // transcript.
    const QList<Case> cases {
        { "a paragraph", withLine + QStringLiteral("A paragraph.\n"), QStringLiteral("r\n\nA paragraph."),
            true },
        { "a paragraph without a final line feed", withLine + QStringLiteral("A paragraph."),
            QStringLiteral("r\n\nA paragraph."), true },
        { "several paragraphs after blank lines",
            withLine + QStringLiteral("\n\nOne.\n\nTwo\nlines.\n\n\n"), QStringLiteral("r\n\nOne.\n\nTwo\nlines."),
            true },
        { "a paragraph in a CRLF record", crlf(withLine + QStringLiteral("A paragraph.\n")),
            QStringLiteral("r\n\nA paragraph."), true },
        { "a paragraph without a metadata line", withMarker(sections) + QStringLiteral("A paragraph.\n"),
            QStringLiteral("r\n\nA paragraph."), false },
        { "headings", withLine + QStringLiteral("# Notes\n\n## Summary\n\nmore\n"),
            QStringLiteral("r\n\n# Notes\n\n## Summary\n\nmore"), true },
        { "only blank lines", withLine + QStringLiteral("\n  \t\n\n"), QStringLiteral("r"), true },
        { "a line that looks like a metadata line",
            withLine + QStringLiteral("<!-- velmora-record-metadata:not-json -->\n"),
            QStringLiteral("r\n\n<!-- velmora-record-metadata:not-json -->"), true },
        { "a quoted marker", withLine + QStringLiteral("said <\\!-- velmora-session: x\n"),
            QStringLiteral("r\n\nsaid <!-- velmora-session: x"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Doc::sessionIdentity(c.text, Doc::AfterMarker::anyText), kSessionID);
        const std::optional<Doc::Document> document = Doc::parse(c.text, kSessionID);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->semantic.title, u"T");
        EXPECT_EQ(document->semantic.overview, u"s");
        // However many line feeds lie between, the appended text is joined to the transcript by
        // one blank line, and blank lines at its end are dropped. Headings in it are plain
        // transcript text, since the transcript is the last section.
        EXPECT_EQ(document->semantic.rawText, c.raw);
        EXPECT_EQ(document->portableMetadataLine, c.metadata ? std::optional(metadataLine()) : std::nullopt);

        // Rendering moves the appended text in front of the marker, which is why the default,
        // strict identity check works again below.
        const QString rendered = document->text(kSessionID);
        EXPECT_TRUE(rendered.endsWith(QStringLiteral("\n\n") + marker() + u'\n')) << rendered.toStdString();
        EXPECT_EQ(Doc::sessionIdentity(rendered), kSessionID) << "the marker closes the record again";
        const std::optional<Doc::Document> again = Doc::parse(rendered, kSessionID);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->semantic, document->semantic);
        EXPECT_EQ(again->sectionHashes(), document->sectionHashes());
        EXPECT_EQ(again->text(kSessionID), rendered);
    }
    // The identity of day files and other readers still wants the marker
    // last.
    EXPECT_FALSE(Doc::sessionIdentity(withLine + QStringLiteral("A paragraph.\n")));

    // A second marker line, of this session or another, names no record.
    for (const QString& second : { marker(), other, QStringLiteral("  ") + marker() + QStringLiteral(" tail") }) {
        SCOPED_TRACE(second.toStdString());
        // The second marker comes after appended text. It is refused even when it is indented and
        // followed by other words, or names another session.
        const QString text = withLine + QStringLiteral("A paragraph.\n") + second + u'\n';
        EXPECT_FALSE(Doc::parse(text, kSessionID));
        EXPECT_FALSE(Doc::sessionIdentity(text, Doc::AfterMarker::anyText));
    }
    // The transcript heading must stand before the marker.
    EXPECT_FALSE(Doc::parse(
        withMarker(QStringLiteral("# T\n\njust text")) + QStringLiteral("## Transcript\n\nr\n"), kSessionID));
}

TEST(RecordDocumentParsing, HeadingsLanguageAndBodyText)
{
    struct Case {
        const char* name;
        QString body;
        AppLanguage language;
    };
    // The transcript heading is the same in simplified and traditional Chinese, so alone it gives
    // zhCN; the traditional summary heading is what settles zhTW.
    const QList<Case> cases {
        { "traditional summary", "# T\n\n## 總覽\n\no\n\n## 原文\n\nr", AppLanguage::zhTW },
        { "transcript alone in Chinese", "# T\n\n## 原文\n\nr", AppLanguage::zhCN },
        { "transcript alone in English", "# T\n\n## Transcript\n\nr", AppLanguage::en },
        { "mixed, first heading decides", "# T\n\n## Summary\n\no\n\n## 原文\n\nr", AppLanguage::en },
        { "the merged-paragraphs heading", "# T\n\n## 合并段落\n\nr", AppLanguage::zhCN },
        { "spaces around a heading word", "# T\n\n##    Summary  \n\no\n\n## Transcript\n\nr",
            AppLanguage::en },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Doc::Document> document = Doc::parse(withMarker(c.body), kSessionID);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->language, c.language);
        EXPECT_EQ(document->semantic.rawText, u"r");
    }

    // Only the exact, known section words open a section. "## summary" in lower case and "##
    // Notes" stay in the overview, and after the transcript heading even "## Summary" is text.
    const std::optional<Doc::Document> words = Doc::parse(
        withMarker(
            "# T\n\n## Summary\n\no\n## summary\n## Notes\n\n## Transcript\n\n# raw title\n## Summary\nend"),
        kSessionID);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->semantic.overview, u"o\n## summary\n## Notes");
    EXPECT_EQ(words->sectionBlocks.at(Doc::Section::overview), u"## Summary\n\no\n## summary\n## Notes");
    EXPECT_EQ(words->semantic.rawText, u"# raw title\n## Summary\nend");
    // The same unknown heading directly below the title belongs to no section, and text there
    // makes the record unreadable.
    EXPECT_FALSE(Doc::parse(withMarker("# T\n## Notes\n\n## Transcript\n\nr"), kSessionID));

    const std::optional<Doc::Document> empty
        = Doc::parse(withMarker("# T\n\n## Summary\n\n  \n## Transcript\n"), kSessionID);
    ASSERT_TRUE(empty);
    // A summary with only white space keeps its heading as a block, but its value is unset. The
    // transcript section is required, so a blank one gives an empty string instead.
    EXPECT_FALSE(empty->semantic.overview);
    EXPECT_EQ(empty->sectionBlocks.at(Doc::Section::overview), u"## Summary");
    EXPECT_EQ(empty->semantic.rawText, u"");
}

TEST(RecordDocumentParsing, MetadataLineAboveTheMarkerOnly)
{
    const QString body = QStringLiteral("# T\n\n## Transcript\n\nr");
    const std::optional<Doc::Document> withLine = Doc::parse(
        body + QStringLiteral("\n\n  ") + metadataLine() + QStringLiteral("\n\n\n") + marker() + u'\n',
        kSessionID);
    ASSERT_TRUE(withLine);
    EXPECT_EQ(withLine->portableMetadataLine, metadataLine());
    EXPECT_EQ(withLine->semantic.rawText, u"r");

    // The prefix of a metadata line, but with content that does not read as one. It must stay in
    // the transcript, or text of the user would be lost.
    const QString lookAlike = QStringLiteral("<!-- velmora-record-metadata:not-json -->");
    const std::optional<Doc::Document> without
        = Doc::parse(withMarker(body + QStringLiteral("\n\n") + lookAlike), kSessionID);
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->portableMetadataLine);
    EXPECT_EQ(without->semantic.rawText, QStringLiteral("r\n\n") + lookAlike);
}

TEST(RecordDocumentParsing, InsightHeadingsPlacementsAndDetails)
{
    const QString outcomeComment = *outcome("t", 1, "T", QStringLiteral("decision")).markdownComment();
    const QString narrativeComment = *narrative("t", 1, "T").markdownComment();
    struct Case {
        const char* name;
        QString body;
        QString point;
        QString detail;
    };
    // A badge is removed only if an outcome placement follows; with a narrative or none at all it
    // is part of the point. The placement has to stand directly below the heading, since after a
    // blank line it is read as detail. One bullet per line is removed and only if a space follows
    // it, so "-e" stays and "- - f" becomes "- f".
    const QList<Case> cases {
        { "numbering with a full stop", "### 3. Point", "Point", "" },
        { "numbering with an ideographic comma", "### 3、Point", "Point", "" },
        { "no numbering", "###   Point  ", "Point", "" },
        { "badge of an outcome", "### [决策] Point\n" + outcomeComment, "Point", "" },
        { "badge without a placement", "### [决策] Point", "[决策] Point", "" },
        { "badge of a narrative", "### [决策] Point\n" + narrativeComment, "[决策] Point", "" },
        { "placement after a blank line", "### Point\n\n" + outcomeComment, "Point", outcomeComment },
        { "bullets", "### Point\n- a\n   * b\n• c\n· d\n-e\n- - f", "Point", "a\nb\nc\nd\n-e\n- f" },
        { "blank lines inside details", "### Point\n\n- a\n\n- b\n\n", "Point", "a\n\nb" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QList<Doc::ParsedInsight>> insights = Doc::parseInsights(c.body);
        ASSERT_TRUE(insights);
        ASSERT_EQ(insights->size(), 1);
        EXPECT_EQ(insights->front().point, c.point);
        EXPECT_EQ(insights->front().detail, c.detail);
    }
    // The second heading follows the first insight without a blank line; a heading line is enough
    // to start a new insight.
    const std::optional<QList<Doc::ParsedInsight>> placed = Doc::parseInsights(
        "### 1. A\n" + *theme("t", "T").markdownComment() + "\n- x\n### 2. B\n" + outcomeComment);
    ASSERT_TRUE(placed);
    ASSERT_EQ(placed->size(), 2);
    EXPECT_EQ((*placed)[0].personalPlacement, theme("t", "T"));
    EXPECT_FALSE((*placed)[0].meetingPlacement);
    EXPECT_EQ((*placed)[1].meetingPlacement, outcome("t", 1, "T", QStringLiteral("decision")));
}

// Summary, draft and narrative lines that look like record headings used to
// make the record unreadable, so every later write of it failed.
TEST(RecordDocumentParsing, HeadingLikeLinesOfTheBodyRoundTrip)
{
    // Two backslashes in the C++ literal are one in the text, so the fourth line begins with a
    // single one. It stands for text that already looks escaped.
    const QString overview
        = QStringLiteral("# Not a title\n## Summary\n  ## Transcript\n\\# was escaped\n## Notes stays");
    // Three number signs matter in a detail, where they would start a new insight; in a draft they
    // open nothing.
    const QString draft = QStringLiteral("## Draft\n\\\\## Insights\n### fine here");
    LongSessionInsightItem topic
        = card(1, QStringLiteral("Topic"), QStringLiteral("### not an insight\n# nor a title\n\\### kept"));
    topic.meetingPlacement = narrative("t", 1, "T");
    LongSessionInsightItem personal = card(2, QStringLiteral("Own"), QStringLiteral("# hash\n\\# slash"));
    const QString body = LongSessionMarkdownExporter::document(QStringLiteral("T"), overview,
        { topic, personal }, draft, QStringLiteral("# raw\n## Summary"), AppLanguage::en);
    // A line that would read as a title or a known section gets one backslash before its number
    // signs, after any indentation. The line that already had a backslash gets a second one, so
    // that removing one restores it, and "## Notes stays" needs none.
    EXPECT_TRUE(body.contains(QStringLiteral(
        "\n\\# Not a title\n\\## Summary\n  \\## Transcript\n\\\\# was escaped\n## Notes stays\n")));

    const std::optional<Doc::Document> document = composed(body, std::nullopt);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->semantic.overview, overview);
    EXPECT_EQ(document->semantic.structuredText, draft);
    // Headings in the transcript need no escape, because nothing after its own heading is read as
    // a section.
    EXPECT_EQ(document->semantic.rawText, u"# raw\n## Summary");
    ASSERT_EQ(document->semantic.insights.size(), 2);
    EXPECT_EQ(document->semantic.insights[0].detail, u"### not an insight\n# nor a title\n\\### kept");
    EXPECT_EQ(document->semantic.insights[1].detail, u"# hash\n\\# slash");

    const QString text = document->text(kSessionID);
    const std::optional<Doc::Document> again = Doc::parse(text, kSessionID);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(kSessionID), text);
    EXPECT_EQ(again->sectionHashes(), document->sectionHashes());

    // The samples include lines that need no escape and one that already has three backslashes.
    // The same detail flag goes to both calls, and in either mode unescaping has to undo exactly
    // what escaping added.
    for (const QString& line : { QStringLiteral("plain"), QStringLiteral("\\plain"),
             QStringLiteral("#no space"), QStringLiteral("\\\\\\# deep"), QStringLiteral("### x") }) {
        for (bool detail : { false, true })
            EXPECT_EQ(Doc::unescapedBodyLine(Doc::escapedBodyLine(line, detail), detail), line)
                << line.toStdString();
    }
}

// A transcript or note that quotes the record's own closing comment (a line
// pasted from another record) used to leave two markers, so the record no
// longer read as this session's.
TEST(RecordDocumentParsing, MarkerLikeTextOfTheUserRoundTripsAsTheirText)
{
    const QString foreign = marker(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const QString own = marker();
    // Three shapes at once: a marker of another session, an indented one of this session, and one
    // that already holds the escape.
    const QString raw
        = foreign + QStringLiteral("\n  ") + own + QStringLiteral("\nsaid <\\!-- velmora-session: x\nend");
    const QString overview = own + QStringLiteral(" in the summary");
    const QString draft = QStringLiteral("## Draft\n") + foreign;
    LongSessionInsightItem item = card(1, foreign, own + QStringLiteral("\n# also a heading"));
    const QString title = QStringLiteral("Quoting ") + own;
    const QString body
        = LongSessionMarkdownExporter::document(title, overview, { item }, draft, raw, AppLanguage::en);

    const QString text = withMarker(body);
    EXPECT_EQ(Doc::sessionIdentity(text), kSessionID);
    // The one plain marker prefix left is the record's own; the quoted ones have been escaped.
    EXPECT_EQ(text.count(QStringLiteral("<!-- velmora-session:")), 1);
    const std::optional<Doc::Document> document = Doc::parse(text, kSessionID);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->semantic.title, title);
    EXPECT_EQ(document->semantic.overview, overview);
    EXPECT_EQ(document->semantic.structuredText, draft);
    EXPECT_EQ(document->semantic.rawText, raw);
    ASSERT_EQ(document->semantic.insights.size(), 1);
    EXPECT_EQ(document->semantic.insights[0].point, foreign);
    EXPECT_EQ(document->semantic.insights[0].detail, own + QStringLiteral("\n# also a heading"));

    // Written again from what was read, it reads back the same.
    const QString rendered = document->text(kSessionID);
    EXPECT_EQ(Doc::sessionIdentity(rendered), kSessionID);
    const std::optional<Doc::Document> again = Doc::parse(rendered, kSessionID);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(kSessionID), rendered);
    EXPECT_EQ(again->sectionHashes(), document->sectionHashes());

    // Escaping followed by unescaping must give the input back, also for comments that are not
    // session markers and for pieces that already hold backslashes.
    for (const QString& piece :
        { QStringLiteral("plain <!-- other -->"), QStringLiteral("<!-- velmora-session:"),
            QStringLiteral("a<\\\\!-- velmora-session:b<!-- velmora-session:"), QStringLiteral("<\\!-- x") })
        EXPECT_EQ(Doc::unescapedSessionMarkers(Doc::escapedSessionMarkers(piece)), piece)
            << piece.toStdString();
}

TEST(RecordDocumentParsing, LoneCarriageReturnStaysInItsLine)
{
    // Only CRLF and LF end a line. The single CR between a and b is content and must survive,
    // while the CRLF after b is turned into LF.
    const std::optional<Doc::Document> document
        = Doc::parse(withMarker(QStringLiteral("# T\r\n\r\n## Transcript\r\n\r\na\rb\r\nc")), kSessionID);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->semantic.rawText, QStringLiteral("a\rb\nc"));
    EXPECT_EQ(
        document->text(kSessionID), QStringLiteral("# T\n\n## Transcript\n\na\rb\nc\n\n") + marker() + u'\n');
}

TEST(RecordDocumentValues, JsonFormsAndCanonicalEquality)
{
    Doc::SemanticContent content;
    content.title = QStringLiteral("Caf\u00e9");
    content.overview = QStringLiteral("o");
    content.insights = { { QStringLiteral("p"), QStringLiteral("d"), theme("t", "T"), std::nullopt },
        { QStringLiteral("q"), QString(), std::nullopt, outcome("t", 1, "T") } };
    // Set but empty, while structuredText is left unset and so gets no key in the JSON form.
    // Reading back has to keep that difference.
    content.rawText = QString();
    const QJsonObject json = content.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("structuredText")));
    EXPECT_EQ(Doc::SemanticContent::fromJson(json), content);
    QJsonObject broken = json;
    broken.remove(QStringLiteral("insights"));
    EXPECT_FALSE(Doc::SemanticContent::fromJson(broken));

    Doc::SemanticContent decomposed = content;
    // The same word with the accent as a separate character. Equality goes by canonical form, so a
    // text that was only normalised differently is no change.
    decomposed.title = QStringLiteral("Cafe\u0301");
    EXPECT_EQ(decomposed, content);
    decomposed.insights[1].meetingPlacement.reset();
    EXPECT_NE(decomposed, content);

    Doc::Document document;
    document.semantic = content;
    const Doc::SectionHashes hashes = document.sectionHashes();
    EXPECT_EQ(Doc::SectionHashes::fromJson(hashes.toJson()), hashes);
    QJsonObject partial = hashes.toJson();
    // One missing hash makes the whole set unreadable, not just that section.
    partial.remove(QStringLiteral("raw"));
    EXPECT_FALSE(Doc::SectionHashes::fromJson(partial));

    for (Doc::Section section : Doc::kAllSections)
        EXPECT_EQ(Doc::sectionFromString(Doc::toString(section)), section);
    EXPECT_FALSE(Doc::sectionFromString(QStringLiteral("Raw")));
}
