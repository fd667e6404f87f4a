/*
 * Turns a transcript window into the numbered quotes a cloud model may cite and into the prompt
 * that lists them. A scan cuts the text at sentence enders and tests each piece; a possibly cut
 * first sentence and repeats are dropped, the rest is thinned to a budget, and only then are
 * numbers given. The prompt is built from that same selection, so its numbers agree with a later
 * selection from the same window and flag. The QString overloads only build a grapheme index and
 * pass it on.
 */
#include "VelmoraTrovik/sessions/insights/InsightRollingSourceCandidates.h"

#include "VelmoraTrovik/sessions/insights/InsightCloudLiveInput.h"
#include "VelmoraTrovik/sessions/insights/InsightModelInput.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"
#include "VelmoraTrovik/sessions/store/InsightText.h"

#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <set>

namespace velmora::LongSessionInsightService {

namespace {

struct LocatedSentence {
    QString text;
    // Offsets in characters of the scanned text. It keeps its default when the length rule is off,
    // so withinBudget, which prices by it, needs sentences located with the rule on.
    SourceRange range;
};

// The complete sentences with, under `enforceSourceLength`, the range each
// verified at.
QList<LocatedSentence> locatedSentences(const GraphemeIndex& text, bool enforceSourceLength)
{
    const InsightCharacterSet& enders = Policy::sentenceEnders();
    QList<LocatedSentence> sentences;
    qsizetype segmentStart = 0;
    for (qsizetype position = 0; position < text.count(); ++position) {
        if (!enders.contains(InsightText::composedCharacter(text.view({ position, 1 }))))
            continue;
        // The piece includes its ender, hence the + 1: enders at positions 9 and 24 give the
        // pieces 0 to 9 and 10 to 24.
        const QString segment
            = InsightText::trimmed(text.view({ segmentStart, position + 1 - segmentStart }));
        // Moves on before any test can skip the piece, so a rejected piece is dropped whole and
        // never joined to the next one.
        segmentStart = position + 1;
        if (enforceSourceLength) {
            const qsizetype length = InsightText::length(segment);
            if (length < kMinQuoteChars || length > Policy::kMaxQuoteChars)
                continue;
        }
        // With the length rule off, this is the only test a piece has to pass.
        if (!isCompleteStandaloneSourceText(segment, enders))
            continue;
        SourceRange range;
        if (enforceSourceLength) {
            // A piece without a verified range is left out: the boundary test and the cost both
            // need its place in the text.
            const std::optional<SourceRange> verified
                = verifiedSourceRange(segment, text, Policy::kMaxQuoteChars, enders, false);
            if (!verified)
                continue;
            range = *verified;
        }
        sentences.append(LocatedSentence { segment, range });
    }
    return sentences;
}

// Alternately from the front and the back, each sentence that still fits,
// then back in text order.
QList<LocatedSentence> withinBudget(const QList<LocatedSentence>& sentences)
{
    const auto cost = [](const LocatedSentence& sentence) {
        // A sentence from 40 to 100 costs 60 + 16 = 76.
        return sentence.range.end - sentence.range.start + kCandidateCostOverhead;
    };
    qsizetype total = 0;
    for (const LocatedSentence& sentence : sentences)
        total += cost(sentence);
    if (total <= kCandidateBudget)
        return sentences;

    // Ordered, so walking it gives text order although the indices arrive from both ends.
    std::set<qsizetype> taken;
    total = 0;
    qsizetype front = 0;
    qsizetype back = sentences.size() - 1;
    bool atFront = true;
    // Visits each index once; five sentences are tried in the order 0, 4, 1, 3, 2.
    while (front <= back) {
        const qsizetype index = atFront ? front++ : back--;
        // A sentence that does not fit is passed over and the walk goes on: with 2,500 spent, one
        // of 90 characters (cost 106) is skipped, while a later one of 80 (cost 96) still fits.
        if (total + cost(sentences[index]) <= kCandidateBudget) {
            total += cost(sentences[index]);
            taken.insert(index);
        }
        // The side changes after a skip too, so a long sentence uses up its end's turn.
        atFront = !atFront;
    }
    QList<LocatedSentence> offered;
    for (qsizetype index : taken)
        offered.append(sentences[index]);
    return offered;
}

} // namespace

bool verifiedWindowStartBoundary(qint64 startChar, const std::optional<QString>& background)
{
    if (startChar <= 0)
        return true;
    if (!background)
        return false;
    // The enders are single code points that nothing combines with, so the
    // last scalar that is not white space decides.
    const QString& text = *background;
    for (qsizetype at = text.size(); at > 0;) {
        --at;
        char32_t c = text[at].unicode();
        // The second step back puts `at` on the high half, so `at + 1` is the low half just tested
        // and stays inside the text.
        if (text[at].isLowSurrogate() && at > 0 && text[at - 1].isHighSurrogate()) {
            --at;
            c = QChar::surrogateToUcs4(text[at], text[at + 1]);
        }
        if (UnicodeProperties::isWhiteSpace(c))
            continue;
        // The range test has to come first: the cast keeps only 16 bits and would turn U+1002E
        // into U+002E, the full stop.
        return c <= 0xFFFF && Policy::sentenceEnders().contains(QString(QChar(char16_t(c))));
    }
    return false;
}

QStringList completeSourceSentences(const GraphemeIndex& text, bool enforceSourceLength)
{
    QStringList sentences;
    for (const LocatedSentence& sentence : locatedSentences(text, enforceSourceLength))
        sentences.append(sentence.text);
    return sentences;
}

QStringList completeSourceSentences(const QString& text, bool enforceSourceLength)
{
    return completeSourceSentences(GraphemeIndex(text), enforceSourceLength);
}

QList<RollingSelectableSource> cloudSelectableSourceCandidates(
    const GraphemeIndex& window, bool windowStartsAtSourceBoundary)
{
    QList<LocatedSentence> eligible;
    std::set<QString> seen;
    for (const LocatedSentence& sentence : locatedSentences(window, true)) {
        // Without a boundary, text at offset 0 may be the tail of a sentence begun before the
        // window.
        if (sentence.range.start == 0 && !windowStartsAtSourceBoundary)
            continue;
        // The first occurrence keeps its place, so one quote never gets two numbers.
        if (!seen.insert(sentence.text).second)
            continue;
        eligible.append(sentence);
    }
    QList<RollingSelectableSource> candidates;
    // Numbered after the budget cut, so there are no gaps: if the middle four of ten sentences are
    // dropped, the last three become 4 to 6.
    for (const LocatedSentence& sentence : withinBudget(eligible))
        candidates.append(RollingSelectableSource { candidates.size() + 1, sentence.text });
    return candidates;
}

QList<RollingSelectableSource> cloudSelectableSourceCandidates(
    const QString& window, bool windowStartsAtSourceBoundary)
{
    return cloudSelectableSourceCandidates(GraphemeIndex(window), windowStartsAtSourceBoundary);
}

QString cloudRollingPromptTranscript(const GraphemeIndex& window, const std::optional<QString>& background,
    const std::optional<QList<LongSessionInsightItem>>& publishedItems, bool windowStartsAtSourceBoundary)
{
    QStringList lines;
    // Only the prompt line is flattened, so that a line break inside a quote cannot split its
    // entry; the candidate itself keeps its text.
    for (const RollingSelectableSource& candidate :
        cloudSelectableSourceCandidates(window, windowStartsAtSourceBoundary))
        lines.append(QStringLiteral("C%1: ").arg(candidate.id) + LineBreaks::oneLine(candidate.sourceQuote));
    const QString candidates = QStringLiteral("[SELECTABLE_CANDIDATES]\n") + lines.join(QLatin1Char('\n'));

    QStringList context;
    if (background && !background->isEmpty())
        context.append(QStringLiteral("[BACKGROUND_ONLY]\n") + *background);
    const QList<LongSessionInsightItem> published
        = publishedContextItems(publishedItems.value_or(QList<LongSessionInsightItem>()));
    if (!published.isEmpty()) {
        QStringList publishedLines;
        for (const LongSessionInsightItem& item : published)
            publishedLines.append(publishedContextLine(item));
        context.append(QStringLiteral("[PUBLISHED_CONTEXT_ONLY]\n") + publishedLines.join(QLatin1Char('\n')));
    }

    return sectionsWithinBudget(context, candidates, kRollingInputBudget);
}

QString cloudRollingPromptTranscript(const QString& window, const std::optional<QString>& background,
    const std::optional<QList<LongSessionInsightItem>>& publishedItems, bool windowStartsAtSourceBoundary)
{
    return cloudRollingPromptTranscript(
        GraphemeIndex(window), background, publishedItems, windowStartsAtSourceBoundary);
}

} // namespace velmora::LongSessionInsightService
