#pragma once

// Well-formed model answers for every call of a personal recording's
// analysis, by the call's prompt: the source frame, the window extraction
// (local and cloud), the fidelity review, the consolidation's grouping and
// rewrite, the organisation, the topic priorities, the summary calls and
// the title. Cards take their titles from the words of the units they cite,
// so what reaches the screen quotes the speaker; the summary and the title
// are written in the transcript's language. Used by the end-to-end tests
// and the post-meeting analysis benchmark; any thread.

#include "support/FakeModelServer.h"

#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <optional>

namespace velmora::test::personal_answers {

inline QStringList captures(const QString& text, const QRegularExpression& pattern)
{
    QStringList found;
    for (auto match = pattern.globalMatch(text); match.hasNext();)
        found.append(match.next().captured(1));
    return found;
}

inline QString quotedList(const QStringList& ids)
{
    QStringList quoted;
    for (const QString& id : ids)
        quoted.append(u'"' + id + u'"');
    return quoted.join(u',');
}

inline QString jsonText(QString text)
{
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'"', QStringLiteral("\\\""));
    text.replace(u'\n', u' ');
    return text;
}

// True when the text holds a Han character.
inline bool writtenInChinese(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// The cards of a block, one "[id] ..." line each.
inline QStringList blockIDs(const QString& prompt, const QString& block, const QString& idPattern)
{
    const QString inside = prompt.section(u'[' + block + QStringLiteral("]\n"), 1)
                               .section(QStringLiteral("\n[END_") + block + u']', 0, 0);
    return captures(inside,
        QRegularExpression(QStringLiteral("^\\[(") + idPattern + QStringLiteral(")\\] "),
            QRegularExpression::MultilineOption));
}

// The core units of an extraction prompt, id and text, in order: the
// unit lines after "[CORE_SOURCE_UNITS]" up to the next block.
inline std::vector<std::pair<QString, QString>> coreUnits(const QString& prompt)
{
    static const QRegularExpression unit(QStringLiteral(R"(^\[(S\d{6})\] (.*)$)"));
    std::vector<std::pair<QString, QString>> units;
    const qsizetype core = prompt.indexOf(QStringLiteral("[CORE_SOURCE_UNITS]\n"));
    if (core < 0)
        return units;
    const QStringList lines = prompt.mid(core).split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (const auto match = unit.match(line); match.hasMatch())
            units.emplace_back(match.captured(1), match.captured(2));
        else if (line.startsWith(u'['))
            break;
    }
    return units;
}

// One card per `unitsPerCard` core units, titled with the first unit's own
// words and citing all of them.
inline QString extractionAnswer(const QString& prompt, int unitsPerCard = 1)
{
    const auto units = coreUnits(prompt);
    QStringList items;
    for (std::size_t first = 0; first < units.size(); first += std::size_t(unitsPerCard)) {
        QStringList ids;
        for (std::size_t i = first; i < std::min(units.size(), first + std::size_t(unitsPerCard)); ++i)
            ids.append(units.at(i).first);
        const QString words = units.at(first).second.trimmed();
        items.append(QStringLiteral(
            R"({"type":"discussion","title":"%1","details":[{"text":"%1","sourceIDs":[%2]}],"sourceIDs":[%2]})")
                         .arg(jsonText(words), quotedList(ids)));
    }
    return QStringLiteral(R"({"items":[)") + items.join(u',') + QStringLiteral("]}");
}

// Every card reviewed, none revised.
inline QString reviewAnswer(const QString& prompt)
{
    static const QRegularExpression card(
        QStringLiteral(R"(^\[(W\d+-C\d+)\] \[)"), QRegularExpression::MultilineOption);
    return QStringLiteral(R"({"reviewedIDs":[%1],"revisions":[]})").arg(quotedList(captures(prompt, card)));
}

// The cards of each window in groups of two neighbours, at most
// `groupsPerWindow` groups a window (none: no limit).
inline QString groupingAnswer(const QString& prompt, std::optional<int> groupsPerWindow = std::nullopt)
{
    const QStringList ids
        = blockIDs(prompt, QStringLiteral("PERSONAL_CONSOLIDATION_CATALOG"), QStringLiteral("W\\d+-C\\d+"));
    std::map<QString, QStringList> byWindow;
    for (const QString& id : ids)
        byWindow[id.section(u'-', 0, 0)].append(id);
    QStringList groups;
    for (const auto& [window, members] : byWindow) {
        for (qsizetype i = 0; i + 1 < members.size() && (!groupsPerWindow || i / 2 < *groupsPerWindow);
             i += 2)
            groups.append(QStringLiteral(R"({"candidateIDs":[%1]})").arg(quotedList(members.mid(i, 2))));
    }
    return QStringLiteral(R"({"groups":[%1]})").arg(groups.join(u','));
}

// The group's cards as one card citing all their units, titled with the
// words of the first one.
inline QString rewriteAnswer(const QString& prompt)
{
    const QStringList members
        = blockIDs(prompt, QStringLiteral("PERSONAL_CONSOLIDATION_GROUP"), QStringLiteral("W\\d+-C\\d+"));
    const QStringList units
        = blockIDs(prompt, QStringLiteral("PERSONAL_CONSOLIDATION_SOURCE_UNITS"), QStringLiteral("S\\d{6}"));
    QString words
        = prompt.section(QStringLiteral("[PERSONAL_CONSOLIDATION_SOURCE_UNITS]\n"), 1).section(u'\n', 0, 0);
    words = words.section(QStringLiteral("] "), 1).trimmed();
    return QStringLiteral(
        R"({"merges":[{"memberIDs":[%1],"title":"%3","details":[{"text":"%3","sourceIDs":[%2]}]}]})")
        .arg(quotedList(members), quotedList(units), jsonText(words));
}

// Every card of the request a point of one topic.
inline QString organizationAnswer(const QString& prompt)
{
    QStringList items;
    for (const QString& id :
        blockIDs(prompt, QStringLiteral("PERSONAL_STRUCTURE_CANDIDATES"), QStringLiteral("[^\\]]+")))
        items.append(QStringLiteral(R"({"candidateID":"%1","role":"point"})").arg(id));
    const QString topic
        = writtenInChinese(prompt) ? QStringLiteral("发布计划") : QStringLiteral("Release plan");
    return QStringLiteral(R"({"topics":[{"id":"T1","title":"%1","isPrimary":false,"items":[%2]}]})")
        .arg(topic, items.join(u','));
}

inline bool isSummaryCall(const QString& system)
{
    return system.startsWith(u"Distill") || system.startsWith(u"Synthesize")
        || system.startsWith(u"Write a clear, standalone");
}

inline bool isTitleCall(const ModelRequest& request)
{
    return request.userPrompt.contains(QStringLiteral("[FINAL_PERSONAL_INSIGHT_TITLES]"));
}

inline QString summaryText(bool chinese)
{
    return chinese
        ? QStringLiteral("我打算先把登录修好，再按计划发布第一版。")
        : QStringLiteral("I plan to fix the login first and then ship the first version as planned.");
}

inline QString titleText(bool chinese)
{
    return chinese ? QStringLiteral("登录与发布安排") : QStringLiteral("Login and release plan");
}

// The answer to one call of a personal run, or nothing for a prompt that is
// not one of them: a card per `unitsPerCard` units, merged two by two up to
// `groupsPerWindow` times a window.
inline std::optional<ModelAnswer> answer(
    const ModelRequest& request, int unitsPerCard = 1, std::optional<int> groupsPerWindow = std::nullopt)
{
    const QString& system = request.systemPrompt;
    const QString& user = request.userPrompt;
    const bool chinese = writtenInChinese(user);
    if (system.startsWith(u"Identify the narrative frame"))
        return ModelAnswer::reply(QStringLiteral(R"({"kind":"owner","evidenceSourceIDs":["S000001"]})"));
    if (system.startsWith(u"Extract fine-grained personal insight cards")
        || system.startsWith(u"Extract genuine personal insights"))
        return ModelAnswer::reply(extractionAnswer(user, unitsPerCard));
    if (system.startsWith(u"逐卡执行来源保真"))
        return ModelAnswer::reply(reviewAnswer(user));
    if (system.startsWith(u"Identify cross-segment"))
        return ModelAnswer::reply(groupingAnswer(user, groupsPerWindow));
    if (system.startsWith(u"Review the candidate cards"))
        return ModelAnswer::reply(rewriteAnswer(user));
    if (system.startsWith(u"Organize the supplied"))
        return ModelAnswer::reply(organizationAnswer(user));
    if (system.startsWith(u"Reassess topic priority"))
        return ModelAnswer::reply(QStringLiteral(R"({"topics":[{"id":"T1","isPrimary":true}]})"));
    if (isSummaryCall(system))
        return ModelAnswer::reply(QStringLiteral(R"({"summary":"%1"})").arg(summaryText(chinese)));
    if (isTitleCall(request))
        return ModelAnswer::reply(QStringLiteral(R"({"title":"%1"})").arg(titleText(chinese)));
    return std::nullopt;
}

} // namespace velmora::test::personal_answers
