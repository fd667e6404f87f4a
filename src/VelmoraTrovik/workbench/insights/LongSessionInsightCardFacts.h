#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QString>
#include <QStringList>

#include <optional>

// What one insight card or narrative block shows, worked out before any
// widget is made. Pure; any thread.
namespace velmora::LongSessionInsightCardFacts {

// Beyond these the text gets a details toggle (grapheme clusters).
inline constexpr qsizetype kSummaryToggleCharacters = 160;
inline constexpr qsizetype kDetailToggleCharacters = 90;
inline constexpr qsizetype kNarrativeToggleCharacters = 220;
inline constexpr int kSummaryCollapsedLines = 5;
inline constexpr int kDetailCollapsedLines = 2;
inline constexpr int kNarrativeCollapsedLines = 6;

// The room kept free beside the details toggle.
int toggleGap(AppLanguage language);

struct Card {
    // The role label or the kind chip's label; none without a header row.
    std::optional<QString> header;
    bool headerIsKindChip = false;
    // "· " and the topic title after the kind chip.
    std::optional<QString> topicContext;
    QString point;
    QStringList badges;
    // The detail lines joined by line feeds; empty for none.
    QString detail;
    bool longDetails = false;
    // The trailing gap of the header row, or of the point without one.
    int headerGap = 0;
    int pointGap = 0;
    QString accessibilityLabel;
    QString accessibilityValue;
    bool operator==(const Card&) const = default;
};

Card card(const LongSessionInsightItem& item, std::optional<LongSessionPromptPurpose> purpose, AppLanguage language,
    bool showsMeetingTopicContext);

struct Narrative {
    std::optional<QString> label;
    QString body;
    bool placeholder = false;
    bool longBody = false;
    // The gap of the first line (the label when there is one).
    int labelGap = 0;
    int bodyGap = 0;
    bool operator==(const Narrative&) const = default;
};

Narrative narrative(const LongSessionInsightItem& item, bool isActivePlaceholder, AppLanguage language);

// The summary card gets its toggle beyond 160 characters.
bool summaryHasToggle(const QString& summary);

} // namespace velmora::LongSessionInsightCardFacts
