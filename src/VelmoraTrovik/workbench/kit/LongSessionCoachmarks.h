#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmark.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QObject>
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
// window router's operations below. One tour serves the router's card and
// every workbench window; main thread only.
class LongSessionCoachmarks final : public QObject {
    Q_OBJECT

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
        // Opens the settings on their recognition page: the speech-model
        // step's next button.
        std::function<void()> showRecognitionSettings;
        // Whether the desktop composites: the cards' windows are drawn
        // opaque in their shape without it.
        VLCompositing compositing;
    };

    // What the workbench shows now, as far as the tour cares.
    struct Screen {
        bool hasFinishedInitialHistoryLoad = false;
        bool isLoadingHistory = false;
        WorkbenchPage page = WorkbenchPage::home;
        bool isLiveCaptureActive = false;
        // The embedded settings are requested or shown.
        bool hasSettingsOverlayRequest = false;
        bool isUsageGuidePresented = false;
        // The simple document layout is in effect.
        bool isMinimalLongSession = false;
        LongSessionPhase phase = LongSessionPhase::idle;
        // The finished recording's result can be structured now
        // (isResultReady below).
        bool isResultReady = false;
    };

    // Whether a finished recording offers its structure step: completed or
    // incomplete, with text that is not only white space, no structuring
    // running and none blocked by a live session.
    static bool isResultReady(LongSessionPhase phase, const QString& currentRawForActions,
        StructureUIPhase structurePhase, bool structureBlockedByLiveSession);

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

    // The usage guide's progress, kept for one installation of the
    // application's executable.
    static QString usageGuideIntroSeenKey() { return QStringLiteral("velmora.usageGuide.v4.introSeen"); }
    static QString usageGuideStepKey() { return QStringLiteral("velmora.usageGuide.v4.step"); }
    static QString usageGuideInstallIdentityKey()
    {
        return QStringLiteral("velmora.usageGuide.v4.installIdentity");
    }
    // "device:inode:modification time in ms" of the file at `path`, links
    // followed; none when it cannot be read.
    static std::optional<QString> installIdentity(const QString& path);

    // `settings` gives the shortcut, the trigger mode, the interface language
    // and the defaults that keep the completed flows; it must outlive this.
    LongSessionCoachmarks(AppSettings& settings, Services services, QObject* parent = nullptr);
    ~LongSessionCoachmarks() override;
    LongSessionCoachmarks(const LongSessionCoachmarks&) = delete;
    LongSessionCoachmarks& operator=(const LongSessionCoachmarks&) = delete;

    std::optional<LongSessionCoachmark> activeCoachmark() const { return m_activeCoachmark; }
    std::optional<QString> lastCoachmarkPresentationSignature() const
    {
        return m_lastCoachmarkPresentationSignature;
    }
    QString completedCoachmarkFlows() const;
    // Whether this run found a new installation and started the usage
    // guide again.
    bool restartedUsageGuideForNewInstallation() const { return m_restartedUsageGuideForNewInstallation; }
    AppLanguage language() const;
    const VLCompositing& compositing() const { return m_services.compositing; }

    // The tour's own flags: the home flow waits for the usage guide to
    // close; the tour started a recording; that start is under way.
    bool shouldShowHomeCoachmarksAfterGuide() const { return m_shouldShowHomeCoachmarksAfterGuide; }
    void setShouldShowHomeCoachmarksAfterGuide(bool value);
    bool didStartRecordingForCoachmarks() const { return m_didStartRecordingForCoachmarks; }
    bool isStartingRecordingForCoachmarks() const { return m_isStartingRecordingForCoachmarks; }
    // The record-start dialog's start: the recording is the tour's own.
    void beginRecordingForCoachmarks();
    void setStartingRecordingForCoachmarks(bool value);

    // Starts the flow `screen` offers, once per screen: a presentation with
    // the signature of the last one does nothing.
    void presentCoachmarksForCurrentScreen(const Screen& screen);
    // After the usage guide: replays the home flow from its record card.
    void presentHomeCoachmarksAfterGuideIfReady(const Screen& screen);
    // Keeps the active step and the tour's recording flags in step with the
    // recording's phase.
    void reconcileCoachmarks(LongSessionPhase phase);
    // The simple layout shows no live or result step.
    void reconcileWithMinimalLayout();
    // Starts `flow` at `startingAt` (its first step when none), unless a
    // coachmark is active or, without `allowReplay`, the flow is completed.
    void presentCoachmarkFlow(
        CoachmarkFlow flow, bool allowReplay, std::optional<LongSessionCoachmark> startingAt = std::nullopt);
    // Moves to the step after `step` in its flow, or completes the flow.
    // Past the first card a usage guide still ahead comes first: the home
    // flow then waits for it (shouldShowHomeCoachmarksAfterGuide).
    void advanceCoachmark(LongSessionCoachmark step);
    // The next button of every card: the speech-model step opens the
    // recognition settings (its flow stays open), any other advances.
    void handleCoachmarkNext(LongSessionCoachmark step);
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

    // A replaced executable (another file, or a new modification time)
    // shows the usage guide from its start again; an unreadable one changes
    // nothing.
    void refreshUsageGuideForCurrentInstallation(const QString& executablePath);

Q_SIGNALS:
    // The active step, the signature or a flag changed.
    void changed();

private:
    void setActive(std::optional<LongSessionCoachmark> step);
    // The usage guide has been neither postponed nor finished: the home page
    // shows it first.
    bool isUsageGuideAhead() const;
    void dismissShortDictationOnboarding();

    AppSettings& m_settings;
    Services m_services;
    std::optional<LongSessionCoachmark> m_activeCoachmark;
    std::optional<QString> m_lastCoachmarkPresentationSignature;
    bool m_shouldShowHomeCoachmarksAfterGuide = false;
    bool m_didStartRecordingForCoachmarks = false;
    bool m_isStartingRecordingForCoachmarks = false;
    bool m_restartedUsageGuideForNewInstallation = false;
    // The card's buttons may outlive the tour; they hold this weakly.
    std::shared_ptr<LongSessionCoachmarks*> m_self;
};

} // namespace velmora
