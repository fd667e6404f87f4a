// The readers of model answers: whole, fenced, prose-wrapped, cut and
// line-by-line answers, the strict personal reader, the field readers, and
// hostile answers read in time linear in their length.

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"

#include "VelmoraBase/core/Error.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace PMA = PostMeetingAnalysis;

// Compact output drops the blanks of the input, and QJsonObject keeps its keys sorted, so
// expectations depend neither on spacing nor on key order: {"a": 1} is compared as {"a":1}.
// Expected strings must therefore be written without blanks and with sorted keys.
QStringList compact(const QList<QJsonObject>& records)
{
    QStringList texts;
    for (const QJsonObject& record : records)
        texts.append(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    return texts;
}

// One answer and the records expected from it, in compact form and in the order the reader returns
// them; name goes into the failure message.
struct ReaderCase {
    const char* name;
    QString answer;
    QStringList records;
};

// The table covers the ways jsonObjects arrives at records: an answer that decodes whole, objects
// salvaged from prose or a cut answer, and JSON lines inside a fence. A change to one way can
// alter another's result, since one call chooses between them.
TEST(PostMeetingAnswerReaders, theRecordReaderTakesWholeSalvagedAndLineAnswers)
{
    const QString fence = QStringLiteral("```");
    // An empty items or candidates array gives one noValidContent record, whereas an empty
    // operations array gives nothing and hides the objects in notes. When items is a string, notes
    // is used instead. In the cut answer, {"a":1} and {"b":{"c":2}} are complete and kept; {"c":2}
    // is not listed again because the group around it already parsed, and the open {"d": is
    // dropped.
    const ReaderCase cases[] = {
        { "blanks", QStringLiteral(" \n\t \r\n"), {} },
        { "an array of numbers is read whole and gives nothing", QStringLiteral("[1, 2, 3]"), {} },
        { "empty items", QStringLiteral(R"({"items": []})"),
            { QStringLiteral(R"({"noValidContent":true})") } },
        { "empty candidates", QStringLiteral(R"({"candidates": []})"),
            { QStringLiteral(R"({"noValidContent":true})") } },
        { "empty operations", QStringLiteral(R"({"operations": [], "notes": [{"a":1}]})"), {} },
        { "items a string, notes an array", QStringLiteral(R"({"items": "none", "notes": [{"n": 1}, 2]})"),
            { QStringLiteral(R"({"n":1})") } },
        { "items of mixed elements", QStringLiteral(R"({"items": [3, "x", {"a": 1}]})"),
            { QStringLiteral(R"({"a":1})") } },
        { "an object without container", QStringLiteral(R"({"title": "t"})"),
            { QStringLiteral(R"({"title":"t"})") } },
        { "a top-level array", QStringLiteral(R"([{"a": 1}, "s", {"b": 2}])"),
            { QStringLiteral(R"({"a":1})"), QStringLiteral(R"({"b":2})") } },
        { "prose with two objects and a brace inside a string",
            QStringLiteral(R"(Here you go: {"t": "a } b"} and also {"u": 2}. Done.)"),
            { QStringLiteral(R"({"t":"a } b"})"), QStringLiteral(R"({"u":2})") } },
        { "an escaped quote keeps the string open", QStringLiteral(R"(x {"t": "say \"}\" now"} y)"),
            { QStringLiteral(R"({"t":"say \"}\" now"})") } },
        { "a cut tail keeps its complete inner objects",
            QStringLiteral(R"({"items": [{"a": 1}, {"b": {"c": 2}}, {"d": )"),
            { QStringLiteral(R"({"a":1})"), QStringLiteral(R"({"b":{"c":2}})") } },
        { "a group that parses is not read again inside", QStringLiteral(R"(note {"items": [{"a": 1}]} end)"),
            { QStringLiteral(R"({"a":1})") } },
        { "fenced JSON lines", fence + QStringLiteral("json\n{\"a\": 1}\n\n[{\"b\": 2}]\nnot json\n") + fence,
            { QStringLiteral(R"({"a":1})"), QStringLiteral(R"({"b":2})") } },
        { "an unclosed group keeps its complete inner object", QStringLiteral("{\"broken\": \n{\"a\": 1}"),
            { QStringLiteral(R"({"a":1})") } },
        { "nothing readable", QStringLiteral("no JSON here } {"), {} },
    };
    // The lists are compared whole, so a missing, repeated or reordered record fails the case.
    // EXPECT_EQ lets the remaining cases run after a failure.
    for (const ReaderCase& c : cases)
        EXPECT_EQ(compact(PMA::jsonObjects(c.answer)), c.records) << c.name;
}

// jsonLineObjects takes a line only when the whole line is JSON. The prose case contains a
// complete object and still gives nothing, unlike jsonObjects, which would pick the object out of
// the surrounding text.
TEST(PostMeetingAnswerReaders, theLineReaderSkipsBlankFenceAndUnreadableLines)
{
    // Blanks around the object are allowed, non-object elements of an array are dropped, and an
    // empty items array gives the same noValidContent record as in the record reader.
    const ReaderCase cases[] = {
        { "blank", QStringLiteral("  \t "), {} },
        { "fence", QStringLiteral(" ```json"), {} },
        { "object", QStringLiteral(" {\"a\": 1} "), { QStringLiteral(R"({"a":1})") } },
        { "array", QStringLiteral(R"([{"a": 1}, 2])"), { QStringLiteral(R"({"a":1})") } },
        { "empty items", QStringLiteral(R"({"items": []})"),
            { QStringLiteral(R"({"noValidContent":true})") } },
        { "prose", QStringLiteral("a line {\"a\": 1}"), {} },
    };
    for (const ReaderCase& c : cases)
        EXPECT_EQ(compact(PMA::jsonLineObjects(c.answer)), c.records) << c.name;
}

// Each shape at about 96 KB: what it gives, and the characters the scan
// checks and the decoder reads stay within a small multiple of its length
// (decoding every group again from each "{" inside it was quadratic).
TEST(PostMeetingAnswerReaders, hostileAnswersAreReadInLinearTimeAndGiveNothingOrTheirObjects)
{
    // 96 * 1024 is 98304, so n / 8 gives 12288 repeats and n / 5 gives 19660, rounded down. These
    // are far more levels than Qt's JSON decoder accepts.
    const qsizetype n = 96 * 1024;
    // Written in compact form so that the same text serves as input and as expected record.
    const QString a1 = QStringLiteral(R"({"a":1})");
    struct HostileCase {
        const char* name;
        QString answer;
        QStringList records;
    };
    // Qt's decoder stops at 1024 nested levels. In the deep case the outer levels fail, and the
    // first group that fits is a1 inside 1023 wrappers, which is 1024 levels; it comes back as one
    // record and its inner levels are not listed. In the invalid UTF-8 case fromUtf8 has already
    // put U+FFFD in place of the bad bytes, so the reader sees ordinary characters and keeps all
    // three objects.
    const HostileCase cases[] = {
        { "open braces", QString(n, u'{'), {} },
        { "open braces ahead of an object", QString(n, u'{') + QStringLiteral(R"({"a": 1})"), { a1 } },
        { "groups that close but fail at every level around one that parses",
            QStringLiteral("{\"k\":").repeated(n / 8) + a1 + QStringLiteral(" x}").repeated(n / 8), { a1 } },
        { "many objects inside a group that fails",
            QStringLiteral("{\"items\":[") + QStringLiteral("{\"a\":1},").repeated(n / 8)
                + QStringLiteral("oops]}"),
            QStringList(n / 8, a1) },
        { "valid nesting deeper than the decoder takes, its inner levels read once",
            QStringLiteral("{\"k\":").repeated(n / 5) + a1 + QString(n / 5, u'}'),
            { QStringLiteral("{\"k\":").repeated(1023) + a1 + QString(1023, u'}') } },
        { "braces inside an open string and a string reopened after every group",
            QStringLiteral("{\"") + QString(n / 2, u'{') + QStringLiteral("\\\"{\"").repeated(n / 8), {} },
        { "a NUL byte between objects",
            QStringLiteral("{\"a\": 1}") + QChar(u'\0') + QStringLiteral("{\"b\": 1}"),
            { a1, QStringLiteral(R"({"b":1})") } },
        { "invalid UTF-8",
            QString::fromUtf8(QByteArray("{\"a\": \"\xff\xfe\"} {\"b\": \"\xc3\"}\n{\"c\": 1}")),
            { QStringLiteral("{\"a\":\"\uFFFD\uFFFD\"}"), QStringLiteral("{\"b\":\"\uFFFD\"}"),
                QStringLiteral(R"({"c":1})") } },
        { "2 MB of nested arrays", QString(1 << 20, u'[') + QString(1 << 20, u']'), {} },
        { "an object beyond the size limit",
            QStringLiteral("{\"a\":\"") + QString(PMA::kAnswerCharacterLimit, u'x') + QStringLiteral("\"}"),
            {} },
    };
    for (const HostileCase& c : cases) {
        // A new counter for each case, so the bounds below apply to one answer alone.
        EmbeddedJsonReadCost cost;
        const QList<QJsonObject> records = PMA::jsonObjects(c.answer, &cost);
        EXPECT_EQ(records.size(), c.records.size()) << c.name;
        // The shape with 12288 objects is checked by its count; the others expect at most three
        // records and are compared text by text.
        if (records.size() < 20) {
            EXPECT_EQ(compact(records), c.records) << c.name;
        }
        // The bounds count characters instead of time, so they hold on a slow machine too. The
        // shape that fails at every level is 98311 characters long, which allows 294936 scanned
        // and 294933 decoded; decoding each of its 12288 levels again would take about 600
        // million.
        EXPECT_LE(cost.scannedCharacters, 3 * c.answer.size() + 3) << c.name;
        EXPECT_LE(cost.decodedCharacters, 3 * c.answer.size()) << c.name;
    }
    // Well-formed JSON whose string value alone fills the limit, making the text eight characters
    // longer than it. The refusals below therefore come from the length and not from the syntax.
    const QString tooLong
        = QStringLiteral("{\"a\":\"") + QString(PMA::kAnswerCharacterLimit, u'x') + QStringLiteral("\"}");
    EXPECT_EQ(PMA::decodeOuterJSONObject(tooLong), std::nullopt);
    EXPECT_EQ(PMA::personalJSONObject(tooLong).error().reason, QStringLiteral("invalid-json"));
}

// The readers of one whole object decode the answer once: at about 96 KB
// each hostile shape gives nothing, or the object when it is one.
TEST(PostMeetingAnswerReaders, theSingleObjectReadersGiveAHostileAnswerNothingOrItsObject)
{
    const qsizetype n = 96 * 1024;
    const QString a1 = QStringLiteral(R"({"a":1})");
    // 1023 wrappers around a1 make exactly 1024 levels, the deepest nesting the decoder takes. One
    // more level would turn the expected object into nullopt.
    const QString deep = QStringLiteral("{\"k\":").repeated(1023) + a1 + QString(1023, u'}');
    struct HostileCase {
        const char* name;
        QString answer;
        std::optional<QString> object;
    };
    // Unlike jsonObjects, these readers salvage nothing: the groups that fail around a1 give
    // nullopt here, although a1 itself is complete. The accepted shapes are already in compact
    // form, so input and expected text are equal.
    const HostileCase cases[] = {
        { "open braces", QString(n, u'{'), std::nullopt },
        { "groups that close but never decode",
            QStringLiteral("{\"k\":").repeated(n / 8) + a1 + QStringLiteral(" x}").repeated(n / 8),
            std::nullopt },
        { "nesting deeper than the decoder takes",
            QStringLiteral("{\"k\":").repeated(n / 5) + a1 + QString(n / 5, u'}'), std::nullopt },
        { "nesting the decoder takes", deep, deep },
        { "one long string", QStringLiteral("{\"a\":\"") + QString(n, u'x') + QStringLiteral("\"}"),
            QStringLiteral("{\"a\":\"") + QString(n, u'x') + QStringLiteral("\"}") },
        { "a fence that never closes", QStringLiteral("```json\n") + QString(n, u'['), std::nullopt },
        { "2 MB of nested arrays", QString(1 << 20, u'[') + QString(1 << 20, u']'), std::nullopt },
    };
    for (const HostileCase& c : cases) {
        const std::optional<QJsonObject> outer = PMA::decodeOuterJSONObject(c.answer);
        // The optional is dereferenced only when it holds an object. A refused answer stays
        // nullopt, so it cannot be confused with an accepted empty object, which would be "{}".
        EXPECT_EQ(outer ? std::optional<QString>(compact({ *outer }).front()) : std::nullopt, c.object)
            << c.name;
        // The same table serves the personal reader, because no shape here depends on the fence
        // rules in which the two readers differ.
        const auto personal = PMA::personalJSONObject(c.answer);
        EXPECT_EQ(personal ? std::optional<QString>(compact({ *personal }).front()) : std::nullopt, c.object)
            << c.name;
        // The error is read only after the check that there is no object.
        if (!personal) {
            EXPECT_EQ(personal.error().reason, QStringLiteral("invalid-json")) << c.name;
        }
    }
}

TEST(PostMeetingAnswerReaders, theOuterObjectReaderTakesOneObjectInAnyFence)
{
    struct Case {
        QString answer;
        std::optional<QString> object;
    };
    // Any tag after the opening fence is accepted, even one with a blank in it, and so are blanks
    // around the fence. The closing fence is required, and an array, leading prose or an empty
    // fence gives nullopt.
    const Case cases[] = {
        { QStringLiteral("```json\n{\"a\": 1}\n```"), QStringLiteral(R"({"a":1})") },
        { QStringLiteral("  ```JSON5 tag\n {\"a\": 1} \n```  "), QStringLiteral(R"({"a":1})") },
        { QStringLiteral("```json\n{\"a\": 1}\n"), std::nullopt },
        { QStringLiteral("[{\"a\": 1}]"), std::nullopt },
        { QStringLiteral("Sure: {\"a\": 1}"), std::nullopt },
        { QStringLiteral("```\n```"), std::nullopt },
    };
    for (const Case& c : cases) {
        const std::optional<QJsonObject> object = PMA::decodeOuterJSONObject(c.answer);
        EXPECT_EQ(object ? std::optional<QString>(compact({ *object }).front()) : std::nullopt, c.object)
            << c.answer.toStdString();
    }
}

TEST(PostMeetingAnswerReaders, thePersonalReaderAllowsOnlyThePlainAndLowerCaseJsonFences)
{
    struct Case {
        QString answer;
        bool accepted;
    };
    // The tag must be absent or exactly json, and the object must stand on lines of its own:
    // upper-case JSON, js and a fence on the same line as the object are refused. The outer object
    // reader is looser about the tag, so the two must not share one fence rule.
    const Case cases[] = {
        { QStringLiteral("{\"a\": 1}"), true },
        { QStringLiteral("\n```json\n{\"a\": 1}\n```\n"), true },
        { QStringLiteral("```\n{\"a\": 1}\n```"), true },
        { QStringLiteral("```JSON\n{\"a\": 1}\n```"), false },
        { QStringLiteral("```js\n{\"a\": 1}\n```"), false },
        { QStringLiteral("```{\"a\": 1}```"), false },
        { QStringLiteral("[{\"a\": 1}]"), false },
        { QStringLiteral("Here: {\"a\": 1}"), false },
        { QString(), false },
    };
    for (const Case& c : cases) {
        const auto object = PMA::personalJSONObject(c.answer);
        EXPECT_EQ(object.has_value(), c.accepted) << c.answer.toStdString();
        if (!object) {
            // Every refusal has the same reason, whatever was wrong with the answer. The second
            // check turns it into an Error and pins the message, where the reason follows the
            // personal-fidelity: prefix.
            EXPECT_EQ(
                object.error(), PMA::PersonalFidelityValidationError { QStringLiteral("invalid-json") });
            EXPECT_EQ(Error(object.error()).message(AppLanguage::zhCN),
                QStringLiteral("personal-fidelity:invalid-json"));
        }
    }
}

TEST(PostMeetingAnswerReaders, fieldReadersTrimAndRejectRatherThanShorten)
{
    const QJsonValue budget(QStringLiteral("  Budget  "));
    // Trimming comes before measuring: the 10 characters of the value become the 6 of "Budget",
    // which a limit of 6 accepts. A limit of 5 gives nullopt and not "Budge".
    EXPECT_EQ(PMA::nonEmptyString(budget, 6), QStringLiteral("Budget"));
    EXPECT_EQ(PMA::nonEmptyString(budget, 5), std::nullopt);
    EXPECT_EQ(PMA::nonEmptyString(budget), QStringLiteral("Budget"));
    // The family emoji is four emoji joined by zero-width joiners, 11 UTF-16 units in all, yet it
    // fits a limit of 1. The limit counts characters as a reader sees them, not QString::size().
    EXPECT_EQ(PMA::nonEmptyString(QJsonValue(QStringLiteral("👨‍👩‍👧‍👦")), 1),
        QStringLiteral("👨‍👩‍👧‍👦"));
    // Other JSON types are not converted: 3 does not become "3", and an array holding one string
    // is not unwrapped. The ideographic space U+3000 is trimmed like any other blank.
    for (const QJsonValue& nothing : { QJsonValue(), QJsonValue(3), QJsonValue(true),
             QJsonValue(QStringLiteral(" \n\u3000")), QJsonValue(QJsonArray { QStringLiteral("a") }) })
        EXPECT_EQ(PMA::nonEmptyString(nothing), std::nullopt);

    // Elements are trimmed, and the empty string and the number are left out without rejecting the
    // rest of the array.
    EXPECT_EQ(PMA::stringArray(QJsonArray { QStringLiteral(" a "), QString(), 3, QStringLiteral("b") }),
        (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    // A lone string is not turned into a list of one.
    EXPECT_TRUE(PMA::stringArray(QJsonValue(QStringLiteral("a"))).isEmpty());
    EXPECT_TRUE(PMA::stringArray(QJsonValue()).isEmpty());
}

} // namespace
} // namespace velmora
