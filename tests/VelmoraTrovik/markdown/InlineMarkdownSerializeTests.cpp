#include "MarkdownTestSupport.h"

#include "VelmoraTrovik/designkit/VLFont.h"

#include <QTextCursor>

namespace velmora::test {
namespace {

const QString kBox = QString(QChar(QChar::ObjectReplacementCharacter));

class InlineMarkdownSerializeTest : public MarkdownTest {
protected:
    // A document typed through a cursor, piece by piece.
    std::unique_ptr<QTextDocument> typed(const QList<std::pair<QString, QTextCharFormat>>& pieces) const
    {
        auto document = std::make_unique<QTextDocument>();
        QTextCursor cursor(document.get());
        for (const auto& [text, format] : pieces)
            cursor.insertText(text, format);
        return document;
    }
    QTextCharFormat base() const { return Markdown::baseAttributes(presentation()); }
    QTextCharFormat with(QTextCharFormat format, int key, const QVariant& value) const
    {
        format.setProperty(key, value);
        return format;
    }
};

TEST_F(InlineMarkdownSerializeTest, FirstSaveWritesTheCanonicalForms)
{
    struct Case {
        const char* markdown;
        const char* expected;
    };
    const Case cases[] = {
        { "", "" },
        { "- [x] a\n- b", "- [x] a\n- b" },
        { "- [X] a\n\u2610 b\n\u2611 c", "- [x] a\n- [ ] b\n- [x] c" },
        { "+ b", "- b" },
        { "* b", "- b" },
        { "- ", "- " },
        { "- \nx", "- \nx" },
        { "# **Title** rest", "# **Title** rest" },
        { "#标题", "# 标题" },
        { "**a** **b**", "**a** **b**" },
        { "**a****b**", "**ab**" },
        { "~~**x**~~", "~~**x**~~" },
        { "_x_", "*x*" },
        { "a * b", "a \\* b" },
        { "a#b", "a\\#b" },
        { "a\\_b", "a_b" },
        { "\\[", "[" },
        { "~~~~ and ``", " and " },
        { "`a\\*b`", "`a\\*b`" },
        { "`a*b`", "`a\\*b`" },
        { "**a [l](u) b**", "**a** **[l](u)** **b**" },
        { "```\n```", "```\n```\n" },
        { "```js\nx\n```rest\ny", "```js\nx\n```\ny" },
        { "```\nopen", "```\nopen\n```\n" },
        { "```\na\n```\n```\nb\n```\n", "```\na\n```\n```\nb\n```\n" },
        { "> q\n1. one", "> q\n1. one" },
        { "![a](s)", "![a](s)" },
        // Spaces go outside emphasis marks, so italic never opens a line
        // with "* "; a struck space keeps its line.
        { "_ a _", " *a* " },
        { "_ _\\a", " \\\\a" },
        { "_  x_ y\n- _ z_", "  *x* y\n-  *z*" },
        { "2 * 3 * 4", "2  *3*  4" },
        { "~~*a *~~b", "~~*a *~~b" },
        // Literal text that would read as a marker or a link is escaped.
        { "``1. x\n~~~~\u2610 y\n``- z\n``+ w\n``> v", "1\\. x\n\\\u2610 y\n\\- z\n\\+ w\n\\> v" },
        { "``- [ ] t", "\\- [ ] t" },
        { "\\[a](b) and [c](d)", "\\[a](b) and [c](d)" },
        { "!\\[g](velmora-guide://idea-network)", "!\\[g](velmora-guide://idea-network)" },
        { "*\\[a*](b)", "*[a*](b)" },
        { "[00:12:30] a [b] c", "[00:12:30] a [b] c" },
        { "a - b 1. c", "a - b 1. c" },
        // U+FFFC is text unless it stands for a picture or a checkbox.
        { "a\uFFFCb", "a\uFFFCb" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        const QString once = roundTrip(QString::fromUtf8(c.markdown));
        EXPECT_EQ(once, QString::fromUtf8(c.expected));
        EXPECT_EQ(roundTrip(once), once);
    }
}

TEST_F(InlineMarkdownSerializeTest, EmptyFenceGrowsWhenContentJoinsIt)
{
    auto document = parse(QStringLiteral("```py\n```\n"));
    EXPECT_EQ(Markdown::serialize(*document), QStringLiteral("```py\n```\n"));
    const QTextCharFormat placeholder = shown(*document).formats[0];
    // Typing into the block: a run without the placeholder mark joins it.
    QTextCharFormat typedFormat = placeholder;
    typedFormat.clearProperty(Markdown::emptyCodeFenceKey);
    QTextCursor cursor(document.get());
    cursor.insertText(QStringLiteral("x = 1"), typedFormat);
    EXPECT_EQ(Markdown::serialize(*document), QStringLiteral("```py\nx = 1\n```\n"));
    // More than the single placeholder newline is written too.
    auto twice = parse(QStringLiteral("```py\n```\n"));
    QTextCursor(twice.get()).insertText(QStringLiteral("\n"), shown(*twice).formats[0]);
    EXPECT_EQ(Markdown::serialize(*twice), QStringLiteral("```py\n\n\n```\n"));
}

TEST_F(InlineMarkdownSerializeTest, CheckboxesAndAttachmentsFromTyping)
{
    QTextCharFormat checked = base();
    checked.setProperty(Markdown::taskStateKey, true);
    QTextCharFormat pasted = base();
    pasted.setObjectType(QTextFormat::ImageObject);
    const auto lone = typed({ { kBox, checked } });
    EXPECT_EQ(Markdown::serialize(*lone), QStringLiteral("- [x] "));
    // A box inside a line and an attachment without a key are dropped.
    const auto inside = typed({ { QStringLiteral("a"), base() }, { kBox, checked },
        { QStringLiteral("b"), base() }, { kBox, pasted }, { QStringLiteral("\n"), base() },
        { kBox, with(base(), Markdown::taskStateKey, false) }, { QStringLiteral("c"), base() } });
    EXPECT_EQ(Markdown::serialize(*inside), QStringLiteral("ab\n- [ ] c"));
    // A heading level of the wrong type is no heading.
    const auto wrong
        = typed({ { QStringLiteral("x"), with(base(), Markdown::headingLevelKey, QStringLiteral("1")) } });
    EXPECT_EQ(Markdown::serialize(*wrong), QStringLiteral("x"));
    // A bullet marker in the middle of a line is text.
    const auto middle = typed({ { QStringLiteral("a"), base() },
        { QStringLiteral("\u2022 "), with(base(), Markdown::blockMarkerKey, QStringLiteral("bullet")) } });
    EXPECT_EQ(Markdown::serialize(*middle), QStringLiteral("a\u2022 "));
}

TEST_F(InlineMarkdownSerializeTest, TypedTextComesBackAsItShowed)
{
    QTextCharFormat italic = base();
    italic.setProperty(Markdown::inlineItalicKey, true);
    // " a b" with its first two characters made italic.
    const auto document = typed({ { QStringLiteral(" a"), italic }, { QStringLiteral(" b"), base() } });
    const QString markdown = Markdown::serialize(*document);
    EXPECT_EQ(markdown, QStringLiteral(" *a* b"));
    const Shown again = show(markdown);
    EXPECT_EQ(again.text, QStringLiteral(" a b"));
    EXPECT_FALSE(again.has(QStringLiteral(" "), Markdown::blockMarkerKey));
    EXPECT_TRUE(again.has(QStringLiteral("a"), Markdown::inlineItalicKey));
    // Typed "1. ", "- " or a box at a line start stay text.
    const auto literal = typed({ { QStringLiteral("1. one\n- two\n\u2611 three\n[x](y)"), base() } });
    const QString written = Markdown::serialize(*literal);
    EXPECT_EQ(show(written).text, QStringLiteral("1. one\n- two\n\u2611 three\n[x](y)"));
    for (const QTextCharFormat& format : show(written).formats) {
        EXPECT_FALSE(format.hasProperty(Markdown::blockMarkerKey));
        EXPECT_FALSE(format.hasProperty(Markdown::taskStateKey));
        EXPECT_FALSE(format.hasProperty(Markdown::linkURLKey));
    }
    // A pasted U+FFFC is kept; a picture without Markdown is not.
    QTextCharFormat picture = base();
    picture.setObjectType(QTextFormat::ImageObject);
    const auto pasted = typed({ { QStringLiteral("a\uFFFCb"), base() }, { kBox, picture } });
    EXPECT_EQ(Markdown::serialize(*pasted), QStringLiteral("a\uFFFCb"));
    // A lone surrogate cannot be written as UTF-8: it is saved as U+FFFD.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b*c*");
    EXPECT_EQ(roundTrip(lone), QStringLiteral("a\uFFFDb*c*"));
}

TEST_F(InlineMarkdownSerializeTest, ARangeOfTheDocument)
{
    const QString markdown = QStringLiteral("# Head\n**bold** tail");
    auto document = parse(markdown);
    const Shown s = shown(*document);
    const int bold = int(s.text.indexOf(QStringLiteral("bold")));
    EXPECT_EQ(Markdown::serialize(*document, bold + 1, bold + 3), QStringLiteral("**ol**"));
    EXPECT_EQ(Markdown::serialize(*document, 0, bold), QStringLiteral("# Head\n"));
    EXPECT_EQ(Markdown::serialize(*document, 0, document->characterCount()), markdown);
}

} // namespace
} // namespace velmora::test
