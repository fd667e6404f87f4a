/*
 * Builds a list of Markdown texts in memory: short hand-written cases first, then one
 * pseudo-random document as the last entry. The generator owns its random engine, so calls share
 * no state and repeated calls in one build return equal text. In the literals, a doubled backslash
 * stands for a single one in the Markdown.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <random>

namespace velmora::test {

// Markdown in the canonical forms the serializer writes: the texts of the
// parse and serialization tables and a long generated document mixing
// Chinese, English and emoji over every construct.
inline QString generatedMarkdown(int lines)
{
    // The fixed seed makes the text repeatable. Each draw advances the engine, so adding a word or
    // drawing in another order changes the rest of the document. The standard leaves the
    // distribution's algorithm open, so another standard library may give different text.
    std::mt19937 random(20261228);
    // Both bounds are inclusive, hence size() - 1; the list must not be empty.
    const auto pick = [&random](const QStringList& from) {
        return from[std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random)];
    };
    const QStringList words { QStringLiteral("hello"), QStringLiteral("世界"), QStringLiteral("语音转写"),
        QStringLiteral("\U0001F600"), QStringLiteral("\U0001F44D\U0001F3FD"),
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), QStringLiteral("snake_case"),
        QStringLiteral("中_文"), QStringLiteral("dictation"), QStringLiteral("会议纪要"),
        QStringLiteral("a\\*b"), QStringLiteral("\\#tag"), QStringLiteral("C++"), QStringLiteral("50%"),
        QStringLiteral("\\~"), QStringLiteral("\\`"), QStringLiteral("\\\\"), QStringLiteral("(x)"),
        QStringLiteral("\uFF11\uFF12") };
    // Repeated entries are weights: three of ten draws leave the word plain. arg() fills every %1,
    // so a link gets the same word in its label and its address.
    const QStringList styles { QStringLiteral("%1"), QStringLiteral("%1"), QStringLiteral("%1"),
        QStringLiteral("**%1**"), QStringLiteral("*%1*"), QStringLiteral("***%1***"),
        QStringLiteral("~~%1~~"), QStringLiteral("`code %1`"),
        QStringLiteral("[%1](https://example.org/路径 %1)"), QStringLiteral("~~**%1**~~") };
    const QStringList prefixes { QString(), QString(), QString(), QStringLiteral("# "), QStringLiteral("## "),
        QStringLiteral("###### "), QStringLiteral("- "), QStringLiteral("- [ ] "), QStringLiteral("- [x] "),
        QStringLiteral("> "), QStringLiteral("1. "), QStringLiteral("12. ") };
    QStringList out;
    for (int line = 0; line < lines; ++line) {
        // Tested before the blank-line rule, so index 161, which meets both, becomes a fence. A
        // fence adds four entries for one index: 500 indexes hold 11 fences and give 533 lines.
        if (line % 47 == 20) {
            out << QStringLiteral("```swift") << QStringLiteral("let 名字 = \"**not bold**\" // \U0001F600")
                << QStringLiteral("") << QStringLiteral("```");
            continue;
        }
        if (line % 13 == 5) {
            out << QString();
            continue;
        }
        QStringList parts;
        const int count = std::uniform_int_distribution<int>(1, 5)(random);
        for (int i = 0; i < count; ++i)
            parts << pick(styles).arg(pick(words));
        out << pick(prefixes) + parts.join(u' ');
    }
    return out.join(u'\n');
}

inline QStringList canonicalCorpus()
{
    // The entries also vary the line breaks: no text at all, a lone break, endings with and
    // without a break, CRLF, and a single CR between words.
    QStringList corpus {
        QString(),
        QStringLiteral("\n"),
        QStringLiteral("# Title"),
        QStringLiteral("# 中文"),
        QStringLiteral("\\#tag and \\#\\#\\#\\#\\#\\#\\# x"),
        QStringLiteral("- item\n- [x] done\n- [ ] open\n> quote\n1. one\n\uFF11\uFF12. x"),
        QStringLiteral("```text\nx = 1\n```\nafter"),
        QStringLiteral("```\n```\n"),
        QStringLiteral("**bold** and *it* and *it*"),
        QStringLiteral("snake_case_name and a*b*c and 2 *3* 4"),
        QStringLiteral("\\*x\\* and \\\\[\n`a\\`b` and [site](a b)"),
        QStringLiteral("!*a*, ![x](velmora-guide://short-dictation/en) and !"),
        QStringLiteral("- [x] a\n- b"),
        QStringLiteral("- \nx"),
        QStringLiteral("# **Title** rest"),
        QStringLiteral("**a** **b**"),
        QStringLiteral("**ab**"),
        QStringLiteral("~~**x**~~"),
        QStringLiteral("`a\\*b`"),
        QStringLiteral("```py\nx = 1\n```\n```\nb\n```\n"),
        QStringLiteral("- [x] "),
        QStringLiteral("x **bold** y"),
        QStringLiteral("line one\r\n- a *bullet*\r\nline two\r\n"),
        QStringLiteral("# Title\r\n```\r\nlet x = 1\r\n```\r\nafter\rlone\r\n> q\n- [x] t\r\n"),
        QStringLiteral("\U0001F600 **b** \U0001F468\u200D\U0001F469\u200D\U0001F467 *c*"),
    };
    corpus << generatedMarkdown(500);
    return corpus;
}

} // namespace velmora::test
