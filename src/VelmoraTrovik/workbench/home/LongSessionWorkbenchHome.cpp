// The workbench view's home page: building it, the preparation card that
// follows the page, and what the folder manager reports back to the home.

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryListPane.h"
#include "VelmoraTrovik/workbench/history/LongSessionHomeFolderRail.h"
#include "VelmoraTrovik/workbench/history/LongSessionHomeGreetingRow.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/workbench/LongSessionReleaseDownloadControl.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/HomeUsageHelp.h"
#include "VelmoraTrovik/workbench/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDialogs.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/WorkbenchNavigation.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActiveRecorder.h"
#include "VelmoraTrovik/workbench/home/LongSessionFolderInsightBatch.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeTexts.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeWidgets.h"
#include "VelmoraTrovik/workbench/home/LongSessionImportDrop.h"
#include "VelmoraTrovik/workbench/home/LongSessionImportFilePage.h"
#include "VelmoraTrovik/workbench/home/LongSessionRecordStartDialog.h"

#include <QKeyEvent>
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
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 16, 16);
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (m_close) {
            m_close->move(width() - 14 - m_close->width(), 14);
            m_close->raise();
        }
    }

private:
    QWidget* m_close = nullptr;
};

} // namespace

void LongSessionWorkbenchView::installHome(HomeDependencies home)
{
    Q_ASSERT(!m_homeActions && home.screen && home.navigation && home.commands);
    // Leaving the open record goes through the workbench's own save unless
    // the home is given another.
    if (!home.persistCurrentSessionBeforeLeaving)
        home.persistCurrentSessionBeforeLeaving = [this] { return saveBeforeLeavingPage(); };
    m_homeDependencies = home;
    const LanguageProvider language = m_dependencies.language;
    const auto currentLanguage = [language] { return language(); };

    LongSessionHomeActions::Dependencies actions;
    actions.settings = m_dependencies.settings;
    actions.state = m_state;
    actions.screen = home.screen;
    actions.navigation = home.navigation;
    actions.commands = home.commands;
    actions.persistCurrentSessionBeforeLeaving = home.persistCurrentSessionBeforeLeaving;
    actions.configuredFolderNames = home.configuredFolderNames;
    actions.isSessionEngineReady = home.isSessionEngineReady;
    actions.coachmarks = home.coachmarks;
    actions.historyItem = home.historyItem;
    // A new note's drafts load through the open record's drafts when the
    // workbench keeps them.
    if (m_drafts) {
        LongSessionViewModel* screen = home.screen;
        actions.synchronizeDrafts = [this, screen] {
            const std::optional<QString> directory = screen->activeSessionDirectory();
            m_drafts->synchronizeRawDraft(screen->formattedRawText(), directory);
            m_drafts->synchronizeStructuredDraft(screen->structuredText(), directory);
        };
    }
    m_homeActions = new LongSessionHomeActions(std::move(actions), this);

    installHistory(home);
    LongSessionHomePage::Dependencies page {
        .cards = { language, home.systemAppearance, home.clock, home.coachmarks }, .language = language
    };
    page.makeHistoryList = [this](HistoryListContext context) -> QWidget* {
        return new LongSessionHistoryListPane(*m_historyEnvironment, false, context);
    };
    page.makeFolderRail = [this, openSettings = home.openSettings]() -> QWidget* {
        LongSessionHomeFolderRail::Hooks hooks;
        hooks.saveFolderOrder = [settings = m_dependencies.settings](const QStringList& order) {
            LongSessionWorkbenchDialogs::saveRailFolderOrder(*settings, order);
        };
        hooks.refreshRecordFolderNames = [this] {
            if (m_homeActions)
                m_homeActions->refreshRecordFolderNames();
        };
        hooks.openSettings = openSettings;
        auto* rail = new LongSessionHomeFolderRail(*m_historyEnvironment, std::move(hooks));
        // The update control in its rail form, with its caption, above the
        // utility buttons; it shows only while a release is ready.
        if (LongSessionReleaseDownloadControl* update = makeReleaseDownloadControl(true, rail))
            rail->updateControlSlot()->addWidget(update, 0, Qt::AlignHCenter);
        return rail;
    };
    page.makeGreetingRow = [this]() -> QWidget* { return new LongSessionHomeGreetingRow(*m_historyEnvironment); };
    // The same road as the history toolbar's "Recent files" tab.
    page.openHistory = [this] { chooseMainTab(LongSessionHistoryToolbar::kRecentFilesTab); };
    page.settings = m_dependencies.settings;
    page.state = m_state;
    page.screen = home.screen;
    page.commands = home.commands;
    page.actions = m_homeActions;
    page.recordsSync = m_dependencies.recordsSync;
    page.isAppStoreCapturePreview = m_dependencies.isAppStoreCapturePreview;
    if (home.makeMuseum)
        page.makeMuseum = [make = home.makeMuseum](LongSessionHomePage::MuseumHooks hooks) {
            return make(
                std::move(hooks.isLiveCaptureActive), std::move(hooks.onClose), std::move(hooks.onOpenRecord));
        };
    if (home.systemAppearance && home.clock) {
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
        help.settings = m_dependencies.settings;
        help.isPresented = [this] { return m_state->fields().homeHelpPresented; };
        help.setPresented = [this](bool presented) {
            m_state->update([presented](LongSessionWorkbenchState::Fields& fields) {
                fields.homeHelpPresented = presented;
            });
        };
        help.restartGuide = [this, tour] {
            if (m_dependencies.dismissShortDictationOnboarding)
                m_dependencies.dismissShortDictationOnboarding();
            if (const std::shared_ptr<LongSessionCoachmarks> coachmarks = tour.lock())
                coachmarks->setActiveCoachmark(std::nullopt, std::nullopt);
            if (m_dependencies.reopenUsageGuide)
                m_dependencies.reopenUsageGuide();
            restack();
        };
        return new HomeUsageHelp(std::move(help), parent);
    };
    m_homePage = new LongSessionHomePage(std::move(page), m_page);
    if (home.screen && home.commands) {
        LongSessionFolderInsightBatchEnvironment batch { *home.screen, *home.commands, language };
        if (m_drafts)
            batch.saveRawDraft = [drafts = m_drafts.get()] { return drafts->saveRawDraftIfNeeded(true); };
        m_homePage->mountFolderInsightBatch([batch] {
            return LongSessionHomePage::FolderInsightBatchViews { new LongSessionFolderInsightBatchButton(batch),
                new LongSessionFolderInsightBatchPanel(batch) };
        });
    }
    // The stand-in goes at once: left for a later turn of the event loop it
    // would lie over the page's top left, unplaced, until that turn came.
    if (QLayoutItem* replaced = m_page->layout()->replaceWidget(m_home, m_homePage))
        delete replaced;
    delete m_home;
    m_home = m_homePage;

    // The preparation card: the record-start dialog, or the import page.
    auto* card = new PreparationCard;
    auto* content = new QVBoxLayout(card);
    content->setContentsMargins(22, 22, 22, 22);
    content->setSpacing(0);
    LongSessionRecordStartDialog::Dependencies dialog { .language = language };
    dialog.settings = m_dependencies.settings;
    dialog.state = m_state;
    dialog.screen = home.screen;
    dialog.actions = m_homeActions;
    dialog.hasSystemAudio = home.hasSystemAudio;
    dialog.coachmarks = home.coachmarks;
    dialog.openSettings = home.openSettings;
    m_recordStart = new LongSessionRecordStartDialog(std::move(dialog), card);
    content->addWidget(m_recordStart);
    m_importDrop = std::make_unique<LongSessionImportDrop>(
        LongSessionImportDrop::Dependencies { m_state, home.screen, home.commands, home.navigation, language });
    LongSessionImportFilePage::Dependencies import { .language = language };
    import.settings = m_dependencies.settings;
    import.state = m_state;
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
    close->setObjectName(QStringLiteral("workbench.backToHome"));
    close->setLabel(LongSessionFrameTexts::backToHome(currentLanguage()));
    connect(close, &QToolButton::clicked, m_homeActions, &LongSessionHomeActions::closePreparation);
    card->setCloseButton(close);
    m_preparation = new LongSessionFolderManagerOverlay(
        card, LongSessionFolderManagerOverlay::Card::preparation, m_preparationSlot);
    m_preparation->hide();
    m_preparationShown = false;

    connect(
        home.navigation, &WorkbenchNavigation::pageChanged, this, &LongSessionWorkbenchView::refreshSurface);
    // The home page's folder settings button asks for the folder manager
    // through the view state.
    connect(m_state, &LongSessionWorkbenchState::changed, this, [this] {
        const LongSessionWorkbenchState::Fields& fields = m_state->fields();
        if (!fields.isFolderManagerPresented || m_folderManager || !m_dependencies.makeFolderManager)
            return;
        std::map<QString, int> counts;
        const QHash<QString, int> history = m_homeDependencies->screen->historyFolderCounts();
        for (auto it = history.begin(); it != history.end(); ++it)
            counts[it.key()] = it.value();
        showEmbeddedFolderManagerOverlay({ fields.folderManagerInitialFolder, fields.recordFolderNames,
                                             std::move(counts), fields.folderManagerStartsCreating },
            homeFolderManagerCallbacks());
    });
    m_homeActions->refreshRecordFolderNames();
    refreshSurface();
}

void LongSessionWorkbenchView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_homeDependencies)
        (void)m_homeDependencies->screen->requestFirstHistoryCatalogLoad();
}

void LongSessionWorkbenchView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_settingsCard) {
            if (auto* close
                = m_settingsCard->card()->findChild<QToolButton*>(QStringLiteral("workbench.closeSettings")))
                close->click();
            return;
        }
        if (m_preparation && m_preparationShown && !m_folderManager) {
            m_homeActions->closePreparation();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

LongSessionFolderManagerOverlay* LongSessionWorkbenchView::preparationOverlay() const
{
    return m_preparation.data();
}

void LongSessionWorkbenchView::syncPreparation()
{
    if (!m_preparation || !m_homeDependencies)
        return;
    const WorkbenchPage page = m_homeDependencies->navigation->page();
    const bool shows = page == WorkbenchPage::recordingConfirmation || page == WorkbenchPage::importFile;
    const bool recordStart = page == WorkbenchPage::recordingConfirmation;
    // Under the settings the card takes no keys: Escape closes the settings.
    if (auto* close = m_preparation->card()->findChild<QToolButton*>(QStringLiteral("workbench.backToHome")))
        close->setEnabled(!m_settingsCard);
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
        m_preparation->relayout();
    } else if (m_preparationShown) {
        m_preparation->hide();
    }
    m_preparationShown = shows;
}

LongSessionWorkbenchView::FolderManagerCallbacks LongSessionWorkbenchView::homeFolderManagerCallbacks()
{
    FolderManagerCallbacks callbacks;
    LongSessionViewModel* screen = m_homeDependencies->screen;
    LongSessionCommands* commands = m_homeDependencies->commands;
    const std::function<bool()> persist = m_homeDependencies->persistCurrentSessionBeforeLeaving;
    callbacks.onSelectFolder = [this, screen, persist](const QString& name) {
        if (persist && !persist())
            return;
        m_state->update([](LongSessionWorkbenchState::Fields& f) { f.historySearchQuery.clear(); });
        screen->selectHistoryFolder(name, false);
    };
    callbacks.onArchiveChanged = [this, commands, screen] {
        m_homeActions->refreshRecordFolderNames();
        commands->requestHistoryCatalogLoad();
        // Once the catalog is read again, the records library's presentation
        // index follows the changed archive (when records sync is on). Each
        // change starts a publication of its own; their errors are theirs.
        RecordsSyncController* sync = m_dependencies.recordsSync;
        if (!sync)
            return;
        spawnTask([screen = QPointer(screen), sync, sessions = m_dependencies.sessionsBaseDirectory](
                      CancellationToken) -> QCoro::Task<> {
            if (screen) {
                if (const std::optional<TaskHandle> load = screen->historyCatalogLoadTask())
                    co_await load->finished();
            }
            co_await sync->publishPresentationIndexIfEnabled(sessions);
        });
    };
    callbacks.onFolderRenamed = [this](const QString& oldName, const QString& newName) {
        m_homeActions->folderRenamed(oldName, newName);
    };
    callbacks.onFolderReordered = [this](const QStringList& names) {
        m_state->update([names](LongSessionWorkbenchState::Fields& f) { f.recordFolderNames = names; });
    };
    return callbacks;
}

} // namespace velmora
