#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The line protocol of a session's overview. Each line cites the cards it
// rests on and makes one statement:
//
//     SOURCES: S3,S7 | TEXT: <statement>
//
// Before an overview is shown, every statement is checked against the cards
// it cites and their verbatim quotes; an answer passes as a whole, in
// canonical form, or not at all. Pure, stateless functions; any thread.
namespace velmora::LongSessionInsightService {

// All statements of an answer, joined by line feeds, have at most this
// many characters.
inline constexpr qsizetype kMaxSummaryChars = 300;

struct SummaryProtocolLine {
    // The cited cards by `seq`, as written: positive and distinct.
    QList<qint64> sourceIDs;
    // The statement, trimmed, not empty.
    QString body;

    bool operator==(const SummaryProtocolLine&) const = default;
};

// The lines of an answer, or none when any line breaks the grammar, an id
// is bad or repeated, no line is left, or the statements are too long.
std::optional<QList<SummaryProtocolLine>> parsedSummaryProtocol(QStringView answer);
// "SOURCES: S1,S2 | TEXT: body" per line, lines joined by line feeds.
QString canonicalSummaryProtocol(const QList<SummaryProtocolLine>& lines);
// The statement cut after every sentence ender; enders stay with their
// sentence, blank pieces are dropped.
QStringList summarySupportSentences(QStringView statement);
// The canonical answer when every sentence is backed by a cited card and
// every cited card backs a sentence of its line; otherwise none.
std::optional<QString> parseSummaryLine(QStringView answer, const QList<LongSessionInsightItem>& items);

} // namespace velmora::LongSessionInsightService
