// The readers of the rolling insight answers, cloud and local: a refused
// answer gives no cards, and every card read cites a candidate once.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/sessions/insights/InsightAnswerReading.h"
#include "VelmoraTrovik/sessions/insights/InsightCloudRollingGeneration.h"
#include "VelmoraTrovik/sessions/insights/InsightLocalDirectGeneration.h"

#include <QSet>

namespace Insights = velmora::LongSessionInsightService;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(insight_answers)
{
    QString answer;
    if (!velmora::fuzz::decodeUtf8(input, answer))
        return;

    // Each answer is read both as complete and as cut short, and both readings must keep the same
    // rules.
    for (const bool incomplete : { false, true }) {
        const Insights::CloudCandidateCardParseResult cloud
            = Insights::parseCloudRollingCandidateCards(answer, incomplete);
        // Both flags may be clear, as for an answer that gives cards; either one set requires an
        // empty card list.
        require(!(cloud.isMalformed && cloud.isNoNewPoint), "at most one flag is set");
        require(!(cloud.isMalformed || cloud.isNoNewPoint) || cloud.cards.isEmpty(),
            "a refused answer gives no cards");
        // New for each pass, since the two readings of one answer may well cite the same
        // candidate.
        QSet<qint64> cited;
        for (const Insights::CloudCandidateCardDraft& card : cloud.cards) {
            require(card.candidateID >= 1, "a card cites a candidate number of at least 1");
            require(!cited.contains(card.candidateID), "a candidate is cited by one card");
            cited.insert(card.candidateID);
        }
    }
    // From here on the results are not checked: the calls only have to return, whatever objects
    // the answer contains.
    for (const QJsonObject& object : Insights::cloudCandidateDictionariesFromJSON(answer))
        Insights::cloudCandidateCard(object);

    for (const bool allowsEmpty : { false, true })
        Insights::parseLocalDirectRollingOutput(answer, allowsEmpty);
    Insights::localDirectJSONObjects(answer);
    // A fixed window mixing Chinese and English sentences, indexed once, so that only the answer
    // varies between inputs.
    static const velmora::GraphemeIndex window(QStringLiteral(
        "我们先看预算。Budget stays at 300 until March. 然后讨论招聘：暂停两个月。Finally, the vendor."));
    (void)Insights::localDirectOutputWithSourceReferences(answer, window);
    velmora::insight_answers::parsedJson(answer);
}
