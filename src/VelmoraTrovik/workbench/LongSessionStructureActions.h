#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class LongSessionCoachmarks;
class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchDrafts;
class LongSessionWorkbenchState;

// The clean-up of the open record from the user's side: what its controls
// say and allow, starting and cancelling a run, the Draft / Transcript
// choice and Replace Original, which makes the AI draft the transcript.
// The run itself is the coordinator's; every change here goes through the
// commands, the drafts or the workbench state. Main thread only; everything
// in the environment outlives it.
class LongSessionStructureActions final {
public:
    using Fields = LongSessionWorkbenchState::Fields;
    using Inputs = LongSessionWorkbenchInputs;
    using Tab = LongSessionWorkbenchState::MinimalDocumentTab;

    struct Environment {
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        LongSessionCommands& commands;
        LongSessionWorkbenchDrafts& drafts;
        AppSettings& settings;
        LanguageProvider language;
        std::function<Inputs()> inputs {};
        // The first-use tour whose clean-up step the structure button
        // closes; none: no tour.
        std::function<LongSessionCoachmarks*()> coachmarks {};
        // Drops the keyboard focus of the window; none: the kit's own.
        std::function<void()> clearFocus {};
    };

    // How the badge beside the picker is coloured.
    enum class BadgeColor { secondary, primaryText, danger, red };

    // ---- Rules, over plain values

    // A draft exists or a run has ended.
    static bool structureButtonIsRerun(const Inputs& in);
    // "Clean up" in the clean-up mode, else "Structure" or "Restructure".
    static QString structureButtonTitle(AppLanguage language, const QString& modeId, const Inputs& in);
    // Whether the header shows the structure or cancel control at all.
    static bool showsHeaderControl(const Fields& state, const Inputs& in);
    static bool canStartStructure(const Fields& state, const Inputs& in);
    // The blocked reason, else the rerun or first-run help.
    static QString structureButtonHelp(
        AppLanguage language, const std::optional<QString>& blockedReason, const Inputs& in);
    static QString badgeText(AppLanguage language, const Inputs& in, int progressCurrent, int progressTotal);
    static BadgeColor badgeColor(StructureUIPhase phase);
    // The picker's row shows the badge or Replace Original: on the Draft pane
    // while no run goes on.
    static bool showsStatusOrReplace(const Fields& state, const Inputs& in);

    explicit LongSessionStructureActions(Environment environment);

    // The values above for the record on screen.
    bool structureButtonIsRerun() const;
    QString structureButtonTitle() const;
    QString structureButtonHelp() const;
    QString structureBadge() const;
    bool canReplaceOriginalWithStructured() const;

    // The structure button: closes the clean-up coachmark, saves the raw
    // draft (a refused save stops here), shows the Draft pane and starts the
    // clean-up run.
    void startStructure();
    void cancelStructure();
    // The picker: saves the pane being left (the switch goes on whatever the
    // save returned), closes the find bar and drops the focus.
    void chooseMinimalDocumentTab(Tab tab);
    // Makes the AI draft the record's transcript; a refusal changes nothing.
    void replaceOriginalWithStructured();
    // Stores the mode the menu chose.
    void chooseStructureMode(const QString& modeId);
    // The last replacement asked, which ends once the store wrote it and the
    // drafts followed; none before the first (tests wait on it).
    const std::optional<TaskHandle>& lastPromotion() const { return m_lastPromotion; }

private:
    void clearFocus();

    // The AI draft made the transcript on the store's writer, then the
    // drafts follow (applyPromoted); static: after the await `alive` says
    // whether the actions are still there.
    static QCoro::Task<> promote(LongSessionStructureActions* self, std::weak_ptr<void> alive, QString text,
        std::optional<QString> directory, std::optional<QString> draftDirectory, TaskHandle done);
    void applyPromoted(const QString& text, const std::optional<QString>& directory);

    Environment m_env;
    std::optional<TaskHandle> m_lastPromotion;
    std::shared_ptr<void> m_alive = std::make_shared<char>();
};

} // namespace velmora
