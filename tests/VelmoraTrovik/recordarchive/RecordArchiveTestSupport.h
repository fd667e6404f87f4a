/*
 * Builds the small, fixed pieces that the record tests share: insight cards, placements, a
 * metadata line, the session marker and a parsed document. Times, IDs and titles do not vary
 * between runs, so two calls with the same arguments give equal values and tests can compare whole
 * texts.
 */
#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include "VelmoraRecords/document/MarkdownRecord.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora::recordarchivetest {

namespace Doc = LongSessionRecordDocument;

inline const QString kSessionID = QStringLiteral("0F8E2C1A-5B3D-4E6F-9A7B-1C2D3E4F5A6B");

inline LongSessionInsightItem card(qint64 seq, const QString& point, const QString& detail = {},
    LongSessionInsightKind kind = LongSessionInsightKind::discussion)
{
    LongSessionInsightItem item;
    item.seq = seq;
    item.point = point;
    item.detail = detail;
    item.kind = kind;
    item.createdAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::UTC);
    return item;
}

inline MeetingTopicPlacement narrative(const QString& topicID, int index, const QString& title)
{
    return MeetingTopicPlacement(topicID, index, title, MeetingTopicPlacement::Role::narrative);
}

inline MeetingTopicPlacement outcome(
    const QString& topicID, int index, const QString& title, std::optional<QString> kind = std::nullopt)
{
    return MeetingTopicPlacement(
        topicID, index, title, MeetingTopicPlacement::Role::outcome, std::move(kind));
}

// The first ID is derived from the topic ID, so theme "t" gets "c-t" and equal arguments give
// equal placements.
inline PersonalInsightPlacement theme(const QString& topicID, const QString& title, bool primary = true)
{
    return PersonalInsightPlacement(
        QStringLiteral("c-") + topicID, topicID, title, primary, PersonalInsightPlacement::Role::point);
}

// Tests search for this exact text and replace it, so it must not depend on the clock or the local
// time zone; both times are UTC.
inline QString metadataLine()
{
    return MarkdownRecord::metadataLine(QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::UTC),
        QDateTime(QDate(2026, 3, 7), QTime(10, 0), Qt::UTC), false, MarkdownRecord::TitleSource::ai,
        QStringLiteral("Weekly sync"));
}

// A session's first record text: the body, the marker, read back, the
// metadata line set, rendered again.
inline std::optional<Doc::Document> composed(const QString& body, const std::optional<QString>& metadata)
{
    // The body must come without the marker, since a second marker line makes parse refuse the
    // text. The metadata line is set after parsing and therefore first appears when the document
    // is rendered.
    std::optional<Doc::Document> document = Doc::parse(
        body + QStringLiteral("\n\n<!-- velmora-session:") + kSessionID + QStringLiteral(" -->\n"),
        kSessionID);
    if (document)
        document->portableMetadataLine = metadata;
    return document;
}

inline QString marker(const QString& id = kSessionID)
{
    return QStringLiteral("<!-- velmora-session:") + id + QStringLiteral(" -->");
}

} // namespace velmora::recordarchivetest
