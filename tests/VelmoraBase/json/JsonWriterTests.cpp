/*
 * Pins down the exact bytes JsonWriter produces for layouts, key orders, escapes and numbers, and
 * the path it reports when a number cannot be written. Most checks pass a JsonValue through
 * written() or compact(), which record a failed write and hand back bytes to compare. Further
 * tests send output through Qt's JSON parser and back, and check that JsonValue keeps integers and
 * doubles apart and that JsonObject keeps its insertion order.
 */
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

namespace {

using Layout = JsonWriter::Layout;
using KeyOrder = JsonWriter::KeyOrder;

QByteArray written(const JsonValue& value, const JsonWriter::Options& options)
{
    // A refused write fails the test here and yields empty bytes, so the comparison in the caller
    // fails as well instead of reading an absent value.
    const auto bytes = JsonWriter::write(value, options);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(QByteArray());
}

QByteArray compact(const JsonValue& value)
{
    // Empty options mean the defaults, which the tests below show to be no added whitespace, keys
    // in declaration order and slashes left alone.
    return written(value, {});
}

// Keys chosen so that each ordering gives a different result: upper before
// lower case, Latin-1 after ASCII, and U+FF01 before U+1F600 by code point
// although its UTF-16 unit sorts after the surrogate pair of U+1F600.
JsonObject orderingFixture()
{
    // The nested object declares "y" before "x", so the output also shows whether sorting reaches
    // below the top level. The array has to keep its order in each mode.
    return JsonObject {
        { "zeta", "a/b" },
        { "alpha", JsonArray { 1, 2.5, true, nullptr } },
        { "Émile", JsonObject { { "y", std::numeric_limits<qint64>::min() }, { "x", "é\n" } } },
        { "😀", 1 },
        { "！", 2 },
        { "B", nullptr },
    };
}

} // namespace

TEST(JsonWriter, WritesExactBytesForEachKeyOrderAndSlashMode)
{
    struct Case {
        const char* name;
        JsonWriter::Options options;
        const char* expected;
    };
    // The designated initialisers must follow the order in which Options declares its members:
    // layout, keyOrder, escapeSlashes. Sorting swaps "y" and "x" inside the nested object too, and
    // escaping changes only the slash in "a/b".
    const Case cases[] = {
        { "declaration order", {},
            R"({"zeta":"a/b","alpha":[1,2.5,true,null],"Émile":{"y":-9223372036854775808,"x":"é\n"},"😀":1,"！":2,"B":null})" },
        { "sorted by code point", { .keyOrder = KeyOrder::sorted },
            R"({"B":null,"alpha":[1,2.5,true,null],"zeta":"a/b","Émile":{"x":"é\n","y":-9223372036854775808},"！":2,"😀":1})" },
        { "sorted with escaped slashes", { .keyOrder = KeyOrder::sorted, .escapeSlashes = true },
            R"({"B":null,"alpha":[1,2.5,true,null],"zeta":"a\/b","Émile":{"x":"é\n","y":-9223372036854775808},"！":2,"😀":1})" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(orderingFixture(), c.options), QByteArray(c.expected)) << c.name;
}

TEST(JsonWriter, PrettyLayoutIndentsTwoSpacesWithSpacedColonsAndBlankLineInEmptyContainers)
{
    // Declared as b, a, e and expected as a, b, e, so sorting and indenting are seen working
    // together.
    const JsonObject value {
        { "b", JsonArray { 1, JsonObject { { "c", "d" } } } },
        { "a", JsonObject {} },
        { "e", JsonArray {} },
    };
    // An empty container still opens and closes on separate lines with a blank one between, and
    // nothing follows the last brace, not even a newline.
    const QByteArray expected = "{\n"
                                "  \"a\" : {\n"
                                "\n"
                                "  },\n"
                                "  \"b\" : [\n"
                                "    1,\n"
                                "    {\n"
                                "      \"c\" : \"d\"\n"
                                "    }\n"
                                "  ],\n"
                                "  \"e\" : [\n"
                                "\n"
                                "  ]\n"
                                "}";
    EXPECT_EQ(written(value, { .layout = Layout::pretty, .keyOrder = KeyOrder::sorted }), expected);
    EXPECT_EQ(written(JsonArray {}, { .layout = Layout::pretty }), QByteArray("[\n\n]"));
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlCharacters)
{
    // The NUL is a real character of this text and must come out as an escape instead of ending
    // the string. 0x1F and 0x1B have hex letters in them, which shows that the digits are lower
    // case.
    QString controls;
    controls += QChar(0x00);
    controls += QChar(0x1F);
    controls += QChar(0x1B);
    // A high surrogate followed by "x" has no second half and so no UTF-8 form. The writer puts
    // U+FFFD, the bytes EF BF BD, in its place and keeps the "x". In the expected literal that "x"
    // also ends the hex escape before it; a letter from a to f there would be read as part of the
    // escape.
    QString loneSurrogate;
    loneSurrogate += QChar(0xD800);
    loneSurrogate += QLatin1Char('x');

    struct Case {
        const char* name;
        QString text;
        QByteArray expected;
    };
    const Case cases[] = {
        { "quote and backslash", QStringLiteral("a\"b\\c"), R"("a\"b\\c")" },
        { "short control escapes", QStringLiteral("\b\f\n\r\t"), R"("\b\f\n\r\t")" },
        { "other controls as lower-case hex", controls, R"("\u0000\u001f\u001b")" },
        { "DEL and line separator raw", QStringLiteral("\u007f\u2028"), "\"\x7f\xe2\x80\xa8\"" },
        { "non-ASCII raw as UTF-8", QStringLiteral("中文é😀"), "\"中文é😀\"" },
        { "lone surrogate becomes U+FFFD", loneSurrogate, "\"\xef\xbf\xbdx\"" },
        { "slash kept by default", QStringLiteral("a/b"), R"("a/b")" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(compact(c.text), c.expected) << c.name;
    EXPECT_EQ(compact(JsonObject { { "k/\n", 1 } }), QByteArray(R"({"k/\n":1})"))
        << "keys are escaped like values";
}

TEST(JsonWriter, WritesIntegersExactlyAndDoublesInShortestRoundTripForm)
{
    struct Case {
        JsonValue value;
        const char* expected;
    };
    // Integers are written digit for digit, while doubles switch between plain and exponent form:
    // 2^53 - 1 stays plain and 2^53 gets an exponent, 1e-4 stays plain and 1e-5 does not. The last
    // two are the smallest and the largest positive double. A whole double such as 2.0 is written
    // without a decimal point.
    const Case cases[] = {
        { std::numeric_limits<qint64>::max(), "9223372036854775807" },
        { std::numeric_limits<qint64>::min(), "-9223372036854775808" },
        { 2.0, "2" },
        { -2.5, "-2.5" },
        { 0.1, "0.1" },
        { -0.0, "-0" },
        { 1.0 / 3.0, "0.3333333333333333" },
        { 123456.789, "123456.789" },
        { 9007199254740991.0, "9007199254740991" },
        { 9007199254740992.0, "9.007199254740992e+15" },
        { 1e16, "1e+16" },
        { 1e-4, "0.0001" },
        { 1e-5, "1e-05" },
        { 5e-324, "5e-324" },
        { 1.7976931348623157e308, "1.7976931348623157e+308" },
    };
    for (const Case& c : cases) {
        const QByteArray bytes = compact(c.value);
        EXPECT_EQ(bytes, QByteArray(c.expected));
        // The read-back check is for doubles only. It cannot see a lost sign on zero, since -0.0
        // equals 0.0, so the text comparison above is what guards "-0".
        if (const double* number = c.value.asDouble()) {
            bool ok = false;
            EXPECT_EQ(bytes.toDouble(&ok), *number) << c.expected << " must read back to the same double";
            EXPECT_TRUE(ok);
        }
    }
}

TEST(JsonWriter, RefusesNonFiniteNumbersNamingWhereTheyAre)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        JsonValue value;
        QString path;
    };
    // The path is empty when the root itself is the bad number. Otherwise it leads from the root:
    // index 1 of the array under "a" is "a[1]", and a root array starts with its index, as in
    // "[0].score".
    const Case cases[] = {
        { inf, QString() },
        { JsonObject { { "a", JsonArray { 1, nan } } }, QStringLiteral("a[1]") },
        { JsonArray { JsonObject { { "ok", 1 }, { "score", -inf } } }, QStringLiteral("[0].score") },
    };
    for (const Case& c : cases) {
        const auto result = JsonWriter::write(c.value, {});
        ASSERT_FALSE(result.has_value()) << qPrintable(c.path);
        EXPECT_EQ(result.error().kind, JsonWriteError::Kind::nonFiniteNumber);
        EXPECT_EQ(result.error().path, c.path);
    }

    // Converting to the general Error must keep the path, because the message in each language has
    // to name it.
    const Error error = JsonWriter::write(JsonObject { { "score", nan } }, {}).error();
    EXPECT_EQ(error.domain(), QStringLiteral("Velmora.JsonWriteError"));
    for (AppLanguage language : kAllAppLanguages)
        EXPECT_TRUE(error.message(language).contains(QStringLiteral("score")));
}

TEST(JsonWriter, OutputReadsBackThroughQtToTheSameValue)
{
    QString tricky = QStringLiteral("/\"\\\b\f\n\r\t 中 😀 ");
    // U+0001 has no short escape, so it takes the hex form on the way out and must be decoded
    // again by Qt.
    tricky += QChar(0x01);
    const JsonObject value {
        { "text", tricky },
        { "max", std::numeric_limits<qint64>::max() },
        { "beyondDouble", qint64(9007199254740993) },
        { "third", 1.0 / 3.0 },
        { "tiny", 5e-324 },
        { "nested", JsonObject { { "list", JsonArray { false, nullptr, JsonArray {}, JsonObject {} } } } },
    };
    for (const bool escapeSlashes : { false, true }) {
        // Sorted on both sides because QJsonObject does not keep insertion order; with declaration
        // order the second write could list the keys differently although the values are equal.
        const JsonWriter::Options options { .keyOrder = KeyOrder::sorted, .escapeSlashes = escapeSlashes };
        const QByteArray bytes = written(value, options);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << bytes.constData();
        // Equality is judged by writing the parsed value again, so a number that lost precision on
        // the way through Qt shows up as different bytes.
        EXPECT_EQ(written(JsonValue::fromQJsonValue(document.object()), options), bytes);
    }
}

TEST(JsonValue, QtConversionKeepsIntegersApartFromDoubles)
{
    const QJsonDocument document
        = QJsonDocument::fromJson(R"({"big":9007199254740993,"one":1,"half":0.5,"huge":1e300,"zero":0})");
    const JsonValue value = JsonValue::fromQJsonValue(document.object());
    // The dereference relies on the literal above having an object at its root.
    const JsonObject& object = *value.asObject();
    ASSERT_NE(object.find(u"big"), nullptr);
    EXPECT_EQ(*object.find(u"big"), JsonValue(qint64(9007199254740993)));
    EXPECT_EQ(*object.find(u"one"), JsonValue(1));
    EXPECT_EQ(*object.find(u"zero"), JsonValue(0));
    EXPECT_EQ(*object.find(u"half"), JsonValue(0.5));
    // 1e300 is a whole number but far beyond 64 bits, so it stays a double.
    EXPECT_EQ(*object.find(u"huge"), JsonValue(1e300));
    // Equality looks at the kind of number as well as its size; an integer 1 and a double 1.0
    // differ.
    EXPECT_NE(JsonValue(1), JsonValue(1.0));

    // On the way back the integer must not pass through a double, which would turn ...993 into
    // ...992.
    EXPECT_EQ(value.toQJsonValue().toObject().value(QStringLiteral("big")).toInteger(), 9007199254740993);
}

TEST(JsonObject, InsertingAnExistingKeyReplacesTheValueInPlace)
{
    JsonObject object { { "a", 1 }, { "b", 2 }, { "c", 3 } };
    // "a" takes its new value without losing first place, and "d" goes to the end. With "b"
    // removed, the order left is a, c, d. The second remove() finds nothing and says so by
    // returning false.
    object.insert(QStringLiteral("a"), "again");
    object.insert(QStringLiteral("d"), 4);
    EXPECT_TRUE(object.remove(u"b"));
    EXPECT_FALSE(object.remove(u"b"));
    EXPECT_EQ(compact(object), QByteArray(R"({"a":"again","c":3,"d":4})"));
}
