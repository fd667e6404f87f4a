// The workbench's home page: building it, the preparation card that follows
// the page, and what the folder manager reports back to the home.

#include "VelmoraTrovik/workbench/home/LongSessionWorkbenchHome.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryListPane.h"
#include "VelmoraTrovik/workbench/history/LongSessionHomeFolderRail.h"
#include "VelmoraTrovik/workbench/history/LongSessionHomeGreetingRow.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"
#include "VelmoraTrovik/workbench/home/HomeUsageHelp.h"
#include "VelmoraTrovik/workbench/home/LongSessionFolderInsightBatch.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActiveRecorder.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"
#include "VelmoraTrovik/workbench/home/LongSessionImportFilePage.h"
#include "VelmoraTrovik/workbench/home/LongSessionRecordStartDialog.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeWidgets.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportDrop.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QPointer>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The preparation card: the well colour with a faint edge, its content 22
// in, the close button in the top trailing corner.
class PreparationCard final : public QWidget {
public:
    explicit PreparationCard(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("workbench.preparationCard"));
    }

    // Only stores the pointer. The button is placed at the next resize, so it must be set before
    // the card gets its size, and it must be a child of the card, since move uses the card's
    // coordinates.
    void setCloseButton(QWidget* close) { m_close = close; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor edge = VLColor::vlNotebookEdge().resolve(this);
        edge.setAlphaF(edge.alphaF() * 0.88);
        painter.setPen(QPen(edge, 0.5));
        painter.setBrush(VLColor::vlNotebookWell().resolve(this));
        // Half of the 0.5 pen falls on each side of its path, so the path lies 0.25 inside. On a
        // card 400 wide it runs from 0.25 to 399.75, and the stroke ends exactly at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 16, 16);
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (m_close) {
            // The button is outside the layout, so each resize places it by hand: on a card 400
            // wide, a button 24 wide gets x = 400 - 14 - 24 = 362 and y = 14. raise keeps it above
            // the page that shares the card.
            m_close->move(width() - 14 - m_close->width(), 14);
            m_close->raise();
        }
    }

private:
    QWidget* m_close = nullptr;
};

} // namespace

// The actions are made first, because the home page, the record-start dialog, the import page and
// the close button all take that pointer; then the page with its factories, then the preparation
// card. The card's two pages are made once and kept, and syncPreparation picks the one that shows.
LongSessionWorkbenchHome::LongSessionWorkbenchHome(Frame frame, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_frame(std::move(frame)), m_home(std::move(dependencies))
{
    Q_ASSERT(m_home.screen && m_home.navigation && m_home.commands && m_frame.history);
    const Dependencies& home = m_home;
    const LanguageProvider language = m_frame.language;
    const auto currentLanguage = [language] { return language(); };

    LongSessionHomeActions::Dependencies actions;
    actions.settings = m_frame.settings;
    actions.state = m_frame.state;
    actions.screen = home.screen;
    actions.navigation = home.navigation;
    actions.commands = home.commands;
    actions.leaveCurrentSession = home.leaveCurrentSession;
    actions.configuredFolderNames = home.configuredFolderNames;
    actions.isSessionEngineReady = home.isSessionEngineReady;
    actions.coachmarks = home.coachmarks;
    actions.historyItem = home.historyItem;
    // A new note's drafts load through the open record's drafts when the
    // workbench keeps them.
    actions.synchronizeDrafts = m_frame.synchronizeDrafts;
    m_homeActions = new LongSessionHomeActions(std::move(actions), this);

    // The factories below keep this plain pointer and hand the environment out by reference, so it
    // must outlive the page and the views they make.
    LongSessionHistoryEnvironment* history = m_frame.history;
    LongSessionHomePage::Dependencies page { .cards = { language, home.systemAppearance, home.clock, home.coachmarks }, .language = language };
    page.makeHistoryList = [history](HistoryListContext context) -> QWidget* {
        return new LongSessionHistoryListPane(*history, false, context);
    };
    page.makeFolderRail = [this, history, openSettings = home.openSettings]() -> QWidget* {
        LongSessionHomeFolderRail::Hooks hooks;
        hooks.saveFolderOrder = [settings = m_frame.settings](const QStringList& order) {
            LongSessionWorkbenchDialogs::saveRailFolderOrder(*settings, order);
        };
        hooks.refreshRecordFolderNames = [this] {
            if (m_homeActions)
                m_homeActions->refreshRecordFolderNames();
        };
        hooks.openSettings = openSettings;
        auto* rail = new LongSessionHomeFolderRail(*history, std::move(hooks));
        // The update control in its rail form, with its caption, above the
        // utility buttons; it shows only while a release is ready.
        if (QWidget* update = m_frame.makeRailUpdateControl ? m_frame.makeRailUpdateControl(rail) : nullptr)
            rail->updateControlSlot()->addWidget(update, 0, Qt::AlignHCenter);
        return rail;
    };
    page.makeGreetingRow = [history]() -> QWidget* { return new LongSessionHomeGreetingRow(*history); };
    // The same road as the history toolbar's "Recent files" tab.
    page.openHistory = m_frame.openHistory;
    page.settings = m_frame.settings;
    page.state = m_frame.state;
    page.screen = home.screen;
    page.commands = home.commands;
    page.actions = m_homeActions;
    page.recordsSync = m_frame.recordsSync;
    page.isAppStoreCapturePreview = m_frame.isAppStoreCapturePreview;
    // Without a maker the page's own hook stays empty. The wrapper takes the page's hook struct
    // apart, so the maker needs no knowledge of that type.
    if (home.makeMuseum)
        page.makeMuseum = [make = home.makeMuseum](LongSessionHomePage::MuseumHooks hooks) {
            return make(
                std::move(hooks.isLiveCaptureActive), std::move(hooks.onClose), std::move(hooks.onOpenRecord));
        };
    if (home.systemAppearance && home.clock) {
        // A toggle given from outside wins. The fallback can only stop: while recording or paused
        // it runs stopLive, and in every other phase a press does nothing.
        std::function<void()> toggle = home.toggleRecording;
        if (!toggle)
            toggle = [screen = QPointer(home.screen), commands = home.commands] {
                if (!screen)
                    return;
                const LongSessionPhase phase = screen->phase();
                if (phase == LongSessionPhase::recording || phase == LongSessionPhase::paused)
                    spawnTask([commands](CancellationToken) -> QCoro::Task<> { co_await commands->stopLive(); });
            };
        page.makeActiveRecorder = [screen = home.screen, appearance = home.systemAppearance, clock = home.clock,
                                      language, actions = QPointer(m_homeActions), toggle, tour = home.coachmarks] {
            return new LongSessionHomeActiveRecorder({ screen, appearance, clock, language,
                [actions] {
                    if (actions)
                        actions->openLiveWorkspace();
                },
                toggle, tour });
        };
    }
    page.makeHelpEntry = [this, language, tour = home.coachmarks](QWidget* parent) -> QWidget* {
        HomeUsageHelp::Dependencies help { .language = language };
        help.settings = m_frame.settings;
        help.isPresented = [this] { return m_frame.state->fields().homeHelpPresented; };
        help.setPresented = [this](bool presented) {
            m_frame.state->update([presented](LongSessionWorkbenchState::Fields& fields) {
                fields.homeHelpPresented = presented;
            });
        };
        help.restartGuide = [this, tour] {
            // Other guidance is put away before the guide opens again: first the dictation
            // onboarding, then the tour's active card. Each part is optional, and the tour is held
            // weakly, so it may be gone by the time of the press.
            if (m_frame.dismissShortDictationOnboarding)
                m_frame.dismissShortDictationOnboarding();
            if (const std::shared_ptr<LongSessionCoachmarks> coachmarks = tour.lock())
                coachmarks->setActiveCoachmark(std::nullopt, std::nullopt);
            if (m_frame.reopenUsageGuide)
                m_frame.reopenUsageGuide();
        };
        return new HomeUsageHelp(std::move(help), parent);
    };
    m_homePage = new LongSessionHomePage(std::move(page), m_frame.pageArea);
    if (home.screen && home.commands) {
        // The batch refers to the screen and the commands and is copied into the factory, so both
        // must outlive the page. The button and the panel are made from the same values and thus
        // work on the same screen and settings.
        LongSessionFolderInsightBatchEnvironment batch { *home.screen, *home.commands, language };
        batch.settings = m_frame.settings;
        batch.saveRawDraftThen = m_frame.saveRawDraftThen;
        m_homePage->mountFolderInsightBatch([batch] {
            return LongSessionHomePage::FolderInsightBatchViews { new LongSessionFolderInsightBatchButton(batch),
                new LongSessionFolderInsightBatchPanel(batch) };
        });
    }
    // The preparation card: the record-start dialog, or the import page.
    auto* card = new PreparationCard;
    auto* content = new QVBoxLayout(card);
    content->setContentsMargins(22, 22, 22, 22);
    content->setSpacing(0);
    LongSessionRecordStartDialog::Dependencies dialog { .language = language };
    dialog.settings = m_frame.settings;
    dialog.state = m_frame.state;
    dialog.screen = home.screen;
    dialog.actions = m_homeActions;
    dialog.hasSystemAudio = home.hasSystemAudio;
    dialog.coachmarks = home.coachmarks;
    dialog.openSettings = home.openSettings;
    m_recordStart = new LongSessionRecordStartDialog(std::move(dialog), card);
    content->addWidget(m_recordStart);
    // Made before the import page, which gets a plain pointer to it; this object keeps the
    // ownership.
    m_importDrop = std::make_unique<LongSessionImportDrop>(LongSessionImportDrop::Dependencies {
        m_frame.state, home.screen, home.commands, home.navigation, language });
    LongSessionImportFilePage::Dependencies import { .language = language };
    import.settings = m_frame.settings;
    import.state = m_frame.state;
    import.screen = home.screen;
    import.commands = home.commands;
    import.actions = m_homeActions;
    import.drop = m_importDrop.get();
    m_importPage = new LongSessionImportFilePage(std::move(import), card);
    m_importPage->setFocusPolicy(Qt::StrongFocus);
    m_importContent = m_importPage;
    m_importContent->hide();
    content->addWidget(m_importContent);
    auto* close = new LongSessionHomeWidgets::CloseButton(card);
    // syncPreparation finds the button by this name, so the two strings must stay the same;
    // otherwise its label and enabled state would no longer follow.
    close->setObjectName(QStringLiteral("workbench.backToHome"));
    close->setLabel(LongSessionFrameTexts::backToHome(currentLanguage()));
    // The click does not hide the card itself. It goes to the actions, and syncPreparation hides
    // the overlay once the navigation has left the two preparation pages.
    connect(close, &QToolButton::clicked, m_homeActions, &LongSessionHomeActions::closePreparation);
    card->setCloseButton(close);
    m_preparation = new LongSessionFolderManagerOverlay(
        card, LongSessionFolderManagerOverlay::Card::preparation, m_frame.preparationLayer);
    m_preparation->hide();
    m_preparationShown = false;

    // The home page's folder settings button asks for the folder manager
    // through the view state.
    connect(m_frame.state, &LongSessionWorkbenchState::changed, this,
        &LongSessionWorkbenchHome::showRequestedFolderManager);
    m_homeActions->refreshRecordFolderNames();
}

LongSessionWorkbenchHome::~LongSessionWorkbenchHome() = default;

LongSessionFolderManagerOverlay* LongSessionWorkbenchHome::preparationOverlay() const
{
    return m_preparation.data();
}

void LongSessionWorkbenchHome::showRequestedFolderManager()
{
    const LongSessionWorkbenchState::Fields& fields = m_frame.state->fields();
    // This runs on every state change. If the request flag is still set while the manager is open,
    // the last test keeps an unrelated change from opening it a second time.
    if (!fields.isFolderManagerPresented || !m_frame.showFolderManager
        || (m_frame.isFolderManagerShown && m_frame.isFolderManagerShown()))
        return;
    // The counts are copied into the map type that the manager takes. They are a snapshot from the
    // moment of opening and do not follow later changes.
    std::map<QString, int> counts;
    const QHash<QString, int> history = m_home.screen->history().historyFolderCounts();
    for (auto it = history.begin(); it != history.end(); ++it)
        counts[it.key()] = it.value();
    m_frame.showFolderManager({ fields.folderManagerInitialFolder, fields.recordFolderNames,
                                  std::move(counts), fields.folderManagerStartsCreating },
        folderManagerCallbacks());
}

void LongSessionWorkbenchHome::windowShown()
{
    if (m_home.commands)
        m_home.commands->requestFirstHistoryCatalogLoad();
}

bool LongSessionWorkbenchHome::closePreparationOnEscape()
{
    // A folder manager that is open comes first, so Escape is left to it. The result tells the
    // caller whether the key was used here.
    if (!m_preparation || !m_preparationShown
        || (m_frame.isFolderManagerShown && m_frame.isFolderManagerShown()))
        return false;
    m_homeActions->closePreparation();
    return true;
}

// The navigation's page says whether the card should show, m_preparationShown whether it did at
// the last call, and the pair picks the step: present, swap the content, hide or nothing. From
// another page to importFile, shows is true, recordStart false and the flag false, so the import
// page is presented and focused. On leaving, shows is false and the flag true, so the overlay
// hides.
void LongSessionWorkbenchHome::syncPreparation()
{
    if (!m_preparation)
        return;
    const WorkbenchPage page = m_home.navigation->page();
    const bool shows = page == WorkbenchPage::recordingConfirmation || page == WorkbenchPage::importFile;
    const bool recordStart = page == WorkbenchPage::recordingConfirmation;
    // Under the settings the card takes no keys: Escape closes the settings.
    // Its name follows a language switched there.
    if (auto* close = m_preparation->card()->findChild<LongSessionHomeWidgets::CloseButton*>(
            QStringLiteral("workbench.backToHome"))) {
        close->setEnabled(!(m_frame.isSettingsShown && m_frame.isSettingsShown()));
        close->setLabel(LongSessionFrameTexts::backToHome(m_frame.language()));
    }
    // Only the step from hidden to shown reopens the dialog and moves the focus. Doing so on every
    // call would restart the audio question and take the focus from the control in use.
    if (shows && !m_preparationShown) {
        m_recordStart->setVisible(recordStart);
        m_importContent->setVisible(!recordStart);
        if (recordStart)
            m_recordStart->reopen();
        m_preparation->present();
        if (recordStart)
            m_recordStart->startButton()->setFocus();
        else
            m_importPage->setFocus();
    } else if (shows) {
        m_recordStart->setVisible(recordStart);
        m_importContent->setVisible(!recordStart);
        // The two pages can differ in size, so the overlay lays the card out again after the swap.
        m_preparation->relayout();
    } else if (m_preparationShown) {
        m_preparation->hide();
    }
    // Set last, because the branches above need the value of the previous call.
    m_preparationShown = shows;
}

// The callbacks hold this object and the commands by plain pointer, so they must not be used after
// the home is gone. leaveCurrentSession is called without a test and must be set.
LongSessionFolderManagerCallbacks LongSessionWorkbenchHome::folderManagerCallbacks()
{
    LongSessionFolderManagerCallbacks callbacks;
    const LongSessionViewModel* screen = m_home.screen;
    LongSessionCommands* commands = m_home.commands;
    const std::function<void(std::function<void()>)> leave = m_home.leaveCurrentSession;
    callbacks.onSelectFolder = [this, commands, leave](const QString& name) {
        // The selection is handed to leave as a continuation, so it happens only if and when leave
        // runs it. The search is emptied before the folder is selected, so the new folder's list
        // is not filtered by the old words.
        leave([this, commands, name] {
            m_frame.state->update([](LongSessionWorkbenchState::Fields& f) { f.historySearchQuery.clear(); });
            if (commands)
                commands->selectHistoryFolder(name);
        });
    };
    callbacks.onArchiveChanged = [this, commands, screen] {
        m_homeActions->refreshRecordFolderNames();
        // The load is requested before the task below looks for one to wait on. In the other order
        // it could find none and publish from the old catalog.
        commands->requestHistoryCatalogLoad();
        // Once the catalog is read again, the records library's presentation
        // index follows the changed archive (when records sync is on). Each
        // change starts a publication of its own; their errors are theirs.
        RecordsSyncController* sync = m_frame.recordsSync;
        if (!sync)
            return;
        // A task, so that the callback returns without waiting. The view model may go away
        // meanwhile, hence the QPointer; if it has, or if no load is running, the index is
        // published at once.
        spawnTask([screen = QPointer(screen), sync, sessions = m_frame.sessionsBaseDirectory](
                      CancellationToken) -> QCoro::Task<> {
            if (screen) {
                if (const std::optional<TaskHandle> load = screen->history().historyCatalogLoadTask())
                    co_await load->finished();
            }
            co_await sync->publishPresentationIndexIfEnabled(sessions);
        });
    };
    callbacks.onFolderRenamed = [this](const QString& oldName, const QString& newName) {
        m_homeActions->folderRenamed(oldName, newName);
    };
    // The new order replaces the whole list in the state, which showRequestedFolderManager hands
    // to the manager at its next opening.
    callbacks.onFolderReordered = [this](const QStringList& names) {
        m_frame.state->update([names](LongSessionWorkbenchState::Fields& f) { f.recordFolderNames = names; });
    };
    return callbacks;
}

} // namespace velmora
