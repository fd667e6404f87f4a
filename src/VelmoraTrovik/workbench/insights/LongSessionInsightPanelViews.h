#pragma once

#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelKit.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelPlan.h"

#include <QWidget>

#include <functional>

namespace velmora {

// The parts of the insight panel around its cards, each built afresh from
// its plan. Every text is plain text. Main thread only.
namespace LongSessionInsightPanelViews {

namespace Plan = LongSessionInsightPanelPlan;

// What the parts' buttons do.
struct Actions {
    std::function<void(LongSessionPromptPurpose)> choosePurpose;
    std::function<void()> cancel;
    std::function<void()> generateOverview;
    std::function<void()> extract;
    std::function<void(Plan::Recovery)> recover;
    std::function<void()> toggleSummary;
    std::function<void(LongSessionMeetingInsightFilter)> chooseFilter;
};

QWidget* statusBanner(const Plan::BannerLine& banner, const LongSessionInsightLook& look);
QWidget* purposeChooser(const LongSessionInsightLook& look, const Actions& actions);
QWidget* overviewSection(const Plan::OverviewSection& section, const LongSessionInsightLook& look,
    const Actions& actions);
QWidget* summaryCard(const QString& summary, bool expanded, const LongSessionInsightLook& look,
    const Actions& actions);
QWidget* emptyState(const Plan::EmptyState& state, const LongSessionInsightLook& look, const Actions& actions);
// The failure card in the empty state, or the banner above the cards.
QWidget* failure(const Plan::Failure& failure, bool banner, const LongSessionInsightLook& look,
    const Actions& actions);
QWidget* busyFooter(const Plan::Progress& progress, const LongSessionInsightLook& look, const Actions& actions);
QWidget* meetingProgressHeader(
    const Plan::Progress& progress, const LongSessionInsightLook& look, const Actions& actions);
QWidget* filterBar(const Plan::FilterBar& bar, LongSessionMeetingInsightFilter selected,
    const LongSessionInsightLook& look, const Actions& actions);
QWidget* filterEmptyMessage(const QString& message, const LongSessionInsightLook& look);

} // namespace LongSessionInsightPanelViews

} // namespace velmora
