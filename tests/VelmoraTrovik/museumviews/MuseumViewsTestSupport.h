/*
 * Builds small, predictable reading cards for the museum view tests, and reduces a list of cards
 * to its IDs so that a test can compare order and content in one step. card() relies on at() for
 * its default date and on viewpoint() for its insights. The functions are inline because several
 * test sources may include this header.
 */
#pragma once

#include "VelmoraTrovik/museum/index/MuseumReading.h"

#include <QDateTime>
#include <QTimeZone>

namespace velmora::viewstest {

inline QDateTime at(int month, int day, int hour = 12, int minute = 0)
{
    // UTC keeps the value independent of the machine's time zone; at(5, 1) is 1 May 2025, 12:00
    // UTC.
    return QDateTime(QDate(2025, month, day), QTime(hour, minute), QTimeZone::utc());
}

inline MuseumReadingInsight viewpoint(const QString& point, const QString& detail = {}, QStringList quotes = {})
{
    MuseumReadingInsight insight;
    insight.point = point;
    insight.detail = detail;
    insight.quotes = std::move(quotes);
    return insight;
}

// A record card in `folder` with `viewpoints` viewpoints and `passages`
// passages, dated `date`.
inline MuseumReadingCard card(const QString& id, const QString& folder, int viewpoints = 1, int passages = 0,
    QDateTime date = at(5, 1))
{
    MuseumReadingCard card;
    card.source.id = id;
    card.source.title = QStringLiteral("关于缓存的讨论 ") + id;
    card.source.text = QStringLiteral("我们讨论缓存失效。缓存要分层。");
    card.source.folder = folder;
    card.source.date = date;
    // Only a path; no file is created there.
    card.source.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/") + id + QStringLiteral(".md"));
    for (int index = 0; index < viewpoints; ++index) {
        MuseumReadingInsight insight
            = viewpoint(QStringLiteral("缓存观点 %1 %2").arg(id).arg(index), QStringLiteral("细节说明。"),
                { QStringLiteral("缓存要分层") });
        // The same insight goes to the card and to its source, so both lists agree in length and
        // order.
        card.viewpoints.append(insight);
        card.source.readingInsights.append(insight);
    }
    // Passages are numbered from 1 in their text, viewpoints from 0.
    for (int index = 0; index < passages; ++index)
        card.passages.append({ QStringLiteral("摘录 %1").arg(index + 1), QStringLiteral("上下文 %1").arg(index + 1), {} });
    return card;
}

inline QStringList ids(const QList<MuseumReadingCard>& cards)
{
    QStringList result;
    for (const MuseumReadingCard& card : cards)
        result.append(card.source.id);
    return result;
}

} // namespace velmora::viewstest
