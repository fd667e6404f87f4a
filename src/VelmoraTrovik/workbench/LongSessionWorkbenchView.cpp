#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/views/LongSessionTitlebarAccessory.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchPredicates.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"
#include "VelmoraTrovik/workbench/WorkbenchNavigation.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerView.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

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
    m_page = new QWidget(this);
    m_page->setObjectName(QStringLiteral("workbench.page"));
    auto* pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_home = new HomePage(m_page);
    m_home->setObjectName(QStringLiteral("workbench.home"));
    pageLayout->addWidget(m_home);
    // The panes come with the views of the open record; until then the
    // columns hold empty panels.
    m_columns = new LongSessionWorkspaceColumns(
        *m_state, m_dependencies.language, new QWidget, new QWidget, m_page);
    m_columns->hide();
    pageLayout->addWidget(m_columns);
    m_moveNotice = makeNotice(QStringLiteral("workbench.moveNotice"), this);
    m_updateNotice = makeNotice(QStringLiteral("workbench.updateNotice"), this);
    connect(m_state, &LongSessionWorkbenchState::changed, this, [this] {
        const std::optional<QString>& toast = m_state->fields().moveCompletedToast;
        m_moveNotice->setText(toast.value_or(QString()));
        m_moveNotice->setVisible(toast.has_value());
        restack();
    });
    if (m_dependencies.screen) {
        // Linux windows have no titlebar to mount into: both go into the
        // strip at the top of the window's content.
        m_documentTitlebar = new LongSessionDocumentTitlebar(m_dependencies.language);
        m_documentStrip
            = new LongSessionTitlebarAccessory(this, m_documentTitlebar, WindowToolbarRecord::none());
        m_recordingControls = new QWidget;
        m_recordingControls->setObjectName(QStringLiteral("long-session-titlebar-recording"));
        m_recordingControls->setFixedHeight(40);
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

void LongSessionWorkbenchView::refreshSurface()
{
    if (!m_dependencies.screen || !m_dependencies.navigation)
        return;
    LongSessionWorkbenchInputs in
        = LongSessionWorkbenchInputs::read(*m_dependencies.screen, m_dependencies.navigation->page());
    in.settingsOverlayRequested = m_settingsView != nullptr;
    const LongSessionWorkbenchPredicates::Surface surface
        = LongSessionWorkbenchPredicates::surface(m_state->fields(), in);
    const bool workspace = surface.page == LongSessionWorkbenchPredicates::PageArea::workspace;
    m_columns->setVisible(workspace);
    m_home->setVisible(!workspace);
    using Content = LongSessionWorkbenchPredicates::TitlebarContent;
    const bool document = surface.titlebar.content == Content::documentTitlebar;
    m_documentStrip->update(document && surface.titlebar.presented, 52, true);
    m_recordingStrip->update(!document && surface.titlebar.presented, 40, false);
}

LongSessionWorkbenchView::~LongSessionWorkbenchView() = default;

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
    return m_settingsView || m_folderManager || m_state->fields().pendingMoveItems.has_value();
}

void LongSessionWorkbenchView::restack()
{
    // Lowest first: the page, the notices, the folder manager, the settings.
    m_page->lower();
    m_moveNotice->raise();
    m_updateNotice->raise();
    if (m_folderManager)
        m_folderManager->raise();
    if (m_settingsView)
        m_settingsView->raise();
    m_page->setAttribute(Qt::WA_TransparentForMouseEvents, isPageBlocked());
}

void LongSessionWorkbenchView::layoutLayers()
{
    m_page->setGeometry(rect());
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
