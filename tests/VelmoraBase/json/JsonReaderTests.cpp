/*
 * Checks JsonReader from three sides: typed reads that succeed, reads that must fail with an exact
 * kind and key path, and documents that parse() must refuse. Apart from the refusal test, each
 * test calls document() for a freshly parsed reader over the shared kDocument, so no state passes
 * from one test to another. Reads return a result that holds either a value or a JsonReadError;
 * failure() and present() reduce such a result to a plain optional that can be compared directly.
 * The last test follows a read error through its conversion to the general Error type and its
 * messages.
 */
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/json/JsonReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace velmora;

namespace {

using Kind = JsonReadError::Kind;

// Several numbers sit on the edge of a type: max is 2^63 - 1 and huge is one more, so huge fits no
// qint64; small is -2^31, the least 32-bit int; count is 2^53 + 1, the first whole number a double
// cannot hold. The title doubles as bad input, being neither a number, a UUID, Base64 nor a
// language name. Tests look keys up by name, so changing a value here shifts what several of them
// prove.
const QByteArray kDocument = R"({
  "id": "0f8fad5b-d9cb-469f-a165-70867728950e",
  "count": 9007199254740993,
  "max": 9223372036854775807,
  "huge": 9223372036854775808,
  "small": -2147483648,
  "whole": 3.0,
  "ratio": 0.25,
  "enabled": false,
  "title": "会议 \/ notes",
  "language": "zhTW",
  "payload": "aGVsbG8=",
  "owner": {"name": "Ada", "tags": ["x", "y"]},
  "items": [{"n": 1}, {"n": 2}],
  "mixed": ["a", null],
  "nothing": null,
  "futureKey": {"anything": [1, 2, 3]}
})";

JsonReader document()
{
    // A failed parse is recorded here, and the caller still gets a default-constructed reader. The
    // test then goes on to fail on its own reads instead of dereferencing a result that holds no
    // value.
    auto reader = JsonReader::parse(kDocument);
    EXPECT_TRUE(reader.has_value());
    return reader.value_or(JsonReader());
}

template <class T> std::optional<JsonReadError> failure(const JsonReadResult<T>& result)
{
    // A read that succeeds gives nullopt, so a table case that wrongly succeeds shows up as a
    // missing error. Calling error() on a result that holds a value would be undefined behaviour.
    if (result)
        return std::nullopt;
    // Returned by value, so the error outlives the temporary result that the callers pass in.
    return result.error();
}

// The read optional, failing the test when reading itself failed.
template <class T> std::optional<T> present(const JsonReadResult<std::optional<T>>& result)
{
    // Two layers are folded into one here: the outer result says whether reading worked, the inner
    // optional whether there was a value. Since value_or() turns a failed read into nullopt too,
    // only this expectation keeps a failure from passing as an absent value.
    EXPECT_TRUE(result.has_value());
    return result.value_or(std::nullopt);
}

} // namespace

TEST(JsonReader, ReadsTypedValuesNestedObjectsAndListsIgnoringUnknownKeys)
{
    const JsonReader reader = document();

    EXPECT_EQ(reader.required<QUuid>(u"id"), QUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
    // Beyond 2^53, where a double would read 9007199254740992.
    EXPECT_EQ(reader.required<qint64>(u"count"), qint64(9007199254740993));
    EXPECT_EQ(reader.required<qint64>(u"max"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(reader.required<int>(u"small"), std::numeric_limits<int>::min());
    // 3.0 is written with a fraction but has a whole value, so it is accepted as an int; 0.25
    // under "ratio" is refused as an integer further down.
    EXPECT_EQ(reader.required<int>(u"whole"), 3);
    EXPECT_EQ(reader.required<double>(u"ratio"), 0.25);
    // The same key read as a double is rounded: 9007199254740993 lies halfway between ...992 and
    // ...994, and the tie goes to the even neighbour, ...992.
    EXPECT_EQ(reader.required<double>(u"count"), 9007199254740992.0);
    EXPECT_EQ(reader.required<bool>(u"enabled"), false);
    // The document spells the slash as an escape, which JSON reads as a plain slash.
    EXPECT_EQ(reader.required<QString>(u"title"), QStringLiteral("会议 / notes"));
    // Reading a QByteArray decodes Base64, so "aGVsbG8=" comes back as the five bytes of "hello".
    EXPECT_EQ(reader.required<QByteArray>(u"payload"), QByteArray("hello"));
    EXPECT_EQ(reader.requiredEnum(u"language", appLanguageFromString), AppLanguage::zhTW);

    const auto owner = reader.required<JsonReader>(u"owner");
    // Asserted, not just expected, because the next reads dereference the nested reader; the same
    // holds for the list and its size below.
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->required<QString>(u"name"), QStringLiteral("Ada"));
    EXPECT_EQ(
        owner->required<QStringList>(u"tags"), (QStringList { QStringLiteral("x"), QStringLiteral("y") }));

    const auto items = reader.required<QList<JsonReader>>(u"items");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2);
    EXPECT_EQ((*items)[1].required<int>(u"n"), 2);
}

TEST(JsonReader, OptionalsAreAbsentWhenMissingOrNullButStillTypeChecked)
{
    const JsonReader reader = document();

    EXPECT_EQ(present(reader.optional<QString>(u"absent")), std::nullopt);
    EXPECT_EQ(present(reader.optional<QString>(u"nothing")), std::nullopt);
    EXPECT_EQ(present(reader.optional<double>(u"ratio")), 0.25);
    EXPECT_EQ(present(reader.optionalEnum(u"absent", appLanguageFromString)), std::nullopt);
    EXPECT_EQ(present(reader.optionalEnum(u"language", appLanguageFromString)), AppLanguage::zhTW);
    // contains() treats a null like a missing key, in step with optional(). A value of false still
    // counts as present.
    EXPECT_FALSE(reader.contains(u"nothing"));
    EXPECT_TRUE(reader.contains(u"enabled"));

    // Being optional excuses absence only. "count" is there but holds a number, so the read fails
    // and the detail names the type that was wanted.
    const auto mistyped = reader.optional<QString>(u"count");
    ASSERT_FALSE(mistyped);
    EXPECT_EQ(mistyped.error(),
        (JsonReadError { Kind::wrongType, QStringLiteral("count"), QStringLiteral("string") }));
    // The title is a string, so its type fits; it is the converter that does not know the text,
    // hence unknownValue and not wrongType.
    const auto unknown = reader.optionalEnum(u"title", appLanguageFromString);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, Kind::unknownValue);
}

TEST(JsonReader, FailuresNameTheKindAndKeyPath)
{
    // The reads return different types, so each case wraps its read in a lambda and failure()
    // brings them to one signature. Paths join keys with dots and give list positions as
    // zero-based indexes in brackets.
    struct Case {
        const char* name;
        std::function<std::optional<JsonReadError>(const JsonReader&)> read;
        Kind kind;
        const char* path;
    };
    const Case cases[] = {
        { "missing key", [](const JsonReader& r) { return failure(r.required<QString>(u"absent")); },
            Kind::missingValue, "absent" },
        { "null required value", [](const JsonReader& r) { return failure(r.required<QString>(u"nothing")); },
            Kind::missingValue, "nothing" },
        { "string for integer", [](const JsonReader& r) { return failure(r.required<qint64>(u"title")); },
            Kind::wrongType, "title" },
        { "number for string", [](const JsonReader& r) { return failure(r.required<QString>(u"count")); },
            Kind::wrongType, "count" },
        { "number for boolean", [](const JsonReader& r) { return failure(r.required<bool>(u"small")); },
            Kind::wrongType, "small" },
        { "fraction for integer", [](const JsonReader& r) { return failure(r.required<qint64>(u"ratio")); },
            Kind::wrongType, "ratio" },
        { "beyond 64 bits", [](const JsonReader& r) { return failure(r.required<qint64>(u"huge")); },
            Kind::wrongType, "huge" },
        { "beyond 32 bits", [](const JsonReader& r) { return failure(r.required<int>(u"count")); },
            Kind::wrongType, "count" },
        { "malformed UUID", [](const JsonReader& r) { return failure(r.required<QUuid>(u"title")); },
            Kind::wrongType, "title" },
        { "malformed Base64", [](const JsonReader& r) { return failure(r.required<QByteArray>(u"title")); },
            Kind::wrongType, "title" },
        { "object for list", [](const JsonReader& r) { return failure(r.required<QStringList>(u"owner")); },
            Kind::wrongType, "owner" },
        { "array for object", [](const JsonReader& r) { return failure(r.required<JsonReader>(u"items")); },
            Kind::wrongType, "items" },
        { "unknown enumeration value",
            [](const JsonReader& r) { return failure(r.requiredEnum(u"title", appLanguageFromString)); },
            Kind::unknownValue, "title" },
        { "null list element", [](const JsonReader& r) { return failure(r.required<QStringList>(u"mixed")); },
            Kind::wrongType, "mixed[1]" },
        { "nested key",
            [](const JsonReader& r) {
                // The outer read has to succeed, as the arrow dereferences its result. The nested
                // reader remembers where it came from, which is why the path is "owner.name" and
                // not just "name".
                return failure(r.required<JsonReader>(u"owner")->required<qint64>(u"name"));
            },
            Kind::wrongType, "owner.name" },
        { "element in nested list",
            [](const JsonReader& r) {
                // Both tags are strings; the path names the first one that fails, index 0.
                return failure(r.required<JsonReader>(u"owner")->required<QList<qint64>>(u"tags"));
            },
            Kind::wrongType, "owner.tags[0]" },
        { "key inside list element",
            [](const JsonReader& r) {
                // at(1) is the second item, {"n": 2}, which has no "m", so this is a missing value
                // inside a list element.
                return failure(r.required<QList<JsonReader>>(u"items")->at(1).required<int>(u"m"));
            },
            Kind::missingValue, "items[1].m" },
    };
    const JsonReader reader = document();
    for (const Case& c : cases) {
        const std::optional<JsonReadError> error = c.read(reader);
        // Stops before the dereferences below if a read wrongly succeeded; the name tells which
        // case it was.
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->kind, c.kind) << c.name;
        EXPECT_EQ(error->path, QString::fromUtf8(c.path)) << c.name;
    }
}

TEST(JsonReader, ParseRefusesInvalidJsonAndNonObjectDocuments)
{
    // Covers empty input, an unclosed object, a trailing comma, valid JSON whose top level is an
    // array, a string or null, and text after the closing brace. The reader needs an object at the
    // top, so valid JSON alone is not enough.
    const char* inputs[] = { "", "{", R"({"a":1,})", "[1]", R"("text")", "null", "{\"a\":1} trailing" };
    for (const char* input : inputs) {
        const auto reader = JsonReader::parse(QByteArray(input));
        ASSERT_FALSE(reader.has_value()) << input;
        EXPECT_EQ(reader.error().kind, Kind::invalidDocument) << input;
        // Only the presence of a detail is required, so the parser's wording may change without
        // breaking this.
        EXPECT_FALSE(reader.error().detail.isEmpty()) << input;
    }
}

TEST(JsonReader, ErrorsConvertToGeneralErrorsNamingThePathInEveryLanguage)
{
    const JsonReader reader = document();
    // Declaring the variable as Error is what triggers the conversion from JsonReadError that this
    // test is about.
    const Error error = reader.required<JsonReader>(u"owner")->required<QString>(u"missing").error();
    EXPECT_EQ(error.domain(), QStringLiteral("Velmora.JsonReadError"));
    EXPECT_EQ(error.code(), static_cast<int>(Kind::missingValue));
    // The general error still carries the original one, which as() gives back by type; the pointer
    // is checked before its path is read.
    ASSERT_NE(error.as<JsonReadError>(), nullptr);
    EXPECT_EQ(error.as<JsonReadError>()->path, QStringLiteral("owner.missing"));
    for (AppLanguage language : kAllAppLanguages)
        EXPECT_TRUE(error.message(language).contains(QStringLiteral("owner.missing")))
            << qPrintable(toString(language));
}
