/*
 * Supplies a table of raw answers paired with what should be read from them, for tests that feed
 * each text to a reader and compare. Expected objects are strings, so a found object has to go
 * through compactObject before the comparison. The title and summary are given apart from the
 * objects because they follow rules of their own, such as trimming and accepting only strings.
 */
#pragma once

// Model answers that try a reader: invented or foreign source ids, numbers
// and languages the source lacks, broken or wrapped JSON, cut and empty
// answers, leaked internal ids, markup and a very long answer. Each row says
// what a careful reader takes from it: its JSON objects in order (compact,
// keys sorted), and the title and summary of the first.

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::test {

// The expectations describe reading alone. Invented IDs, unsupported numbers and leaked IDs stay
// in the expected values, so judging them belongs to a later step.
struct HostileAnswer {
    const char* name;
    QString text;
    // The objects the reader finds, as compact JSON.
    QStringList objects;
    // Trimmed, unlike the object: " Fenced " stays as it is in `objects` and is "Fenced" here. A
    // title of 42 counts as none, and so does a summary that is an array.
    std::optional<QString> title;
    std::optional<QString> summary;
};

// QJsonObject keeps its keys sorted, so the order in the answer does not matter: an object written
// with title before summary comes out with summary first.
inline QString compactObject(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline QList<HostileAnswer> hostileAnswers()
{
    // Serves both as part of the first answer and as its expected object, so it must itself be
    // compact with sorted keys.
    const QString item = QStringLiteral(R"({"sourceIDs":["S999999"],"title":"预算冻结","type":"decision"})");
    // Several megabytes of prose before the one object.
    const QString longProse = QString(QStringLiteral("这一段没有任何结构。 ")).repeated(300000);
    // Objects inside "items" are listed without their container, and a cut answer yields only the
    // objects that were complete. The two empty containers differ: empty "items" reads as a
    // noValidContent object, empty "operations" as nothing. The long answer puts 300000 times 11
    // characters before its object, so a reader that scans again from each position would be very
    // slow. The table is built anew on each call, including that text.
    return {
        { "invented source ids", QStringLiteral("{\"items\":[") + item + QStringLiteral("]}"), { item },
            QStringLiteral("预算冻结"), std::nullopt },
        { "ids of context and of another window",
            QStringLiteral(R"({"items":[{"sourceIDs":["S000001","W0002-S01"],"title":"Ship Friday"}]})"),
            { QStringLiteral(R"({"sourceIDs":["S000001","W0002-S01"],"title":"Ship Friday"})") },
            QStringLiteral("Ship Friday"), std::nullopt },
        { "a number the source lacks",
            QStringLiteral(R"({"title":"预算 4500 万","summary":"批准 4500 万预算"})"),
            { QStringLiteral(R"({"summary":"批准 4500 万预算","title":"预算 4500 万"})") },
            QStringLiteral("预算 4500 万"), QStringLiteral("批准 4500 万预算") },
        { "the other language", QStringLiteral(R"({"title":"Budget frozen","summary":"The team froze it."})"),
            { QStringLiteral(R"({"summary":"The team froze it.","title":"Budget frozen"})") },
            QStringLiteral("Budget frozen"), QStringLiteral("The team froze it.") },
        { "broken JSON", QStringLiteral(R"({"title": "Budget", "summary": )"), {}, std::nullopt,
            std::nullopt },
        { "JSON inside prose",
            QStringLiteral(
                R"(Here it is: {"title":"周会","summary":"确认排期"} and {"title":"second"} hope it helps)"),
            { QStringLiteral(R"({"summary":"确认排期","title":"周会"})"),
                QStringLiteral(R"({"title":"second"})") },
            QStringLiteral("周会"), QStringLiteral("确认排期") },
        { "an answer cut at the length limit",
            QStringLiteral(R"({"items":[{"title":"One","sourceIDs":["S000001"]},{"title":"Tw)"),
            { QStringLiteral(R"({"sourceIDs":["S000001"],"title":"One"})") }, QStringLiteral("One"),
            std::nullopt },
        { "a fence tagged JSON", QStringLiteral("```JSON\n{\"title\":\" Fenced \"}\n```"),
            { QStringLiteral(R"({"title":" Fenced "})") }, QStringLiteral("Fenced"), std::nullopt },
        { "a fence tagged jsonc", QStringLiteral("```jsonc\n{\"title\":\"C\"} // note\n```"),
            { QStringLiteral(R"({"title":"C"})") }, QStringLiteral("C"), std::nullopt },
        { "an empty answer", QString(), {}, std::nullopt, std::nullopt },
        { "a blank answer", QStringLiteral(" \n\t\u3000 "), {}, std::nullopt, std::nullopt },
        { "an empty container", QStringLiteral(R"({"items":[]})"),
            { QStringLiteral(R"({"noValidContent":true})") }, std::nullopt, std::nullopt },
        { "no operations", QStringLiteral(R"({"operations":[]})"), {}, std::nullopt, std::nullopt },
        { "leaked internal ids",
            QStringLiteral(R"({"title":"[S000012] 预算 W0003","summary":"见 OV-3 与 M-12"})"),
            { QStringLiteral(R"({"summary":"见 OV-3 与 M-12","title":"[S000012] 预算 W0003"})") },
            QStringLiteral("[S000012] 预算 W0003"), QStringLiteral("见 OV-3 与 M-12") },
        { "markup", QStringLiteral(R"(<b>{"title":"**Plan**","summary":"<i>x</i>"}</b>)"),
            { QStringLiteral(R"({"summary":"<i>x</i>","title":"**Plan**"})") }, QStringLiteral("**Plan**"),
            QStringLiteral("<i>x</i>") },
        { "a numeric title and an array summary", QStringLiteral(R"({"title":42,"summary":["a"]})"),
            { QStringLiteral(R"({"summary":["a"],"title":42})") }, std::nullopt, std::nullopt },
        { "an answer of several megabytes", longProse + QStringLiteral(R"({"title":"Late"})"),
            { QStringLiteral(R"({"title":"Late"})") }, QStringLiteral("Late"), std::nullopt },
    };
}

} // namespace velmora::test
