#include "VelmoraTrovik/sessions/structure/LongSessionStructureService.h"

#include "VelmoraBase/text/Graphemes.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using LongSessionStructureService::chunkTranscript;

QString repeated(const QString& unit, int times)
{
    return unit.repeated(times);
}

QList<qsizetype> lengths(const QStringList& chunks)
{
    QList<qsizetype> result;
    for (const QString& chunk : chunks)
        result.append(Graphemes::count(chunk));
    return result;
}

struct ChunkCase {
    const char* name;
    QString text;
    qsizetype maxChars;
    QStringList expected;
};

TEST(StructureChunker, CutsAtTheBestBoundaryInTheSecondHalfOfEachWindow)
{
    const QString a = repeated(u"甲"_qs, 70);
    const QString b = repeated(u"乙"_qs, 20);
    const QString c = repeated(u"丙"_qs, 5);
    const std::vector<ChunkCase> cases {
        // The only blank line ends in the first half: the last line break
        // in the second half wins.
        { "line break after an early blank line", repeated(u"甲"_qs, 10) + u"\n\n"_qs + a + u"\n"_qs + b, 100,
            { repeated(u"甲"_qs, 10) + u"\n\n"_qs + a, b } },
        // A blank line in the second half beats a later line break.
        { "blank line before line break", a + u"\n\n"_qs + c + u"\n"_qs + b + b, 100,
            { a, c + u"\n"_qs + b + b } },
        // No line break in the second half: the last sentence mark there.
        { "sentence mark without line breaks", a + u"。"_qs + b + u"！"_qs + repeated(u"丁"_qs, 40), 100,
            { a + u"。"_qs + b + u"！"_qs, repeated(u"丁"_qs, 40) } },
        // A sentence mark only in the first half does not count.
        { "nothing in the second half cuts hard", repeated(u"甲"_qs, 10) + u"。"_qs + repeated(u"乙"_qs, 140),
            100, { repeated(u"甲"_qs, 10) + u"。"_qs + repeated(u"乙"_qs, 89), repeated(u"乙"_qs, 51) } },
        // Blanks after a cut are not carried into the next chunk.
        { "leading blanks of the rest dropped", a + u"\n"_qs + b + u"\n \u3000\t"_qs + a, 100,
            { a + u"\n"_qs + b, a } },
        { "maxChars 64 never cuts", repeated(u"甲"_qs, 500), 64, { repeated(u"甲"_qs, 500) } },
        { "text that fits is one trimmed chunk", u"  \n短文本。\n "_qs, 100, { u"短文本。"_qs } },
        { "blank text gives nothing", u" \n\t\u3000 "_qs, 100, {} },
    };
    for (const ChunkCase& testCase : cases)
        EXPECT_EQ(chunkTranscript(testCase.text, testCase.maxChars), testCase.expected) << testCase.name;
}

TEST(StructureChunker, HardCutsCountUserPerceivedCharacters)
{
    // 12,000 characters without any boundary: 5000, 5000 and 2000.
    const QString plain = repeated(u"字"_qs, 12000);
    EXPECT_EQ(lengths(chunkTranscript(plain, 5000)), (QList<qsizetype> { 5000, 5000, 2000 }));

    // A character made of several code units is never split, and counts once.
    const QString family = u"👨‍👩‍👧"_qs;
    const QStringList chunks = chunkTranscript(repeated(family, 150), 100);
    EXPECT_EQ(lengths(chunks), (QList<qsizetype> { 100, 50 }));
    EXPECT_EQ(chunks.join(QString()), repeated(family, 150));
}

} // namespace
} // namespace velmora
