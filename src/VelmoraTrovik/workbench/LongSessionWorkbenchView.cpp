#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/views/LongSessionTitlebarAccessory.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionOpeningPlaceholder.h"
#include "VelmoraTrovik/workbench/LongSessionSidePanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchPredicates.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchStyles.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"
#include "VelmoraTrovik/workbench/LongSessionTitlebarRecorder.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchContinuation.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDialogs.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchLifecycle.h"
#include "VelmoraTrovik/workbench/WorkbenchNavigation.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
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

// A notice at the bottom of the window: plain text, never a click target.
QLabel* makeNotice(const QString& name, QWidget* parent)
{
    auto* notice = new QLabel(parent);
    notice->setObjectName(name);
    notice->setTextFormat(Qt::PlainText);
    notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice->setAlignment(Qt::AlignCenter);
    notice->setContentsMargins(12, 8, 12, 8);
    notice->hide();
    return notice;
}

} // namespace

LongSessionWorkbenchView::LongSessionWorkbenchView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    Q_ASSERT(m_dependencies.settings);
    m_state = new LongSessionWorkbenchState(this);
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
    QWidget* rawPane = buildRecordRoad();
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
        Q_EMIT homeRequested();
    });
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
    m_moveSlot = makeSlot(QStringLiteral("workbench.overlay.moveToFolder"));
    m_moveNotice = makeNotice(QStringLiteral("workbench.moveNotice"), this);
    m_updateNotice = makeNotice(QStringLiteral("workbench.updateNotice"), this);
    connect(m_state, &LongSessionWorkbenchState::changed, this, [this] {
        const std::optional<QString>& toast = m_state->fields().moveCompletedToast;
        m_moveNotice->setText(toast.value_or(QString()));
        m_moveNotice->setVisible(toast.has_value());
        restack();
        refreshSurface();
    });
    if (m_dependencies.screen) {
        // Linux windows have no titlebar to mount into: both go into the
        // strip at the top of the window's content.
        m_documentTitlebar = new LongSessionDocumentTitlebar(m_dependencies.language);
        m_documentStrip
            = new LongSessionTitlebarAccessory(this, m_documentTitlebar, WindowToolbarRecord::none());
        // The recorder's own controls come with the recording views; this
        // is their row, 40 high and 3 below the strip's middle.
        m_recordingControls = new QWidget;
        m_recordingControls->setObjectName(QStringLiteral("long-session-titlebar-recording"));
        m_recordingControls->setFixedHeight(40);
        auto* controlsRow = new QHBoxLayout(m_recordingControls);
        controlsRow->setContentsMargins(0, 3, 10, 0);
        controlsRow->setSpacing(8);
        buildTitlebarRecorder(controlsRow);
        buildTitleEditing();
        m_recordingStrip
            = new LongSessionTitlebarAccessory(this, m_recordingControls, WindowToolbarRecord::none());
    }
    if (const LongSessionViewModel* screen = m_dependencies.screen) {
        for (const auto signal : { &LongSessionViewModel::statusChanged,
                 &LongSessionViewModel::historyChanged, &LongSessionViewModel::fileProgressChanged })
            connect(screen, signal, this, &LongSessionWorkbenchView::refreshSurface);
    }
    if (m_dependencies.navigation)
        connect(m_dependencies.navigation, &WorkbenchNavigation::pageChanged, this,
            &LongSessionWorkbenchView::refreshSurface);
    if (m_dependencies.observeSettingsOverlayRequest)
        m_dependencies.observeSettingsOverlayRequest(this, [this] { syncSettingsOverlay(); });
    syncSettingsOverlay();
    layoutLayers();
    refreshSurface();
}

LongSessionWorkbenchInputs LongSessionWorkbenchView::inputs() const
{
    LongSessionWorkbenchInputs in;
    if (m_dependencies.screen && m_dependencies.navigation)
        in = LongSessionWorkbenchInputs::read(*m_dependencies.screen, m_dependencies.navigation->page());
    in.settingsOverlayRequested = m_settingsView != nullptr;
    if (m_dependencies.displayModeStorage)
        in.displayModeStorage = m_dependencies.displayModeStorage();
    in.usageGuideIntroSeen = m_dependencies.usageGuideIntroSeen ? m_dependencies.usageGuideIntroSeen() : true;
    in.isAppStoreCapturePreview = m_dependencies.isAppStoreCapturePreview;
    in.updateStatusMessage = m_updateNotice && !m_updateNotice->isHidden()
        ? std::optional(m_updateNotice->text())
        : std::nullopt;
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
    m_page->layout()->setContentsMargins(
        surface.horizontalPadding, 0, surface.horizontalPadding, surface.bottomPadding);
    m_toolbar->setVisible(surface.page == PageArea::history);
    m_header->setVisible(workspace);
    m_header->setReduced(LongSessionWorkbenchPredicates::usesDocumentTitlebar(in));
    m_header->setDeleting(in.isDeletingSession);
    const QString title
        = m_titleEditing ? m_titleEditing->displaySessionTitle() : m_dependencies.screen->sessionTitle();
    m_header->setTitle(title);
    static_cast<SurfaceBackground*>(m_page)->setLook(
        surface.plainBackground, in.page != WorkbenchPage::workspace);
    m_columns->setVisible(workspace);
    m_opening->setVisible(surface.page == PageArea::opening);
    m_minimal->setVisible(surface.page == PageArea::minimal);
    m_home->setVisible(surface.page == PageArea::home || surface.page == PageArea::history);
    m_documentTitlebar->setTitle(title);
    m_documentTitlebar->setDeleting(in.isDeletingSession);
    m_recordingControls->setEnabled(!in.isDeletingSession);
    using Content = LongSessionWorkbenchPredicates::TitlebarContent;
    const bool document = surface.titlebar.content == Content::documentTitlebar;
    m_documentStrip->update(document && surface.titlebar.presented, 52, true);
    m_recordingStrip->update(!document && surface.titlebar.presented, 40, false);
}

LongSessionWorkbenchView::~LongSessionWorkbenchView()
{
    // The pane, the recorder and the lifecycle use the drafts and the state:
    // they go first.
    delete m_recorder;
    m_recorder = nullptr;
    delete m_lifecycle;
    m_lifecycle = nullptr;
    delete m_alerts;
    m_alerts = nullptr;
    delete m_transcriptPanel;
    m_transcriptPanel = nullptr;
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
    if (m_settingsView) {
        // Hidden first, so it leaves like any view that disappears.
        m_settingsView->hide();
        m_settingsView->deleteLater();
        m_settingsView = nullptr;
    }
    if (request) {
        auto* view = new SettingsView(*m_dependencies.settings, m_dependencies.settingsServices, true,
            request->destination, m_dependencies.isAppStoreCapturePreview, this);
        m_settingsView = view;
        view->setGeometry(rect());
        view->show();
    }
    restack();
    refreshSurface();
}

void LongSessionWorkbenchView::setUpdateNotice(std::optional<QString> message)
{
    m_updateNotice->setText(message.value_or(QString()));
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
    for (const Overlay overlay : { Overlay::preparation, Overlay::usageGuide, Overlay::moveToFolder }) {
        QWidget* slot = overlaySlot(overlay);
        const std::optional<LongSessionWorkbenchPredicates::OverlayLayer> layer = shown.layer(overlay);
        slot->setVisible(layer.has_value());
        slot->setAttribute(Qt::WA_TransparentForMouseEvents, layer && !layer->takesPointer);
    }
    // Lowest first: the page, then the overlays by stacking level, those of
    // one level in their order.
    QList<LongSessionWorkbenchPredicates::OverlayLayer> layers = shown.overlays;
    std::stable_sort(layers.begin(), layers.end(), [](const auto& a, const auto& b) { return a.z < b.z; });
    m_page->lower();
    for (const LongSessionWorkbenchPredicates::OverlayLayer& layer : layers) {
        QWidget* widget = overlaySlot(layer.overlay);
        if (layer.overlay == Overlay::settings)
            widget = m_settingsView;
        else if (layer.overlay == Overlay::folderManager)
            widget = m_folderManager.data();
        else if (layer.overlay == Overlay::moveNotice)
            widget = m_moveNotice;
        else if (layer.overlay == Overlay::updateNotice)
            widget = m_updateNotice;
        if (widget)
            widget->raise();
    }
    m_page->setAttribute(Qt::WA_TransparentForMouseEvents, shown.pageBlocked);
}

void LongSessionWorkbenchView::layoutLayers()
{
    m_page->setGeometry(rect());
    for (QWidget* slot : { m_preparationSlot, m_usageGuideSlot, m_moveSlot })
        slot->setGeometry(rect());
    if (m_settingsView)
        m_settingsView->setGeometry(rect());
    const auto place = [this](QLabel* notice, int bottomPadding) {
        const QSize hint = notice->sizeHint();
        notice->setGeometry((width() - hint.width()) / 2, height() - bottomPadding - hint.height(),
            hint.width(), hint.height());
    };
    place(m_updateNotice, 16);
    place(m_moveNotice, 28);
}

void LongSessionWorkbenchView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

} // namespace velmora
