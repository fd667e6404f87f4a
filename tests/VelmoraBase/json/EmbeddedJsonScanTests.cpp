// The scan for JSON inside a text agrees with QJsonDocument on where a
// complete object or array begins and ends, quirks included, and looks at
// each character a bounded number of times whatever the shape.

#include "VelmoraBase/json/EmbeddedJsonScan.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// What decoding from `start` gives: the end of the shortest candidate up to
// a closing bracket that QJsonDocument reads.
std::optional<qsizetype> decodedEnd(const QString& text, qsizetype start)
{
    // end is exclusive, and a parse is tried only after a closing bracket, as nothing else can
    // complete an object or array. From 0 in "[1] ]" the first try is "[1]", which gives 3. Each
    // candidate is copied and parsed from scratch, so this suits short texts but not the long
    // shapes of the last test.
    for (qsizetype end = start + 1; end <= text.size(); ++end) {
        if (text[end - 1] != u'}' && text[end - 1] != u']')
            continue;
        QJsonParseError error;
        // The decoder is given UTF-8, where a lone surrogate has already been replaced, while the
        // scan sees the raw UTF-16. The scan has to allow for that to agree.
        QJsonDocument::fromJson(text.mid(start, end - start).toUtf8(), &error);
        if (error.error == QJsonParseError::NoError)
            return end;
    }
    return std::nullopt;
}

void expectAgreement(const QString& text)
{
    // One scan answers for every start, so a call must not spoil the answers of later ones.
    EmbeddedJsonScan scan(text);
    for (qsizetype start = 0; start < text.size(); ++start) {
        // A value begins only at an opening bracket; from any other character the scan must return
        // nothing.
        const std::optional<qsizetype> expected
            = text[start] == u'{' || text[start] == u'[' ? decodedEnd(text, start) : std::nullopt;
        EXPECT_EQ(scan.valueEnd(start), expected) << text.toStdString() << " from " << start;
    }
}

TEST(EmbeddedJsonScan, findsWhatTheDecoderReadsQuirksIncluded)
{
    // Several fragments share one text, so broken ones stand next to good ones, and a bracket
    // within a string also serves as a start.
    const char* const texts[] = {
        R"({"a":1.} {"a":.5} {"a":-.5e3} {"a":1e} {"a":-} {"a":01} {"a":1e999} {"a":1e-999})",
        R"({"a":"\x"} {"a":"\u12"} {"a":"\u00Ef"} {"a":"\uZZZZ"} {"a":"\"}"})",
        R"({"a":1,} [1,] [,] [ ] { } {,} {"a" : [ 1 , 2 ] } {"a"} {"a":} {:1})",
        R"({"a":true} {"a":tru} {"a":nul} {"a":True} {"a":nulll} [null,false])",
        "{\"a\":1\f} {\"a\":\"\t\x01\"} [\n\r\t1]",
        R"(x {"items": [{"a": 1}, {"b": {"c": [2, {"d": 3}]}}, {"e": ) end)",
        R"([[{"a":1}], 1] [{"a":[{}]}] {"k":{"k":{"k":1}x}x} "{"a":"{"})",
    };
    for (const char* text : texts)
        expectAgreement(QString::fromUtf8(text));
    // A non-ASCII character may not follow a backslash; a lone surrogate
    // reaches it as "?".
    expectAgreement(QStringLiteral("{\"a\":\"\\é\"} {\"a\":\"é\"} {é:1} {\"a\":\"") + QChar(0xD800)
        + QStringLiteral("\"} {\"a\":\"\\") + QChar(0xD800) + QStringLiteral("\"} {\"a\":\"\\")
        + QChar(0xDC00) + QStringLiteral("\"} {\"a\":\"\\😀\"}"));
    // The null characters are added as QChar because a plain C string, as used in the list above,
    // would end at the first one.
    expectAgreement(QStringLiteral("{\"a\":\"x") + QChar(u'\0') + QStringLiteral("\"} {\"a\":1")
        + QChar(u'\0') + QStringLiteral("}"));
}

// Valid JSON of random shape, with a few characters changed and prose
// around it: every start agrees with the decoder.
TEST(EmbeddedJsonScan, agreesWithTheDecoderOnMutatedJson)
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(160);
    // Three of the atoms hold a backslash or bracket inside a string, where a bracket must not
    // count as structure.
    const QString atoms[]
        = { QStringLiteral("1"), QStringLiteral("-0.5"), QStringLiteral("\"s\\x\""), QStringLiteral("true"),
              QStringLiteral("null"), QStringLiteral("\"\\u00e9{\""), QStringLiteral("\"}]\"") };
    const QString noise = QStringLiteral("{}[]\",:\\ 0-.eu\u00e9");
    // A std::function lets the lambda call itself through the captured reference, which an auto
    // variable could not do in its own initialiser.
    std::function<QString(int)> value = [&](int depth) -> QString {
        // Kinds 0 to 4 are atoms, 5 and 6 arrays, 7 and 8 objects. Past depth 3 only atoms remain,
        // so the recursion ends with at most four brackets open.
        const int kind = int(random.bounded(depth > 3 ? 5 : 9));
        if (kind < 5)
            return atoms[random.bounded(int(std::size(atoms)))];
        const bool object = kind >= 7;
        QString text = object ? QStringLiteral("{") : QStringLiteral("[");
        const int members = int(random.bounded(3));
        for (int i = 0; i < members; ++i) {
            if (i > 0)
                text += random.bounded(2) ? QStringLiteral(",") : QStringLiteral(" , ");
            if (object)
                text += QStringLiteral("\"k%1\"").arg(i) + (random.bounded(2) ? u":"_qs : u" : "_qs);
            text += value(depth + 1);
        }
        return text + (object ? u'}' : u']');
    };
    for (int round = 0; round < 3000; ++round) {
        QString text = value(0);
        // Makes up to two changes. A removal can empty a one-character text, and the check stops
        // the loop then, as there would be no position left to draw.
        for (int change = int(random.bounded(3)); change > 0 && !text.isEmpty(); --change) {
            const int at = int(random.bounded(int(text.size())));
            const QChar c = noise[random.bounded(int(noise.size()))];
            switch (random.bounded(3)) {
            case 0:
                text.remove(at, 1);
                break;
            case 1:
                // at is below the size, so a character is inserted before an existing one and
                // never after the last.
                text.insert(at, c);
                break;
            default:
                text[at] = c;
            }
        }
        // Half of the rounds put two copies behind an opening brace with no partner of its own, so
        // values must also be found inside something that may never close.
        if (random.bounded(2))
            text = QStringLiteral("x {") + text + u' ' + text;
        expectAgreement(text);
    }
}

TEST(EmbeddedJsonScan, takesTheDecodersNestingLimit)
{
    const auto nested
        = [](int levels) { return QString(levels, u'[') + QStringLiteral("{}") + QString(levels, u']'); };
    // The object in the middle is a level too: 1023 brackets make 1024 levels, the most that is
    // accepted, and 1024 brackets make one too many.
    const QString deepest = nested(1023);
    EmbeddedJsonScan within(deepest);
    EXPECT_EQ(within.valueEnd(0), deepest.size());
    const QString deep = nested(1024);
    EmbeddedJsonScan beyond(deep);
    EXPECT_EQ(beyond.valueEnd(0), std::nullopt);
    // Depth counts from the start asked for. One bracket further in, 1023 remain, and the value
    // ends just before the outermost closing bracket.
    EXPECT_EQ(beyond.valueEnd(1), deep.size() - 1);
}

TEST(EmbeddedJsonScan, tellsArraysOfObjectsOnly)
{
    const QString text = QStringLiteral(R"([[{"a":1}], 1] [] [{}, {"b":[2]}] [{} 1])");
    EmbeddedJsonScan scan(text);
    // The outer array also holds an array and a number, so it fails, while the array at 1 holds a
    // single object.
    EXPECT_FALSE(scan.holdsOnlyObjects(0));
    EXPECT_TRUE(scan.holdsOnlyObjects(1));
    // An empty array passes, as it has no element that breaks the rule.
    EXPECT_TRUE(scan.holdsOnlyObjects(text.indexOf(u"[]")));
    EXPECT_TRUE(scan.holdsOnlyObjects(text.indexOf(u"[{}, ")));
    EXPECT_FALSE(scan.holdsOnlyObjects(text.indexOf(u"[2]")));
    // The comma is missing, so this is no complete array, although it begins with an object.
    EXPECT_FALSE(scan.holdsOnlyObjects(text.indexOf(u"[{} 1")));
    // An object is not an array, whatever it holds.
    EXPECT_FALSE(scan.holdsOnlyObjects(text.indexOf(u"{\"a\"")));
}

TEST(EmbeddedJsonScan, looksAtEachCharacterABoundedNumberOfTimes)
{
    // The repeat counts below divide n by the length of the repeated piece, such as 5 for {"k":,
    // so each shape has tens of thousands of characters.
    const qsizetype n = 40000;
    struct Shape {
        const char* name;
        QString text;
    };
    const Shape shapes[] = {
        { "open braces", QString(n, u'{') },
        { "open brackets", QString(n, u'[') },
        { "groups that close but fail at every level",
            QStringLiteral("{\"k\":").repeated(n / 5) + QStringLiteral("{}")
                + QStringLiteral("x}").repeated(n / 5) },
        { "arrays that close but fail at every level",
            QString(n / 2, u'[') + QStringLiteral("1 2") + QString(n / 2, u']') },
        { "valid nesting deeper than the decoder takes",
            QStringLiteral("{\"k\":").repeated(n / 5) + u'1' + QString(n / 5, u'}') },
        { "braces inside strings",
            QStringLiteral("{\"") + QString(n, u'{') + QStringLiteral("\\\"{\"").repeated(n / 4) },
        { "strings seen from both sides", QStringLiteral("{\"a\":\"{\",").repeated(n / 9) },
        { "many small objects in a broken one",
            QStringLiteral("{\"items\":[") + QStringLiteral("{\"a\":1},").repeated(n / 8) + u'x' },
    };
    for (const Shape& shape : shapes) {
        EmbeddedJsonScan scan(shape.text);
        for (qsizetype start = 0; start < shape.text.size(); ++start)
            (void)scan.valueEnd(start);
        // Counting characters instead of time keeps the result the same on slow machines. For the
        // 40000 open braces the limit is 120003, while reading to the end anew from each start
        // would take about 800 million.
        EXPECT_LE(scan.scannedCharacters(), 3 * shape.text.size() + 3) << shape.name;
    }
}

} // namespace
} // namespace velmora
