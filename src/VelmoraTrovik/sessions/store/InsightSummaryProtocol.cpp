/*
 * Turns an answer in the cited-line grammar into structured lines, checks them against cards, and
 * writes them back in one spelling. `parseSummaryLine` drives the rest: it parses, indexes the
 * cards by `seq`, cuts each statement into sentences and tests each sentence against the cards its
 * own line cites. The first failure ends the whole answer with no value, so no part of a refused
 * answer gets out. Parsing alone checks grammar and length, not whether a cited card exists.
 */
#include "VelmoraTrovik/sessions/store/InsightSummaryProtocol.h"

#include "VelmoraTrovik/sessions/store/InsightCloudRewriteChecks.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"
#include "VelmoraTrovik/sessions/store/InsightText.h"

#include <algorithm>
#include <map>
#include <set>

namespace velmora::LongSessionInsightService {

namespace {

constexpr QStringView kSourcesLabel = u"SOURCES:";
constexpr QStringView kTextLabel = u"TEXT:";

// "S" and a decimal number above 0; only ASCII digits count.
std::optional<qint64> sourceID(QStringView piece)
{
    if (piece.size() < 2 || piece.front() != u'S')
        return std::nullopt;
    const QStringView digits = piece.sliced(1);
    // The digits are checked first because `toLongLong` by itself would also take a sign or
    // surrounding white space.
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // `ok` is false when the number does not fit in 64 bits. "S0" is refused here, while "S03" is
    // read as 3.
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

bool supportsSentence(const LongSessionInsightItem& item, QStringView sentence)
{
    if (!item.sourceQuote)
        return false;
    const QString& quote = *item.sourceQuote;
    switch (item.evidencePolicy) {
    case LongSessionInsightEvidencePolicy::localExtractiveV9:
        // The quote alone is not enough: the point or the detail must bear the sentence out too,
        // so an overview cannot bring up something the quote says but the card leaves out.
        return isInsightFieldSupported(sentence, quote)
            && (isInsightFieldSupported(sentence, item.point)
                || (!item.detail.isEmpty() && isInsightFieldSupported(sentence, item.detail)));
    case LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1:
        // The sentence has to pass twice against the same quote, once with an empty detail and
        // once beside the card's own detail.
        return isCloudCardSupported(sentence, QString(), quote)
            && isCloudCardSupported(sentence, item.detail, quote);
    // Cards under these policies back no sentence. As each cited card must back one, a single
    // citation of such a card fails the whole answer.
    case LongSessionInsightEvidencePolicy::localDirectV10:
    case LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1:
    case LongSessionInsightEvidencePolicy::userAuthoredRecordV1:
        break;
    }
    return false;
}

} // namespace

std::optional<QList<SummaryProtocolLine>> parsedSummaryProtocol(QStringView answer)
{
    QList<SummaryProtocolLine> lines;
    QStringList bodies;
    for (const QString& rawLine : InsightText::splitAtNewlines(answer)) {
        const QString line = InsightText::trimmed(rawLine);
        if (line.isEmpty())
            continue;
        // Only the first bar divides the line, so "SOURCES: S1 | TEXT: a | b" has the body "a |
        // b".
        const qsizetype bar = line.indexOf(u'|');
        if (bar < 0)
            return std::nullopt;
        const QString left = InsightText::trimmed(QStringView(line).first(bar));
        const QString right = InsightText::trimmed(QStringView(line).sliced(bar + 1));
        if (!left.startsWith(kSourcesLabel) || !right.startsWith(kTextLabel))
            return std::nullopt;

        SummaryProtocolLine parsed;
        std::set<qint64> seen;
        for (const QString& piece : left.sliced(kSourcesLabel.size()).split(u',')) {
            const std::optional<qint64> id = sourceID(InsightText::trimmed(piece));
            // A trailing comma leaves an empty piece, which `sourceID` refuses. Repeats are found
            // by value, so "S1,S01" fails as well.
            if (!id || !seen.insert(*id).second)
                return std::nullopt;
            parsed.sourceIDs.append(*id);
        }
        parsed.body = InsightText::trimmed(QStringView(right).sliced(kTextLabel.size()));
        if (parsed.sourceIDs.isEmpty() || parsed.body.isEmpty())
            return std::nullopt;
        bodies.append(parsed.body);
        lines.append(std::move(parsed));
    }
    // Labels and ids are not counted, but the joining line feeds are: two statements of 150
    // characters make 301 and are refused.
    if (lines.isEmpty() || InsightText::length(bodies.join(u'\n')) > kMaxSummaryChars)
        return std::nullopt;
    return lines;
}

QString canonicalSummaryProtocol(const QList<SummaryProtocolLine>& lines)
{
    QStringList written;
    for (const SummaryProtocolLine& line : lines) {
        QStringList ids;
        for (qint64 id : line.sourceIDs)
            ids.append(u'S' + QString::number(id));
        written.append(
            QStringLiteral("SOURCES: ") + ids.join(u',') + QStringLiteral(" | TEXT: ") + line.body);
    }
    return written.join(u'\n');
}

// Pieces are rebuilt from composed characters, so their code units may differ from the
// statement's. "a!b" gives "a!" and "b", while "v1.2" stays whole because the ASCII full stop is
// no ender.
QStringList summarySupportSentences(QStringView statement)
{
    QStringList sentences;
    QString buffer;
    const auto close = [&] {
        QString sentence = InsightText::trimmed(buffer);
        if (!sentence.isEmpty())
            sentences.append(std::move(sentence));
        buffer.clear();
    };
    for (const QString& character : InsightText::characters(statement)) {
        buffer.append(character);
        if (Policy::sentenceEnders().contains(character))
            close();
    }
    // Takes in a last sentence that has no ender; after a closing ender the buffer is empty and
    // nothing is added.
    close();
    return sentences;
}

std::optional<QString> parseSummaryLine(QStringView answer, const QList<LongSessionInsightItem>& items)
{
    const std::optional<QList<SummaryProtocolLine>> lines = parsedSummaryProtocol(answer);
    if (!lines || items.isEmpty())
        return std::nullopt;
    // The map points into `items`, which must stay unchanged while the map is in use.
    std::map<qint64, const LongSessionInsightItem*> bySeq;
    for (const LongSessionInsightItem& item : items) {
        // This covers the cards no line cites too, so one unpublishable card refuses the answer.
        if (!isPublishableInsightItem(item))
            return std::nullopt;
        const auto [at, inserted] = bySeq.emplace(item.seq, &item);
        // The same card given twice is accepted, but two different cards under one `seq` would
        // leave a citation ambiguous.
        if (!inserted && !(*at->second == item))
            return std::nullopt;
    }

    for (const SummaryProtocolLine& line : *lines) {
        QList<const LongSessionInsightItem*> cited;
        for (qint64 id : line.sourceIDs) {
            const auto found = bySeq.find(id);
            if (found == bySeq.end())
                return std::nullopt;
            cited.append(found->second);
        }
        const QStringList sentences = summarySupportSentences(line.body);
        if (sentences.isEmpty())
            return std::nullopt;
        std::set<qint64> backing;
        for (const QString& sentence : sentences) {
            bool supported = false;
            // The loop goes on after the first match, because each card that backs the sentence
            // must be recorded; stopping early could make the count below fail for a valid line.
            for (const LongSessionInsightItem* item : cited) {
                if (supportsSentence(*item, sentence)) {
                    backing.insert(item->seq);
                    supported = true;
                }
            }
            if (!supported)
                return std::nullopt;
        }
        // Every cited card backs at least one sentence of its line.
        if (qsizetype(backing.size()) != line.sourceIDs.size())
            return std::nullopt;
    }
    return canonicalSummaryProtocol(*lines);
}

} // namespace velmora::LongSessionInsightService
