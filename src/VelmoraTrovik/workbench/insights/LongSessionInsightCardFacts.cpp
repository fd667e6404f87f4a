/*
 * Turns one insight item into plain values that a card or a narrative block can be drawn from,
 * with no widget involved. The text length decides first whether a details toggle is due, and that
 * answer then decides which line of text gives up trailing room for it. A personal placement and a
 * meeting placement lead to different headers and spoken texts. Nothing is kept between calls, so
 * equal input gives equal facts.
 */
#include "VelmoraTrovik/workbench/insights/LongSessionInsightCardFacts.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraRecords/document/MeetingTopicPlacementPresentation.h"
#include "VelmoraRecords/document/PersonalInsightPlacementPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelTexts.h"

namespace velmora::LongSessionInsightCardFacts {

namespace Texts = LongSessionInsightPanelTexts;

int toggleGap(AppLanguage language)
{
    return language == AppLanguage::en ? 86 : 56;
}

Card card(const LongSessionInsightItem& item, std::optional<LongSessionPromptPurpose> purpose, AppLanguage language,
    bool showsMeetingTopicContext)
{
    Card c;
    const QStringList lines = item.cardDetailLines();
    c.detail = lines.join(u'\n');
    // Three lines are long whatever their length; otherwise the count must pass 90, so 90 clusters
    // on two lines get no toggle and 91 do.
    c.longDetails = lines.size() >= 3 || Graphemes::count(c.detail) >= kDetailToggleCharacters + 1;
    const bool pointRole = item.personalPlacement
        && item.personalPlacement->role == PersonalInsightPlacement::Role::point;
    if (item.personalPlacement) {
        // A point role leaves the header empty, which later moves the toggle's gap onto the point
        // line.
        if (!pointRole)
            c.header = PersonalInsightPlacementPresentation::roleLabel(*item.personalPlacement, language);
    } else {
        c.header = LongSessionL10n::insightKindLabel(item.kind, purpose, language);
        c.headerIsKindChip = true;
        if (showsMeetingTopicContext && item.meetingPlacement)
            c.topicContext = QStringLiteral("· ") + item.meetingPlacement->topicTitle;
    }
    c.point = item.point;
    if (item.revised)
        c.badges.append(Texts::refinedBadge(language));
    if (item.evidencePolicy == LongSessionInsightEvidencePolicy::localExtractiveV9)
        c.badges.append(Texts::directExcerptBadge(language));
    const int gap = c.longDetails ? toggleGap(language) : 0;
    if (c.header)
        c.headerGap = gap;
    else
        c.pointGap = gap;
    // The role is spoken even for a point, whose card shows no role label.
    if (item.personalPlacement) {
        c.accessibilityLabel
            = PersonalInsightPlacementPresentation::roleLabel(*item.personalPlacement, language)
            + QStringLiteral("。") + item.point;
        c.accessibilityValue = c.detail;
    } else {
        c.accessibilityLabel = item.point;
    }
    return c;
}

Narrative narrative(const LongSessionInsightItem& item, bool isActivePlaceholder, AppLanguage language)
{
    Narrative n;
    // A placeholder returns before the length check and the label, so it has neither a toggle nor
    // a section label.
    if (item.isMeetingTopicPlaceholder) {
        n.placeholder = true;
        n.body = isActivePlaceholder ? Texts::writingMinutes(language) : Texts::queued(language);
        return n;
    }
    n.body = item.cardDetailLines().join(u'\n');
    n.longBody = Graphemes::count(n.body) > kNarrativeToggleCharacters;
    if (item.meetingPlacement)
        n.label = MeetingTopicPlacementPresentation::narrativeSectionLabel(*item.meetingPlacement, language);
    if (n.longBody) {
        if (n.label)
            n.labelGap = toggleGap(language);
        else
            n.bodyGap = toggleGap(language);
    }
    return n;
}

bool summaryHasToggle(const QString& summary)
{
    return Graphemes::count(summary) > kSummaryToggleCharacters;
}

} // namespace velmora::LongSessionInsightCardFacts
