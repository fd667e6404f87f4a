/*
 * Feeds one table of transcripts to the parser that splits model output at an <asr_text> marker,
 * and compares the returned text and language as a pair. Each row joins its own input from shared
 * marker and prefix strings, so a new rule needs only a new row. Rows do not depend on each other,
 * and a failing one is identified by its name.
 */
#include "VelmoraTrovik/engines/qwen/QwenAsrProtocolText.h"

#include <gtest/gtest.h>

using namespace velmora;
using Parsed = QwenAsrProtocolText::Parsed;

TEST(QwenAsrProtocolText, HeaderAndDamagedPrefixGoWithTheMarker)
{
    const QString marker = QStringLiteral("<asr_text>");
    // U+FFFD is what a decoder puts in place of bytes it cannot read; the rows treat a short
    // prefix as damaged only when it holds one.
    const QString bad = QString(QChar(0xFFFD));
    const QString wide = QString::fromUtf8("😀"); // one character, two UTF-16 units
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> reported;
        Parsed expected;
    };
    // The length rows pin down the unit: one U+FFFD and 15 emoji are 16 characters but 31 UTF-16
    // units, and still go, while one U+FFFD and 16 letters are 17 of both and stay.
    const Case cases[] = {
        { "header names the language", QStringLiteral("language Chinese") + marker + QStringLiteral("你好"),
            std::nullopt, { QStringLiteral("你好"), QStringLiteral("Chinese") } },
        { "reported None reads as none", QStringLiteral("language Chinese") + marker + QStringLiteral("你好"),
            QStringLiteral(" NONE "), { QStringLiteral("你好"), QStringLiteral("Chinese") } },
        { "reported language wins", QStringLiteral("language Chinese") + marker + QStringLiteral("hi"),
            QStringLiteral("English"), { QStringLiteral("hi"), QStringLiteral("English") } },
        { "header of none", QStringLiteral("language None") + marker + QStringLiteral("hi"), std::nullopt,
            { QStringLiteral("hi"), std::nullopt } },
        { "header is case-sensitive", QStringLiteral("Language Chinese") + marker + QStringLiteral("hi"),
            std::nullopt, { QStringLiteral("Language Chinesehi"), std::nullopt } },
        { "one replacement character", bad + marker + QStringLiteral("hi"), std::nullopt,
            { QStringLiteral("hi"), std::nullopt } },
        { "16 characters of two units each", bad + wide.repeated(15) + marker + QStringLiteral("hi"),
            std::nullopt, { QStringLiteral("hi"), std::nullopt } },
        { "17 characters stay", bad + QString(16, QLatin1Char('x')) + marker + QStringLiteral("hi"),
            std::nullopt, { bad + QString(16, QLatin1Char('x')) + QStringLiteral("hi"), std::nullopt } },
        { "a line break keeps the prefix", bad + QStringLiteral("\nx") + marker + QStringLiteral("hi"),
            std::nullopt, { bad + QStringLiteral("\nxhi"), std::nullopt } },
        { "no replacement character", QStringLiteral("ab") + marker + QStringLiteral("hi"), std::nullopt,
            { QStringLiteral("abhi"), std::nullopt } },
        { "later markers go, text is not trimmed",
            QStringLiteral(" a") + marker + QStringLiteral("b ") + marker, std::nullopt,
            { QStringLiteral(" ab "), std::nullopt } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QwenAsrProtocolText::parsingTransportArtifacts(c.text, c.reported), c.expected) << c.name;
}
