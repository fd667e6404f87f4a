/*
 * Builds the snapshots and graphs shared by the graph tests. A Rec becomes a source, addTopic
 * wraps sources into a keyword with its excerpts, and buildAll turns the finished snapshot into a
 * graph, so topics must be added before it is called. Records with the same id in several topics
 * are what connects keywords.
 */
#pragma once

#include "VelmoraTrovik/museum/graph/MuseumGraph.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdio>
#include <initializer_list>
#include <optional>

namespace velmora::graphtest {

// A record of the fixture snapshots.
struct Rec {
    // Tests fill this by position, as in { "w1", work }, so id and folder have to stay the first
    // two fields in this order.
    QString id;
    QString folder = QStringLiteral("Work");
    int day = 0;
    bool unorganized = false;
    bool defaultTitle = false;
};

inline QDateTime day(int n)
{
    // The cast comes before the multiplication, since int would overflow from day 24,856 on. UTC
    // keeps the result independent of the machine's time zone.
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + qint64(n) * 86'400, QTimeZone::utc());
}

inline MuseumSource source(const Rec& rec)
{
    MuseumSource source;
    source.id = rec.id;
    source.title = QStringLiteral("Title ") + rec.id;
    source.date = day(rec.day);
    source.folder = rec.folder;
    source.isUnorganizedRawTranscript = rec.unorganized;
    source.usesDefaultTitle = rec.defaultTitle;
    return source;
}

// Adds a keyword (enabled, not pending) with one excerpt per record.
inline MuseumTopic& addTopic(
    MuseumSnapshot& snapshot, const QString& keywordID, std::initializer_list<Rec> records)
{
    MuseumKeyword keyword;
    keyword.id = keywordID;
    keyword.name = QStringLiteral("Keyword ") + keywordID;
    keyword.enabled = true;
    // The keyword is stored twice, in the rules and in its topic, so a change through the returned
    // topic leaves the copy in the rules as it was.
    snapshot.rules.keywords.append(keyword);
    MuseumTopic topic;
    topic.keyword = keyword;
    for (const Rec& rec : records) {
        MuseumExcerpt excerpt;
        excerpt.source = source(rec);
        excerpt.count = 1;
        topic.excerpts.append(excerpt);
    }
    snapshot.topics.append(topic);
    // Valid only until the next append to topics, which may move the elements.
    return snapshot.topics.back();
}

inline MuseumGraph buildAll(const MuseumSnapshot& snapshot, AppLanguage language = AppLanguage::en)
{
    return MuseumGraph::build(snapshot, std::nullopt, std::nullopt, language);
}

// The square: keywords a and b, records x and y, each record holding both.
inline MuseumGraph squareGraph()
{
    MuseumSnapshot snapshot;
    addTopic(snapshot, QStringLiteral("a"), { { QStringLiteral("x") }, { QStringLiteral("y") } });
    addTopic(snapshot, QStringLiteral("b"), { { QStringLiteral("x") }, { QStringLiteral("y") } });
    return buildAll(snapshot);
}

// Two folders, "Work" and "Home", with keyword "shared" bridging them.
inline MuseumGraph twoDomainGraph()
{
    MuseumSnapshot snapshot;
    snapshot.folders = { QStringLiteral("Work"), QStringLiteral("Home") };
    const QString work = QStringLiteral("Work");
    const QString home = QStringLiteral("Home");
    addTopic(snapshot, QStringLiteral("plan"), { { "w1", work }, { "w2", work }, { "w3", work } });
    addTopic(snapshot, QStringLiteral("budget"), { { "w2", work }, { "w3", work } });
    addTopic(snapshot, QStringLiteral("garden"), { { "h1", home }, { "h2", home } });
    addTopic(snapshot, QStringLiteral("shared"), { { "w1", work }, { "h1", home } });
    return buildAll(snapshot);
}

// Prints positions in a form to paste as golden values.
inline void printPositions(const MuseumPositions& positions)
{
    // %a writes a double in hexadecimal without loss, so a pasted value compares equal to the last
    // bit.
    for (const auto& [id, point] : positions)
        std::printf("        { \"%s\", { %a, %a } },\n", qPrintable(id), point.x, point.y);
}

} // namespace velmora::graphtest
