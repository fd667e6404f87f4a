// What other Markdown readers make of a save: the emphasis a CommonMark
// reader finds in the Markdown before and after it, beside what the editor
// shows.

#include "MarkdownTestSupport.h"

#include <QTextCursor>

#include <algorithm>

namespace velmora::test {
namespace {

// One emphasis span: "em" or "strong", and the text it covers.
using Span = std::pair<QString, QString>;

// The emphasis of one paragraph as CommonMark reads it: delimiter runs of
// "*" and "_", left- and right-flanking, the rule of three and the
// delimiter stack of its emphasis processing. Backslash escapes and code
// spans are read so that what they hold is no delimiter; nothing else of
// the inline grammar (links, HTML) is.
class CommonMarkEmphasis {
public:
    static QList<Span> spans(const QString& markdown)
    {
        CommonMarkEmphasis reader;
        reader.tokenize(markdown);
        reader.process();
        return reader.result();
    }

private:
    struct Character {
        QChar unit;
        // False once the character is an emphasis mark.
        bool literal = true;
    };
    struct Delimiter {
        QChar marker;
        // The run's characters still free: [start, start + count).
        int start;
        int count;
        int original;
        bool canOpen;
        bool canClose;
        bool active = true;
    };
    struct Match {
        QString kind;
        // Characters strictly between the two marks.
        int from;
        int to;
    };

    static bool isWhitespace(QChar c) { return c.isSpace(); }
    static bool isPunctuation(QChar c)
    {
        return c.isPunct() || c.isSymbol() || (c.unicode() < 0x80 && QStringView(u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").contains(c));
    }

    void tokenize(const QString& text)
    {
        qsizetype i = 0;
        while (i < text.size()) {
            const QChar c = text[i];
            if (c == u'\\' && i + 1 < text.size() && text[i + 1].unicode() < 0x80 && isPunctuation(text[i + 1])) {
                m_text.append({ text[i + 1] });
                i += 2;
                continue;
            }
            if (c == u'`') {
                qsizetype run = i;
                while (run < text.size() && text[run] == u'`')
                    ++run;
                const QString fence(run - i, u'`');
                // A code span closes at the next run of as many backticks.
                qsizetype close = run;
                for (;;) {
                    close = text.indexOf(fence, close);
                    if (close < 0)
                        break;
                    qsizetype end = close + fence.size();
                    if (end < text.size() && text[end] == u'`') {
                        while (end < text.size() && text[end] == u'`')
                            ++end;
                        close = end;
                        continue;
                    }
                    break;
                }
                if (close < 0) {
                    for (qsizetype k = i; k < run; ++k)
                        m_text.append({ text[k] });
                    i = run;
                    continue;
                }
                for (qsizetype k = run; k < close; ++k)
                    m_text.append({ text[k] });
                i = close + fence.size();
                continue;
            }
            if (c == u'*' || c == u'_') {
                qsizetype run = i;
                while (run < text.size() && text[run] == c)
                    ++run;
                const QChar before = i > 0 ? text[i - 1] : QChar(u' ');
                const QChar after = run < text.size() ? text[run] : QChar(u' ');
                const bool left
                    = !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
                const bool right
                    = !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
                const bool open = c == u'*' ? left : left && (!right || isPunctuation(before));
                const bool close = c == u'*' ? right : right && (!left || isPunctuation(after));
                const int count = int(run - i);
                m_delimiters.append({ c, int(m_text.size()), count, count, open, close });
                for (qsizetype k = i; k < run; ++k)
                    m_text.append({ c });
                i = run;
                continue;
            }
            m_text.append({ c });
            ++i;
        }
    }

    void process()
    {
        // Per marker and per original length modulo three with the closer's
        // ability to open: below this no opener is looked for again.
        QHash<QString, int> bottom;
        for (int closer = 0; closer < m_delimiters.size(); ++closer) {
            Delimiter& c = m_delimiters[closer];
            if (!c.canClose || !c.active)
                continue;
            while (c.count > 0) {
                const QString key = QStringLiteral("%1%2%3").arg(c.marker).arg(c.original % 3).arg(c.canOpen);
                int opener = closer - 1;
                for (; opener >= bottom.value(key, 0); --opener) {
                    const Delimiter& o = m_delimiters[opener];
                    if (!o.active || o.count == 0 || o.marker != c.marker || !o.canOpen)
                        continue;
                    const bool either = o.canClose || c.canOpen;
                    if (either && (o.original + c.original) % 3 == 0
                        && !(o.original % 3 == 0 && c.original % 3 == 0))
                        continue;
                    break;
                }
                if (opener < bottom.value(key, 0)) {
                    bottom.insert(key, closer);
                    if (!c.canOpen)
                        c.active = false;
                    break;
                }
                Delimiter& o = m_delimiters[opener];
                const int use = o.count >= 2 && c.count >= 2 ? 2 : 1;
                const int openEnd = o.start + o.count;
                for (int k = openEnd - use; k < openEnd; ++k)
                    m_text[k].literal = false;
                for (int k = c.start; k < c.start + use; ++k)
                    m_text[k].literal = false;
                m_matches.append({ use == 2 ? QStringLiteral("strong") : QStringLiteral("em"), openEnd, c.start });
                o.count -= use;
                c.start += use;
                c.count -= use;
                // The delimiters between the two are text now.
                for (int k = opener + 1; k < closer; ++k)
                    m_delimiters[k].active = false;
            }
        }
    }

    QList<Span> result() const
    {
        QList<Span> out;
        for (const Match& match : m_matches) {
            QString covered;
            for (int k = match.from; k < match.to; ++k) {
                if (m_text[k].literal)
                    covered += m_text[k].unit;
            }
            out.append({ match.kind, covered });
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    QList<Character> m_text;
    QList<Delimiter> m_delimiters;
    QList<Match> m_matches;
};

class InlineMarkdownOtherReadersTest : public MarkdownTest {
protected:
    // The bold and italic the editor shows: each longest stretch of bold
    // or of italic characters, without the spaces at its ends (which show
    // no emphasis).
    static QList<Span> shownEmphasis(const Shown& shown)
    {
        QList<Span> out;
        for (const auto& [key, kind] : { std::pair(int(Markdown::inlineBoldKey), QStringLiteral("strong")),
                 std::pair(int(Markdown::inlineItalicKey), QStringLiteral("em")) }) {
            QString stretch;
            for (qsizetype i = 0; i <= shown.text.size(); ++i) {
                if (i < shown.text.size() && shown.formats[i].hasProperty(key)) {
                    stretch += shown.text[i];
                    continue;
                }
                if (!stretch.trimmed().isEmpty())
                    out.append({ kind, stretch.trimmed() });
                stretch.clear();
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(InlineMarkdownOtherReadersTest, TheReferenceReaderFollowsTheFlankingRules)
{
    struct Case {
        const char* markdown;
        QList<Span> spans;
    };
    const QList<Case> cases {
        { "__bold__", { { "strong", "bold" } } },
        { "*a *b", {} },
        { "*a* b", { { "em", "a" } } },
        { "a*b*c", { { "em", "b" } } },
        { "snake_case_name", {} },
        { "2 * 3 * 4", {} },
        { "***x***", { { "em", "x" }, { "strong", "x" } } },
        { "*a **b** c*", { { "em", "a b c" }, { "strong", "b" } } },
        { "\\*x\\* `*y*`", {} },
        { "*foo**bar**baz*", { { "em", "foobarbaz" }, { "strong", "bar" } } },
        { "**foo*", { { "em", "foo" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(CommonMarkEmphasis::spans(QString::fromUtf8(c.markdown)), c.spans);
    }
}

// Markdown as other editors write it, and emphasis the editor itself made:
// the first save gives the dialect's form, a CommonMark reader finds the
// same bold and italic in it, and the saved text shows the same again.
TEST_F(InlineMarkdownOtherReadersTest, ASaveKeepsTheEmphasisOtherReadersFind)
{
    // Whose reading of the text before the save the save must keep: that
    // of a CommonMark reader, or (for text only this editor reads as
    // emphasis) what the editor shows.
    enum class Before { commonMark, editor };
    struct Case {
        const char* markdown;
        const char* saved;
        Before before;
    };
    const Case cases[] = {
        { "__bold__", "__bold__", Before::commonMark },
        { "__bold__ and **strong** and *it*", "__bold__ and **strong** and *it*", Before::commonMark },
        { "a __b__ c", "a __b__ c", Before::commonMark },
        { "___both___ x", "___both___ x", Before::commonMark },
        { "__init__.py and snake_case_name", "__init__.py and snake_case_name", Before::commonMark },
        { "_a_ b", "*a* b", Before::commonMark },
        { "x _it_ and __b__", "x *it* and __b__", Before::commonMark },
        { "**a** **b**", "**a** **b**", Before::commonMark },
        { "a*b*c", "a*b*c", Before::commonMark },
        { "a \\* b", "a \\* b", Before::commonMark },
        { "`__init__` and __b__", "`__init__` and __b__", Before::commonMark },
        { "\\_\\_x\\_\\_ and \\__y__", "\\_\\_x\\_\\_ and \\__y__", Before::commonMark },
        // Emphasis with a space inside its marks, which only this editor
        // reads as emphasis: the spaces go outside.
        { "*a *b", "*a* b", Before::editor },
        { "*word *rest", "*word* rest", Before::editor },
        { "x* a*", "x *a*", Before::editor },
        { "**bold **text", "**bold** text", Before::editor },
        { "***both ***x", "***both*** x", Before::editor },
        { "2 * 3 * 4", "2  *3*  4", Before::editor },
        { "_ a _", " *a* ", Before::editor },
    };
    for (const Case& c : cases) {
        const QString markdown = QString::fromUtf8(c.markdown);
        SCOPED_TRACE(c.markdown);
        const Shown before = show(markdown);
        const QString saved = roundTrip(markdown);
        EXPECT_EQ(saved, QString::fromUtf8(c.saved));
        const QList<Span> expected
            = c.before == Before::commonMark ? CommonMarkEmphasis::spans(markdown) : shownEmphasis(before);
        EXPECT_EQ(CommonMarkEmphasis::spans(saved), expected);
        const Shown after = show(saved);
        EXPECT_EQ(after.text, before.text);
        EXPECT_EQ(shownEmphasis(after), shownEmphasis(before));
        EXPECT_EQ(roundTrip(saved), saved);
    }
}

// Underscores typed in the editor show as typed everywhere: only those the
// Markdown held bare are written bare, and only while they still stand two
// or more together.
TEST_F(InlineMarkdownOtherReadersTest, UnderscoresTypedOrLeftAloneAreEscaped)
{
    struct Case {
        const char* name;
        const char* markdown;
        // What is typed at `at` (or, when empty, the one character there
        // deleted).
        int at;
        const char* typed;
        const char* saved;
        // What a CommonMark reader finds in the save.
        QList<Span> spans;
    };
    const QList<Case> cases {
        { "typed into an empty line", "", 0, "__init__", "\\_\\_init\\_\\_", {} },
        { "typed beside a bare run", "a __b__", 7, " __c__", "a __b__ \\_\\_c\\_\\_", { { "strong", "b" } } },
        { "one of a bare pair deleted", "a __b__ c", 2, "", "a \\_b__ c", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = parse(QString::fromUtf8(c.markdown));
        QTextCursor cursor(document.get());
        cursor.setPosition(c.at);
        const QString typed = QString::fromUtf8(c.typed);
        if (typed.isEmpty()) {
            cursor.deleteChar();
        } else {
            // Typed text takes the attributes a key press gives it: those of
            // body text.
            cursor.insertText(typed, Markdown::baseAttributes(presentation()));
        }
        const QString saved = Markdown::serialize(*document);
        EXPECT_EQ(saved, QString::fromUtf8(c.saved));
        EXPECT_EQ(show(saved).text, shown(*document).text);
        EXPECT_EQ(CommonMarkEmphasis::spans(saved), c.spans);
        EXPECT_EQ(roundTrip(saved), saved);
    }
}

// Emphasis made in the editor over a selection that starts or ends with a
// space is saved so that other readers find it.
TEST_F(InlineMarkdownOtherReadersTest, EmphasisOverASelectionWithItsSpaces)
{
    struct Case {
        const char* name;
        int key;
        int from;
        int to;
        const char* saved;
    };
    // "word rest" with "word " or " rest" made bold or italic.
    const Case cases[] = {
        { "italic word and its space", Markdown::inlineItalicKey, 0, 5, "*word* rest" },
        { "bold space and the next word", Markdown::inlineBoldKey, 4, 9, "word **rest**" },
        { "italic over the space alone", Markdown::inlineItalicKey, 4, 5, "word rest" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = parse(QStringLiteral("word rest"));
        QTextCursor cursor(document.get());
        cursor.setPosition(c.from);
        cursor.setPosition(c.to, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setProperty(c.key, true);
        cursor.mergeCharFormat(format);
        const QString saved = Markdown::serialize(*document);
        EXPECT_EQ(saved, QString::fromUtf8(c.saved));
        EXPECT_EQ(CommonMarkEmphasis::spans(saved), shownEmphasis(shown(*document)));
        EXPECT_EQ(show(saved).text, QStringLiteral("word rest"));
    }
}

} // namespace
} // namespace velmora::test
