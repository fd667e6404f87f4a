/*
 * Checks strict UTF-8 decoding, and the splitting of bytes or text into lines that can be joined
 * again without loss. The decoder either returns the whole text or names the kind and offset of an
 * error; it does not put replacement characters in. Both halves keep the byte order mark and the
 * exact line ends, which lets a file pass through decoding, splitting, joining and encoding
 * unchanged.
 */
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/text/LineSplitter.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <gtest/gtest.h>

using namespace velmora;

using Kind = Utf8DecodeError::Kind;

TEST(Utf8Decoder, DecodesValidUtf8KeepingAByteOrderMark)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    // The sample with the mark is written as two adjacent literals because a hexadecimal escape
    // runs on as long as hex digits follow, and the letter a is one. The NUL sample passes its
    // length, since the constructor would otherwise stop at the zero byte.
    const Case cases[] = {
        { "empty", QByteArray(), QString() },
        { "ascii", QByteArray("hello"), QStringLiteral("hello") },
        { "three-byte han", QByteArray("\xE4\xB8\xAD"), QStringLiteral("中") },
        { "four-byte emoji", QByteArray("\xF0\x9F\x98\x80"), QStringLiteral("\U0001F600") },
        { "largest code point", QByteArray("\xF4\x8F\xBF\xBF"), QStringLiteral("\U0010FFFF") },
        { "byte order mark kept",
            QByteArray("\xEF\xBB\xBF"
                       "a"),
            QStringLiteral("\uFEFFa") },
        { "nul byte", QByteArray("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b") },
        { "last two-byte and first three-byte characters", QByteArray("\xDF\xBF\xE0\xA0\x80"),
            QStringLiteral("\u07FF\u0800") },
    };
    for (const auto& c : cases) {
        const auto decoded = Utf8Decoder::decode(c.bytes);
        ASSERT_TRUE(decoded.has_value()) << c.name;
        EXPECT_EQ(*decoded, c.text) << c.name;
    }
}

TEST(Utf8Decoder, RefusesInvalidBytesAndSaysWhere)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        Kind kind;
        qsizetype offset;
    };
    // The offset is where the faulty sequence starts, not the byte that gave it away: in a, E4,
    // 41, AD the fault shows at 2 but is reported at 1. Overlong means that a shorter form exists,
    // as C0 AF would give 0x2F, which fits in one byte. A sequence is truncated if the input ends
    // inside it, and misses a continuation byte if some other byte stands there.
    const Case cases[] = {
        { "overlong slash in two bytes", QByteArray("ab\xC0\xAF"), Kind::overlongSequence, 2 },
        { "overlong with lead C1", QByteArray("\xC1\xBF"), Kind::overlongSequence, 0 },
        { "overlong slash in three bytes", QByteArray("x\xE0\x80\xAF"), Kind::overlongSequence, 1 },
        { "overlong in four bytes", QByteArray("\xF0\x8F\xBF\xBF"), Kind::overlongSequence, 0 },
        { "encoded surrogate", QByteArray("ok\xED\xA0\x80"), Kind::surrogateCodePoint, 2 },
        { "beyond U+10FFFF", QByteArray("\xF4\x90\x80\x80"), Kind::codePointTooLarge, 0 },
        { "byte never used", QByteArray("\xF5\x80\x80\x80"), Kind::invalidByte, 0 },
        { "byte FF", QByteArray("a\xFF"), Kind::invalidByte, 1 },
        { "stray continuation", QByteArray("\xE4\xB8\xAD\x80"), Kind::unexpectedContinuationByte, 3 },
        { "continuation replaced by ascii", QByteArray("a\xE4\x41\xAD"), Kind::missingContinuationByte, 1 },
        { "sequence cut by a new lead", QByteArray("\xE4\xB8\xE4\xB8\xAD"), Kind::missingContinuationByte,
            0 },
        { "truncated at the end", QByteArray("ab\xE4\xB8"), Kind::truncatedSequence, 2 },
        { "truncated emoji", QByteArray("\xF0\x9F\x98"), Kind::truncatedSequence, 0 },
    };
    for (const auto& c : cases) {
        const auto decoded = Utf8Decoder::decode(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error(), (Utf8DecodeError { c.kind, c.offset })) << c.name;
        // The yes-or-no check has to refuse exactly what decoding refuses here.
        EXPECT_FALSE(Utf8Decoder::isValid(c.bytes)) << c.name;
    }
}

TEST(Utf8Decoder, ErrorConvertsWithItsOffsetInTheMessage)
{
    // Three valid bytes come before the bad sequence, which is the 3 looked for in the messages
    // below.
    const Error error = Utf8Decoder::decode(QByteArray("abc\xC0\xAF")).error();
    EXPECT_EQ(error.domain(), QStringLiteral("Velmora.Utf8"));
    // as() gives a null pointer when the error holds another type, so the test stops here before
    // the next line reads through it.
    ASSERT_NE(error.as<Utf8DecodeError>(), nullptr);
    EXPECT_EQ(error.as<Utf8DecodeError>()->kind, Kind::overlongSequence);
    for (AppLanguage language : kAllAppLanguages)
        EXPECT_TRUE(error.message(language).contains(QLatin1String("3"))) << toString(language).toStdString();
}

TEST(LineSplitter, BytePiecesJoinBackToTheOriginal)
{
    using Line = SplitByteLines::Line;
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray mark;
        QList<Line> lines;
    };
    const QByteArray bom("\xEF\xBB\xBF");
    // Each line carries its own end, and an empty end means that the input stopped without a line
    // break. This is how "a" and "a\n" stay distinct though both give one line. A carriage return
    // belongs to the line end only directly before a line feed; elsewhere it is content, as is a
    // byte order mark that is not at the very start.
    const Case cases[] = {
        { "empty", QByteArray(), {}, {} },
        { "mixed line ends", QByteArray("a\r\nb\nc"), {}, { { "a", "\r\n" }, { "b", "\n" }, { "c", "" } } },
        { "final line end adds no empty line", QByteArray("a\n"), {}, { { "a", "\n" } } },
        { "empty lines", QByteArray("\n\r\n"), {}, { { "", "\n" }, { "", "\r\n" } } },
        { "leading byte order mark", bom + "# T\r\n\r\nx", bom,
            { { "# T", "\r\n" }, { "", "\r\n" }, { "x", "" } } },
        { "only a byte order mark", bom, bom, {} },
        { "a lone carriage return stays in the line", QByteArray("a\rb\r\n"), {}, { { "a\rb", "\r\n" } } },
        { "carriage return at the very end", QByteArray("a\r"), {}, { { "a\r", "" } } },
        { "mark later in the text is content", QByteArray("x") + bom, {}, { { QByteArray("x") + bom, "" } } },
    };
    for (const auto& c : cases) {
        const SplitByteLines split = LineSplitter::split(QByteArrayView(c.bytes));
        EXPECT_EQ(split.byteOrderMark, c.mark) << c.name;
        EXPECT_EQ(split.lines, c.lines) << c.name;
        // Mark, contents and ends have to add up to the input byte for byte, so nothing may be
        // normalized on the way.
        EXPECT_EQ(split.joined(), c.bytes) << c.name;
    }
}

TEST(LineSplitter, TextPiecesKeepTheMarkAndLineEnds)
{
    const QString text = QStringLiteral("\uFEFF第一行\r\n第二行\n\n末行");
    // The view selects the text overload, where the mark is the single unit U+FEFF and not three
    // bytes.
    const SplitLines split = LineSplitter::split(QStringView(text));
    EXPECT_EQ(split.byteOrderMark, QStringLiteral("\uFEFF"));
    const QList<SplitLines::Line> expected { { QStringLiteral("第一行"), QStringLiteral("\r\n") },
        { QStringLiteral("第二行"), QStringLiteral("\n") }, { QString(), QStringLiteral("\n") },
        { QStringLiteral("末行"), QString() } };
    EXPECT_EQ(split.lines, expected);
    EXPECT_EQ(split.joined(), text);

    // Decoding then splitting keeps a file byte-exact end to end.
    const QByteArray file("\xEF\xBB\xBF"
                          "a\r\nb");
    // The decoded string is a temporary that lasts until the end of this statement, while the
    // pieces are read on the next one. They must not depend on the view that was passed in.
    const SplitLines fromFile = LineSplitter::split(QStringView(*Utf8Decoder::decode(file)));
    EXPECT_EQ(fromFile.joined().toUtf8(), file);
}
