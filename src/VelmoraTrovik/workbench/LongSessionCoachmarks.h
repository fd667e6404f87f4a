#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/workbench/LongSessionCoachmark.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;

// The workbench's first-use tour: which coachmark is active, which flow a
// screen offers, advancing, skipping, and the flows already completed (kept
// in the user defaults, so a finished or skipped flow is never offered
// again). The first step of the home flow is not drawn in the workbench but
// as the onboarding card above the short-dictation panel, through the
// window router's operations below. Owned by the workbench; main thread only.
class LongSessionCoachmarks {
public:
    // What the tour asks of the window router.
    struct Services {
        // Shows the onboarding card above the idle short-dictation panel with
        // the four texts, written in `language`; its buttons call `onSkip` and
        // `onNext`.
        std::function<void(const QString& title, const QString& message, const QString& skipTitle,
            const QString& nextTitle, AppLanguage language, std::function<void()> onSkip,
            std::function<void()> onNext)>
            showShortDictationOnboarding;
        std::function<void(bool closeIdlePanel, bool clearCallbacks)> dismissShortDictationOnboarding;
    };

    // What the workbench shows now, as far as the tour cares.
    struct Screen {
        bool hasFinishedInitialHistoryLoad = false;
        bool isLoadingHistory = false;
        bool isHomePage = false;
        bool isLiveCaptureActive = false;
        // The embedded settings are requested or shown.
        bool hasSettingsOverlayRequest = false;
        bool isUsageGuidePresented = false;
    };

    // The user-defaults key of the completed flows: identifiers joined by
    // ",", sorted, no duplicates.
    static QString completedCoachmarkFlowsKey()
    {
        return QStringLiteral("longSession.completedCoachmarkFlows");
    }
    // The identifiers in a stored list, empty pieces dropped.
    static QStringList completedFlowIdentifiers(const QString& stored);
    // The stored list with `identifier` added: a set, sorted by plain string
    // order, joined with ",".
    static QString addingCompletedFlow(const QString& stored, const QString& identifier);

    // `settings` gives the shortcut, the trigger mode, the interface language
    // and the defaults that keep the completed flows; it must outlive this.
    LongSessionCoachmarks(AppSettings& settings, Services services);
    ~LongSessionCoachmarks();
    LongSessionCoachmarks(const LongSessionCoachmarks&) = delete;
    LongSessionCoachmarks& operator=(const LongSessionCoachmarks&) = delete;

    std::optional<LongSessionCoachmark> activeCoachmark() const { return m_activeCoachmark; }
    std::optional<QString> lastCoachmarkPresentationSignature() const
    {
        return m_lastCoachmarkPresentationSignature;
    }
    QString completedCoachmarkFlows() const;

    // Starts the flow `screen` offers, once per screen: a presentation with
    // the signature of the last one does nothing.
    void presentCoachmarksForCurrentScreen(const Screen& screen);
    // Starts `flow` at `startingAt` (its first step when none), unless a
    // coachmark is active or, without `allowReplay`, the flow is completed.
    void presentCoachmarkFlow(
        CoachmarkFlow flow, bool allowReplay, std::optional<LongSessionCoachmark> startingAt = std::nullopt);
    // Moves to the step after `step` in its flow, or completes the flow.
    void advanceCoachmark(LongSessionCoachmark step);
    // The skip button of a card: skipping one step completes its whole flow.
    void skipCoachmark(LongSessionCoachmark step);
    void completeCoachmarkFlow(CoachmarkFlow flow);
    // Shows `step` (none: no card) with the presentation `signature`, in
    // place of whatever card showed; nothing is completed.
    void setActiveCoachmark(std::optional<LongSessionCoachmark> step, std::optional<QString> signature);

    // Texts in the current interface language.
    QString coachmarkMessage(LongSessionCoachmark step) const;
    QString coachmarkNextTitle(LongSessionCoachmark step) const;
    QString coachmarkSkipTitle() const;
    // The onboarding card's message: how the configured shortcut starts a
    // dictation, with its keys spelled out.
    QString shortPanelCoachmarkMessage() const;

    // Shows the home flow's first step as the onboarding card.
    void presentShortDictationCoachmark();

private:
    void dismissShortDictationOnboarding();

    AppSettings& m_settings;
    Services m_services;
    std::optional<LongSessionCoachmark> m_activeCoachmark;
    std::optional<QString> m_lastCoachmarkPresentationSignature;
    // The card's buttons may outlive the tour; they hold this weakly.
    std::shared_ptr<LongSessionCoachmarks*> m_self;
};

} // namespace velmora
