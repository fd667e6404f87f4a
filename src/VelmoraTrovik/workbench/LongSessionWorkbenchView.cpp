#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/views/LongSessionTitlebarAccessory.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionHistorySelectionBar.h"
#include "VelmoraTrovik/workbench/LongSessionOpeningPlaceholder.h"
#include "VelmoraTrovik/workbench/LongSessionProcessingPill.h"
#include "VelmoraTrovik/workbench/LongSessionSidePanel.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchLayers.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerView.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryListPane.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryPage.h"
#include "VelmoraTrovik/workbench/history/LongSessionMoveToFolderDialog.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeWidgets.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchStyles.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// The home page until its own view arrives: the empty notebook page.
class HomePage final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), VLColor::vlNotebookPage().resolve(this));
    }
};

// The page area's background: the notebook page, or plain black or white
// while the document title bar is in the strip.
class SurfaceBackground final : public QWidget {
public:
    using QWidget::QWidget;

    void setLook(bool plain, bool isHome)
    {
        if (plain == m_plain && isHome == m_isHome)
            return;
        m_plain = plain;
        m_isHome = isHome;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
        if (m_plain)
            painter.fillRect(rect(), VLAppKitTheme::isDark(appearance) ? Qt::black : Qt::white);
        else
            LongSessionWorkbenchStyles::paintNotebookBackground(painter, rect(), m_isHome, appearance);
    }

private:
    bool m_plain = false;
    bool m_isHome = true;
};

// The settings card: the surface colour under the settings, the close
// button 14 in from the top trailing corner.
class SettingsCardSurface final : public QWidget {
public:
    using QWidget::QWidget;

    void setCloseButton(QWidget* close)
    {
        m_close = close;
        m_close->raise();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), VLColor::vlBgSurface().resolve(this));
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

LongSessionWorkbenchView::LongSessionWorkbenchView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    Q_ASSERT(m_dependencies.settings);
    LongSessionWorkbenchLayers::installBlockablePageAccessible();
    m_state = new LongSessionWorkbenchState(this);
    // The title field closes when its record leaves the screen.
    if (const LongSessionViewModel* screen = m_dependencies.screen) {
        connect(screen, &LongSessionViewModel::sessionLeftScreen, m_state, [state = m_state] {
            if (state->fields().editingSessionTitle)
                state->update([](LongSessionWorkbenchState::Fields& f) { f.editingSessionTitle = false; });
        });
    }
    m_rawFormatBridge = new VelmoraFormattedTextBridge(this);
    m_structuredFormatBridge = new VelmoraFormattedTextBridge(this);
    m_page = new SurfaceBackground(this);
    m_page->setObjectName(QStringLiteral("workbench.page"));
    auto* pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    m_toolbar = new LongSessionHistoryToolbar(m_dependencies.language, m_page);
    m_toolbar->hide();
    pageLayout->addWidget(m_toolbar);
    m_header = new LongSessionWorkspaceHeader(m_dependencies.language, m_page);
    m_header->hide();
    pageLayout->addWidget(m_header);
    m_home = new HomePage(m_page);
    m_home->setObjectName(QStringLiteral("workbench.home"));
    pageLayout->addWidget(m_home, 1);
    // The transcript pane and the insight list come with the views of the
    // open record; until then the panels are empty.
    m_sidePanel = new LongSessionSidePanel(*m_dependencies.settings, *m_state, m_dependencies.language);
    if (m_dependencies.screen) {
        // Linux windows have no titlebar to mount into: both go into the
        // strip at the top of the window's content.
        m_documentTitlebar = new LongSessionDocumentTitlebar(m_dependencies.language);
        // The recorder's own controls come with the open record's page;
        // this is their row, 40 high and 3 below the strip's middle.
        m_recordingControls = new QWidget;
        m_recordingControls->setObjectName(QStringLiteral("long-session-titlebar-recording"));
        m_recordingControls->setFixedHeight(40);
        auto* controlsRow = new QHBoxLayout(m_recordingControls);
        controlsRow->setContentsMargins(0, 3, 10, 0);
        controlsRow->setSpacing(8);
    }
    buildRecordPage();
    QWidget* rawPane = m_record ? m_record->transcriptPanel() : nullptr;
    m_columns = new LongSessionWorkspaceColumns(
        *m_state, m_dependencies.language, m_sidePanel, rawPane ? rawPane : new QWidget, m_page);
    m_columns->hide();
    pageLayout->addWidget(m_columns, 1);
    m_opening = new LongSessionOpeningPlaceholder(m_dependencies.language, m_page);
    m_opening->hide();
    pageLayout->addWidget(m_opening, 1);
    connect(m_opening, &LongSessionOpeningPlaceholder::backRequested, this, [this] {
        // The open is dropped first, so nothing lands after home shows.
        if (m_dependencies.cancelHistoricalSessionOpen)
            m_dependencies.cancelHistoricalSessionOpen();
        else if (m_dependencies.commands)
            m_dependencies.commands->cancelHistoricalSessionOpen();
        if (m_dependencies.navigation)
            m_dependencies.navigation->setPage(WorkbenchPage::home);
        Q_EMIT homeRequested();
    });
    connect(m_toolbar, &LongSessionHistoryToolbar::tabChosen, this, &LongSessionWorkbenchView::chooseMainTab);
    wireActions(m_header->actions());
    connect(m_header, &LongSessionWorkspaceHeader::backRequested, this, &LongSessionWorkbenchView::goBackHome);
    // The simple layout's content comes with the recorder's views; its page
    // keeps the layout's width.
    m_minimal = new QWidget(m_page);
    m_minimal->setObjectName(QStringLiteral("workbench.minimal"));
    m_minimal->setMinimumWidth(760);
    m_minimal->hide();
    pageLayout->addWidget(m_minimal, 1);
    // The overlays whose content comes later hold their place and block the
    // page already.
    const auto makeSlot = [this](const QString& name) {
        auto* slot = new QWidget(this);
        slot->setObjectName(name);
        slot->hide();
        return slot;
    };
    m_preparationSlot = makeSlot(QStringLiteral("workbench.overlay.preparation"));
    m_usageGuideSlot = makeSlot(QStringLiteral("workbench.overlay.usageGuide"));
    new QVBoxLayout(m_usageGuideSlot);
    m_usageGuideSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_moveSlot = makeSlot(QStringLiteral("workbench.overlay.moveToFolder"));
    // The corner layers: the processing pill and the floating update
    // control lay out whatever is put into them.
    m_pillSlot = makeSlot(QStringLiteral("workbench.overlay.processingPill"));
    new QHBoxLayout(m_pillSlot);
    m_pillSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_updateControlSlot = makeSlot(QStringLiteral("workbench.overlay.updateControl"));
    new QVBoxLayout(m_updateControlSlot);
    m_updateControlSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_updateControlSlot->layout()->setSpacing(4);
    m_moveNotice = LongSessionWorkbenchLayers::makeNotice(
        LongSessionWorkbenchLayers::NoticeLook::move, m_dependencies.language, this);
    m_moveNotice->setObjectName(QStringLiteral("workbench.moveNotice"));
    m_updateNotice = LongSessionWorkbenchLayers::makeNotice(
        LongSessionWorkbenchLayers::NoticeLook::update, m_dependencies.language, this);
    m_updateNotice->setObjectName(QStringLiteral("workbench.updateNotice"));
    LongSessionHistorySelectionBar::Sources selection { .language = m_dependencies.language };
    selection.browsingHistoryItems = [this] {
        return m_dependencies.screen ? m_dependencies.screen->history().browsingHistoryItems()
                                     : QList<LongSessionHistoryRow> {};
    };
    selection.isLiveActive = [this] { return inputs().isLiveActive(); };
    // The move starts from the records as the store holds them.
    selection.beginMove = [this](const QList<LongSessionHistoryRow>& rows) {
        if (m_dependencies.screen)
            m_dependencies.screen->history().withListedRecords(rows, this,
                [this](const QList<LongSessionTranscriptStore::HistoryItem>& items) { beginMove(items); });
    };
    m_selectionBar = new LongSessionHistorySelectionBar(*m_state, std::move(selection), this);
    m_selectionBar->hide();
    // The bar and the move notice rise from the bottom edge.
    LongSessionWorkbenchLayers::setSlideDistance(m_selectionBar, 22 + 44);
    LongSessionWorkbenchLayers::setSlideDistance(m_moveNotice, 28 + 40);
    connect(m_state, &LongSessionWorkbenchState::changed, this, [this] {
        // A toast that goes keeps its text while it fades. A new one is
        // placed for its text first: the slide starts from that place.
        const bool toast = renderMoveNotice();
        layoutLayers();
        LongSessionWorkbenchLayers::setShown(m_moveNotice, toast);
        restack();
        refreshSurface();
    });
    if (m_dependencies.screen) {
        m_documentStrip
            = new LongSessionTitlebarAccessory(this, m_documentTitlebar, WindowToolbarRecord::none());
        m_recordingStrip
            = new LongSessionTitlebarAccessory(this, m_recordingControls, WindowToolbarRecord::none());
        wireActions(m_documentTitlebar->actions());
        connect(m_documentTitlebar, &LongSessionDocumentTitlebar::backRequested, this,
            &LongSessionWorkbenchView::goBackHome);
    }
    if (const LongSessionViewModel* screen = m_dependencies.screen) {
        // The surface's one rule reads the session's status, the history
        // browser and the staged file; the AI draft changes only the draft's
        // actions (its own controls follow it in the record's page).
        for (const auto signal : { &LongSessionViewModel::statusChanged,
                 &LongSessionViewModel::historyChanged, &LongSessionViewModel::fileProgressChanged })
            connect(screen, signal, this, &LongSessionWorkbenchView::refreshSurface);
        connect(screen, &LongSessionViewModel::structureChanged, this,
            &LongSessionWorkbenchView::refreshDraftActions);
    }
    if (m_dependencies.navigation) {
        connect(m_dependencies.navigation, &WorkbenchNavigation::pageChanged, this,
            &LongSessionWorkbenchView::refreshSurface);
        connect(m_dependencies.navigation, &WorkbenchNavigation::showingHistoryChanged, this,
            &LongSessionWorkbenchView::refreshSurface);
    }
    // A display mode stored through the settings, by this view or another,
    // re-renders the surface.
    connect(m_dependencies.settings, &AppSettings::objectWillChange, this,
        &LongSessionWorkbenchView::refreshSurface, Qt::QueuedConnection);
    if (const VelmoraUpdateController* updates = m_dependencies.updates) {
        const auto follow = [this] {
            const std::optional<QString>& message = m_dependencies.updates->statusMessage();
            setUpdateNotice(message);
        };
        connect(updates, &VelmoraUpdateController::statusMessageChanged, this, follow);
        connect(updates, &VelmoraUpdateController::availableReleaseChanged, this, [this] {
            restack();
            layoutLayers();
        });
        m_updateNotice->setText(updates->statusMessage().value_or(QString()));
        m_updateNotice->setVisible(updates->statusMessage().has_value());
    }
    buildProcessingPill();
    buildReleaseDownloadControls();
    if (m_dependencies.observeSettingsOverlayRequest)
        m_dependencies.observeSettingsOverlayRequest(this, [this] { syncSettingsOverlay(); });
    buildMinimalPage();
    syncSettingsOverlay();
    layoutLayers();
    refreshSurface();
}

LongSessionWorkbenchInputs LongSessionWorkbenchView::inputs() const
{
    LongSessionWorkbenchInputs in;
    if (m_dependencies.screen && m_dependencies.navigation)
        in = LongSessionWorkbenchInputs::read(*m_dependencies.screen, *m_dependencies.navigation);
    in.settingsOverlayRequested = m_settingsView != nullptr;
    if (m_localDisplayMode)
        in.displayModeStorage = *m_localDisplayMode;
    else if (m_dependencies.displayModeStorage)
        in.displayModeStorage = m_dependencies.displayModeStorage();
    // A guide without a card would be an empty layer over the page.
    in.usageGuideIntroSeen = !m_dependencies.makeUsageGuide
        || (m_dependencies.usageGuideIntroSeen ? m_dependencies.usageGuideIntroSeen() : true);
    in.isAppStoreCapturePreview = m_dependencies.isAppStoreCapturePreview;
    in.updateStatusMessage = m_updateNotice && !m_updateNotice->isHidden()
        ? std::optional(m_updateNotice->text())
        : std::nullopt;
    in.releaseAvailable = m_dependencies.updates && m_dependencies.updates->availableRelease().has_value();
    return in;
}

LongSessionWorkbenchPredicates::Surface LongSessionWorkbenchView::surface() const
{
    return LongSessionWorkbenchPredicates::surface(m_state->fields(), inputs());
}

QWidget* LongSessionWorkbenchView::overlaySlot(LongSessionWorkbenchPredicates::Overlay overlay) const
{
    using Overlay = LongSessionWorkbenchPredicates::Overlay;
    switch (overlay) {
    case Overlay::preparation:
        return m_preparationSlot;
    case Overlay::usageGuide:
        return m_usageGuideSlot;
    case Overlay::moveToFolder:
        return m_moveSlot;
    case Overlay::processingPill:
        return m_pillSlot;
    case Overlay::floatingUpdateControl:
        return m_updateControlSlot;
    default:
        return nullptr;
    }
}

void LongSessionWorkbenchView::refreshSurface()
{
    if (!m_dependencies.screen || !m_dependencies.navigation)
        return;
    const LongSessionWorkbenchInputs in = inputs();
    const LongSessionWorkbenchPredicates::Surface surface
        = LongSessionWorkbenchPredicates::surface(m_state->fields(), in);
    using PageArea = LongSessionWorkbenchPredicates::PageArea;
    const bool workspace = surface.page == PageArea::workspace;
    // The views move between the two layouts first; what shows is set after.
    placeMinimalPage();
    m_page->layout()->setContentsMargins(
        surface.horizontalPadding, 0, surface.horizontalPadding, surface.bottomPadding);
    m_toolbar->setVisible(surface.page == PageArea::history);
    m_toolbar->retranslate();
    if (m_settingsClose)
        m_settingsClose->setLabel(LongSessionHomeTexts::closeSettings(m_dependencies.language()));
    renderMoveNotice();
    // The simple layout shows the header too, unless a record is opening;
    // it is never hidden on the way, so a field in it keeps its focus.
    const bool minimalPage = surface.page == PageArea::minimal;
    m_header->setVisible(workspace || (minimalPage && !in.isOpeningHistoricalSession));
    m_header->setReduced(LongSessionWorkbenchPredicates::usesDocumentTitlebar(in));
    m_header->setDeleting(in.isDeletingSession);
    const QString title = m_record ? m_record->displayTitle() : m_dependencies.screen->sessionTitle();
    m_header->setTitle(title);
    static_cast<SurfaceBackground*>(m_page)->setLook(
        surface.plainBackground, in.page != WorkbenchPage::workspace);
    m_columns->setVisible(workspace);
    // Their names follow a language switched meanwhile.
    m_columns->divider()->refresh();
    m_sidePanel->refresh();
    m_opening->setVisible(
        surface.page == PageArea::opening || (minimalPage && in.isOpeningHistoricalSession));
    m_minimal->setVisible(surface.page == PageArea::minimal);
    LongSessionHistoryPage* history = historyPage();
    m_home->setVisible(surface.page == PageArea::home || (surface.page == PageArea::history && !history));
    if (history)
        history->setVisible(surface.page == PageArea::history);
    m_documentTitlebar->setTitle(title);
    m_documentTitlebar->setDeleting(in.isDeletingSession);
    m_recordingControls->setEnabled(!in.isDeletingSession);
    const bool minimal = LongSessionWorkbenchPredicates::isMinimalLongSession(in);
    m_header->actions()->setMinimal(minimal);
    m_documentTitlebar->actions()->setMinimal(minimal);
    const bool canDelete = m_dependencies.screen->canDiscardCurrentSession(*m_dependencies.navigation);
    m_header->actions()->setCanDelete(canDelete);
    m_documentTitlebar->actions()->setCanDelete(canDelete);
    if (QToolButton* microphone = m_documentTitlebar->actions()->microphoneButton()) {
        const LongSessionTitlebarRecorder::MicrophoneInputs microphoneState = microphoneInputs();
        m_documentTitlebar->actions()->setMicrophone(microphoneState.hasPendingContinuationSave,
            LongSessionTitlebarRecorder::liveMicActionTitle(microphoneState, m_dependencies.language()));
        microphone->setEnabled(!microphoneActionDisabled());
    }
    refreshDraftActions();
    using Content = LongSessionWorkbenchPredicates::TitlebarContent;
    const bool document = surface.titlebar.content == Content::documentTitlebar;
    m_documentStrip->update(document && surface.titlebar.presented, 52, true);
    m_recordingStrip->update(!document && surface.titlebar.presented, 40, false);
    if (m_record) {
        m_record->refreshFindBar();
        // The header's tabs follow the layout and the title bar.
        m_record->refreshStructureControls();
    }
    // The page and the screen decide overlays too (the preparation, the
    // guide): they come and go with it.
    restack();
    if (m_workbenchHome)
        m_workbenchHome->syncPreparation();
}

void LongSessionWorkbenchView::refreshDraftActions()
{
    if (!m_dependencies.screen || !m_dependencies.navigation)
        return;
    const LongSessionViewModel& screen = *m_dependencies.screen;
    const bool copiesStructured
        = LongSessionViewModel::primaryCopyIsStructured(screen.structuredText(), screen.structurePhase());
    m_header->actions()->setCopiesStructured(copiesStructured);
    m_documentTitlebar->actions()->setCopiesStructured(copiesStructured);
    // No file is taken in while a recording runs, unless only its clean-up
    // still runs.
    if (QAbstractButton* upload = m_toolbar->tabs()->segment(1))
        upload->setEnabled(!(screen.isLiveActive() && screen.structurePhase() != StructureUIPhase::running));
}

bool LongSessionWorkbenchView::renderMoveNotice()
{
    const std::optional<LocalizedMessage>& toast = m_state->fields().moveCompletedToast;
    if (!toast)
        return false;
    const QString text = toast->text(m_dependencies.language());
    if (m_moveNotice->text() != text) {
        m_moveNotice->setText(text);
        LongSessionWorkbenchLayers::refreshNoticeFont(m_moveNotice);
    }
    return true;
}

LongSessionWorkbenchView::~LongSessionWorkbenchView()
{
    // The open record's pane, recorder and lifecycle use the state: they go
    // first.
    m_record.reset();
    // The history lists use their environment, which goes with this view.
    delete historyPage();
    qDeleteAll(findChildren<LongSessionHistoryListPane*>());
}

SettingsView* LongSessionWorkbenchView::embeddedSettingsOverlay() const
{
    return m_settingsView.data();
}

void LongSessionWorkbenchView::showEmbeddedFolderManagerOverlay(
    LongSessionFolderManagerModel::Start start, FolderManagerCallbacks callbacks)
{
    Q_ASSERT(m_dependencies.makeFolderManager);
    if (m_folderManager)
        return;
    std::unique_ptr<LongSessionFolderManagerModel> model = m_dependencies.makeFolderManager(std::move(start));
    LongSessionFolderManagerModel* events = model.get();
    auto* overlay = new LongSessionFolderManagerOverlay(std::move(model), this);
    m_folderManager = overlay;
    m_state->update([](LongSessionWorkbenchState::Fields& f) { f.isFolderManagerPresented = true; });
    // The state goes before its window's other children.
    connect(overlay, &QObject::destroyed, m_state, [state = m_state] {
        state->update([](LongSessionWorkbenchState::Fields& f) { f.isFolderManagerPresented = false; });
    });
    if (callbacks.onSelectFolder)
        connect(
            events, &LongSessionFolderManagerModel::selectFolderRequested, this, callbacks.onSelectFolder);
    if (callbacks.onArchiveChanged)
        connect(events, &LongSessionFolderManagerModel::archiveChanged, this, callbacks.onArchiveChanged);
    if (callbacks.onFolderRenamed)
        connect(events, &LongSessionFolderManagerModel::folderRenamed, this, callbacks.onFolderRenamed);
    if (callbacks.onFolderReordered)
        connect(events, &LongSessionFolderManagerModel::folderReordered, this, callbacks.onFolderReordered);
    connect(events, &LongSessionFolderManagerModel::closeRequested, this,
        [this, overlay = QPointer(overlay), onClose = callbacks.onRequestClose] {
            m_folderManager = nullptr;
            m_state->update([](LongSessionWorkbenchState::Fields& f) { f.isFolderManagerPresented = false; });
            if (overlay)
                overlay->dismiss();
            if (onClose)
                onClose();
        });
}

LongSessionFolderManagerView* LongSessionWorkbenchView::embeddedFolderManagerOverlay() const
{
    return m_folderManager ? m_folderManager->view() : nullptr;
}

void LongSessionWorkbenchView::syncSettingsOverlay()
{
    const std::optional<SettingsOverlayRequest> request
        = m_dependencies.settingsOverlayRequest ? m_dependencies.settingsOverlayRequest() : std::nullopt;
    const std::optional<QUuid> id = request ? std::optional<QUuid>(request->id) : std::nullopt;
    if (id == m_shownRequest)
        return;
    m_shownRequest = id;
    // The card fades out (at once under reduced motion it only fades) and
    // goes with its settings, which leave like any view that disappears
    // when the faded card is hidden. Nothing below waits for it.
    m_settingsView = nullptr;
    if (m_settingsCard) {
        m_settingsCard->dismiss();
        m_settingsCard = nullptr;
    }
    if (request) {
        // The settings lie on a card of their own with a close button.
        auto* card = new SettingsCardSurface;
        card->setObjectName(QStringLiteral("workbench.settingsCard"));
        auto* view = new SettingsView(*m_dependencies.settings, m_dependencies.settingsServices, true,
            request->destination, m_dependencies.isAppStoreCapturePreview, card);
        m_settingsView = view;
        auto* fill = new QVBoxLayout(card);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(view);
        auto* close = new LongSessionHomeWidgets::CloseButton(card);
        close->setObjectName(QStringLiteral("workbench.closeSettings"));
        close->setLabel(LongSessionHomeTexts::closeSettings(m_dependencies.language()));
        m_settingsClose = close;
        connect(close, &QToolButton::clicked, this, [this] {
            if (m_dependencies.withdrawSettingsOverlayRequest)
                m_dependencies.withdrawSettingsOverlayRequest();
        });
        card->setCloseButton(close);
        m_settingsCard = new LongSessionFolderManagerOverlay(card, LongSessionFolderManagerOverlay::Card::settings, this);
    }
    // The history lists hide their scroll thumbs under the settings.
    for (LongSessionHistoryListPane* list : findChildren<LongSessionHistoryListPane*>())
        list->scheduleRefresh();
    restack();
    refreshSurface();
}

QWidget* LongSessionWorkbenchView::embeddedSettingsCard() const
{
    return m_settingsCard ? m_settingsCard->card() : nullptr;
}

void LongSessionWorkbenchView::setUpdateNotice(std::optional<QString> message)
{
    m_updateNotice->setText(message.value_or(QString()));
    LongSessionWorkbenchLayers::refreshNoticeFont(m_updateNotice);
    m_updateNotice->setVisible(message.has_value());
    layoutLayers();
    restack();
}

bool LongSessionWorkbenchView::isPageBlocked() const
{
    return surface().pageBlocked;
}

void LongSessionWorkbenchView::restack()
{
    using Overlay = LongSessionWorkbenchPredicates::Overlay;
    const LongSessionWorkbenchPredicates::Surface shown = surface();
    for (const Overlay overlay : { Overlay::preparation, Overlay::usageGuide, Overlay::moveToFolder,
             Overlay::processingPill, Overlay::floatingUpdateControl }) {
        QWidget* slot = overlaySlot(overlay);
        const std::optional<LongSessionWorkbenchPredicates::OverlayLayer> layer = shown.layer(overlay);
        if (overlay == Overlay::usageGuide)
            showUsageGuideCard(layer.has_value());
        // A corner layer with nothing in it takes no room and no click; the
        // pill's layer holds the pill only while it has something to say.
        const bool empty = overlay == Overlay::processingPill
            ? !(m_processingPill && m_processingPill->model())
            : slot->layout() && slot->layout()->isEmpty();
        // The usage guide and the processing pill come and go with a fade
        // (none under reduced motion); the guide's card is built when it
        // shows and dropped when it goes.
        if (overlay == Overlay::usageGuide || overlay == Overlay::processingPill)
            LongSessionWorkbenchLayers::setShown(slot, layer.has_value() && !empty);
        else
            slot->setVisible(layer.has_value() && !empty);
        if (overlay != Overlay::usageGuide)
            slot->setAttribute(Qt::WA_TransparentForMouseEvents, layer && !layer->takesPointer);
    }
    LongSessionWorkbenchLayers::setShown(m_selectionBar, shown.has(Overlay::selectionBar));
    sayStartupNoticeWhenReadable(shown);
    // The preparation page stays readable under the settings only by sight.
    LongSessionWorkbenchLayers::setAccessibilityHidden(
        m_preparationSlot, shown.has(Overlay::settings), false);
    // Lowest first: the page, then the overlays in their order, except that
    // those with a stacking level (the dialogs and settings) swap places
    // among themselves by level. The bar, the notices and the corner
    // controls keep their places above them.
    QList<LongSessionWorkbenchPredicates::OverlayLayer> layers = shown.overlays;
    QList<qsizetype> levelled;
    QList<LongSessionWorkbenchPredicates::OverlayLayer> byLevel;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (layers[i].z > 0) {
            levelled.append(i);
            byLevel.append(layers[i]);
        }
    }
    std::stable_sort(byLevel.begin(), byLevel.end(), [](const auto& a, const auto& b) { return a.z < b.z; });
    for (qsizetype i = 0; i < levelled.size(); ++i)
        layers[levelled[i]] = byLevel[i];
    m_page->lower();
    for (const LongSessionWorkbenchPredicates::OverlayLayer& layer : layers) {
        QWidget* widget = overlaySlot(layer.overlay);
        if (layer.overlay == Overlay::settings)
            widget = m_settingsCard.data();
        else if (layer.overlay == Overlay::folderManager)
            widget = m_folderManager.data();
        else if (layer.overlay == Overlay::moveNotice)
            widget = m_moveNotice;
        else if (layer.overlay == Overlay::updateNotice)
            widget = m_updateNotice;
        else if (layer.overlay == Overlay::selectionBar)
            widget = m_selectionBar;
        if (widget)
            widget->raise();
    }
    m_page->setAttribute(Qt::WA_TransparentForMouseEvents, shown.pageBlocked);
    LongSessionWorkbenchLayers::setAccessibilityHidden(m_page, shown.pageBlocked, true);
}

void LongSessionWorkbenchView::sayStartupNoticeWhenReadable(const LongSessionWorkbenchPredicates::Surface& shown)
{
    if (!m_dependencies.takeStartupNotice)
        return;
    const LongSessionWorkbenchInputs in = inputs();
    if (!in.hasFinishedInitialHistoryLoad || !in.usageGuideIntroSeen
        || shown.has(LongSessionWorkbenchPredicates::Overlay::usageGuide))
        return;
    if (std::optional<LongSessionStartupNotice> notice = m_dependencies.takeStartupNotice())
        m_state->update([&](LongSessionWorkbenchState::Fields& f) { f.startupNotice = std::move(*notice); });
}

void LongSessionWorkbenchView::showUsageGuideCard(bool shown)
{
    // A card on its way out is marked: a guide shown again before it is
    // deleted gets a card of its own.
    static constexpr const char* kLeaving = "velmora.usageGuideLeaving";
    QWidget* card = nullptr;
    for (QWidget* child : m_usageGuideSlot->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->property(kLeaving).toBool())
            card = child;
    }
    if (!shown) {
        if (card) {
            m_usageGuideSlot->layout()->removeWidget(card);
            card->setProperty(kLeaving, true);
            card->hide();
            card->deleteLater();
        }
        return;
    }
    if (card || !m_dependencies.makeUsageGuide)
        return;
    QPointer<LongSessionWorkbenchView> self(this);
    card = m_dependencies.makeUsageGuide(m_usageGuideSlot, [self](bool) {
        if (!self)
            return;
        // Finished or put off, the guide leaves the tour's wait for it as it
        // stands: a tour that waits comes back at the record card once the
        // guide has gone and no settings show (the guide covered short
        // dictation either way).
        self->restack();
    });
    if (card) {
        m_usageGuideSlot->layout()->addWidget(card);
        card->show();
    }
}

void LongSessionWorkbenchView::layoutLayers()
{
    m_page->setGeometry(rect());
    for (QWidget* slot : { m_preparationSlot, m_usageGuideSlot, m_moveSlot })
        slot->setGeometry(rect());
    const auto place = [this](QLabel* notice, int bottomPadding) {
        const QSize hint = notice->sizeHint();
        notice->setGeometry((width() - hint.width()) / 2, height() - bottomPadding - hint.height(),
            hint.width(), hint.height());
    };
    place(m_updateNotice, 16);
    // With the update notice shown the move result goes above it.
    const bool updateShown = !m_updateNotice->isHidden() && !m_updateNotice->text().isEmpty();
    place(m_moveNotice, updateShown ? 16 + m_updateNotice->sizeHint().height() + 8 : 28);
    const int barWidth = std::min(420, std::max(0, width() - 32));
    m_selectionBar->setGeometry((width() - barWidth) / 2, height() - 22 - 44, barWidth, 44);
    const QSize pill = m_pillSlot->sizeHint().expandedTo(QSize(0, 0));
    m_pillSlot->setGeometry(width() - pill.width(), height() - pill.height(), pill.width(), pill.height());
    const int controlHeight = std::max(0, m_updateControlSlot->sizeHint().height());
    m_updateControlSlot->setGeometry(0, height() - 192 - controlHeight, 66, controlHeight);
}

void LongSessionWorkbenchView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

} // namespace velmora
