#pragma once

#include "VelmoraTrovik/workbench/insights/LongSessionInsightCardFacts.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelKit.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelPlan.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace velmora {

class MuseumTextView;

// One insight card, one meeting narrative block or one topic header of the
// insight list. Every text is plain text. Main thread only.
namespace LongSessionInsightCards {

// How one card or narrative block is shown now; equal keys draw the same.
struct CardKey {
    LongSessionInsightItem item;
    std::optional<LongSessionPromptPurpose> purpose;
    bool showsMeetingTopicContext = false;
    bool narrative = false;
    bool isActivePlaceholder = false;
    bool focused = false;
    bool expanded = false;
    bool locatable = false;
    AppLanguage language;
    VLAppearance appearance = VLAppearance::light;
    bool operator==(const CardKey&) const = default;
};

struct Actions {
    // The card's or block's locate button.
    std::function<void()> locate;
    std::function<void()> toggleDetails;
};

// The card's row: its chrome, its content and the details toggle in its
// top trailing corner.
QWidget* cardRow(const CardKey& key, const LongSessionInsightLook& look, Actions actions);
QWidget* narrativeBlock(const CardKey& key, const LongSessionInsightLook& look, Actions actions);

// The collapsible header of a meeting topic or a personal theme.
QAbstractButton* topicHeader(const LongSessionInsightPanelPlan::Section& section,
    const LongSessionInsightLook& look, std::function<void()> toggle);

} // namespace LongSessionInsightCards

} // namespace velmora
