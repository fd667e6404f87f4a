/*
 * Supplies the fixtures and JSON helpers that insight tests share. Cards are built around one
 * fixed time and one quote, with positions counted in graphemes and not in UTF-16 units. The JSON
 * helpers report a failure to the running test and still return a value, so they can be used
 * inside expressions.
 */
#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Graphemes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <gtest/gtest.h>

namespace velmora::test {

inline QDateTime insightTestDate()
{
    return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
}

// A card backed by one quote that starts at `start`; the end follows from
// the quote's length in characters.
inline LongSessionInsightItem quotedItem(qint64 seq, const QString& point, const QString& detail,
    const QString& quote, qint64 start,
    LongSessionInsightEvidencePolicy policy = LongSessionInsightEvidencePolicy::localExtractiveV9,
    LongSessionInsightKind kind = LongSessionInsightKind::discussion)
{
    LongSessionInsightItem item;
    item.seq = seq;
    item.point = point;
    item.detail = detail;
    item.startChar = start;
    // A quote of 6 characters that starts at 90 ends at 96, one past its last character.
    item.endChar = start + Graphemes::count(quote);
    item.sourceQuote = quote;
    item.createdAt = insightTestDate();
    item.kind = kind;
    item.evidencePolicy = policy;
    return item;
}

// The character offset of the first occurrence of `part` in `text`.
inline qint64 characterOffset(const QString& text, const QString& part)
{
    const qsizetype at = text.indexOf(part);
    EXPECT_GE(at, 0) << part.toStdString();
    // For a part that is not found, indexOf gives -1; this is raised to 0 because first must not
    // receive a negative length.
    return Graphemes::count(QStringView(text).first(std::max<qsizetype>(at, 0)));
}

inline QByteArray compactJson(const JsonValue& value)
{
    const auto bytes = JsonWriter::write(value, JsonWriter::Options {});
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(QByteArray());
}

inline JsonReader readerOf(const QByteArray& json)
{
    auto reader = JsonReader::parse(json);
    EXPECT_TRUE(reader.has_value()) << json.toStdString();
    return reader.value_or(JsonReader());
}

} // namespace velmora::test
