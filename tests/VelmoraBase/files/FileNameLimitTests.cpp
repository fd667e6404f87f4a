/*
 * Checks that file names are measured in UTF-8 bytes, not characters, and cut only between
 * graphemes. The expected lengths follow from a limit of 255 bytes, so changing kMaxNameBytes
 * means working them out again.
 */
#include "VelmoraBase/files/FileNameLimit.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(FileNameLimit, Utf8LengthMatchesTheEncoder)
{
    // The samples cover empty text and characters of one to four bytes, including surrogate pairs
    // and joined emoji.
    for (const QString& text : { QString(), QStringLiteral("plain"), QStringLiteral("é中"),
             QStringLiteral("😀a"), QStringLiteral("👨‍👩‍👧") }) {
        EXPECT_EQ(FileNameLimit::utf8Length(text), text.toUtf8().size()) << text.toStdString();
    }
}

TEST(FileNameLimit, CapsAtAGraphemeBoundaryWithinTheByteLimit)
{
    const QString hundredChinese = QString(100, QChar(0x4F1A)); // 300 bytes
    const QString family = QStringLiteral("👨‍👩‍👧"); // one grapheme, 18 bytes
    const QString accented = QStringLiteral("e\u0301"); // one grapheme, 3 bytes

    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // Worked against 255 bytes: 85 Chinese characters of 3 bytes fill it exactly. 250 letters and
    // the 18-byte family make 268, so the whole family goes. 253 letters and the 3-byte accented
    // letter make 256, one too many, so the "e" goes with its accent although it would fit alone.
    const Case cases[] = {
        { "short names stay", QStringLiteral("会议记录"), QStringLiteral("会议记录") },
        { "exactly at the limit", QString(255, QLatin1Char('a')), QString(255, QLatin1Char('a')) },
        { "a Chinese title keeps 85 characters", hundredChinese, QString(85, QChar(0x4F1A)) },
        { "an emoji sequence is not split", QString(250, QLatin1Char('a')) + family,
            QString(250, QLatin1Char('a')) },
        { "a combining mark stays with its letter", QString(253, QLatin1Char('a')) + accented,
            QString(253, QLatin1Char('a')) },
        { "a surrogate pair is not split", QString(253, QLatin1Char('a')) + QStringLiteral("😀"),
            QString(253, QLatin1Char('a')) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString capped = FileNameLimit::capped(c.text);
        EXPECT_EQ(capped, c.expected);
        EXPECT_LE(capped.toUtf8().size(), FileNameLimit::kMaxNameBytes);
    }
}

TEST(FileNameLimit, FileNameKeepsItsSuffixWhole)
{
    const QString stem = QString(100, QChar(0x4F1A));
    const QString name = FileNameLimit::cappedFileName(stem, QStringLiteral(".md"));
    // The suffix takes 3 bytes first, leaving 252 for the stem: 84 characters of 3 bytes.
    EXPECT_EQ(name, QString(84, QChar(0x4F1A)) + QStringLiteral(".md"));
    EXPECT_EQ(FileNameLimit::cappedFileName(QStringLiteral("note"), QStringLiteral(".md")),
        QStringLiteral("note.md"));
}
