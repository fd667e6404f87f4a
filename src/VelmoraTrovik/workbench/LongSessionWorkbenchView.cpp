#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerView.h"

#include <QPainter>
#include <QStackedLayout>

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

} // namespace

LongSessionWorkbenchView::LongSessionWorkbenchView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    Q_ASSERT(m_dependencies.settings);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_home = new HomePage(this);
    m_home->setObjectName(QStringLiteral("workbench.home"));
    m_stack->addWidget(m_home);
    if (m_dependencies.observeSettingsOverlayRequest)
        m_dependencies.observeSettingsOverlayRequest(this, [this] { syncSettingsOverlay(); });
    syncSettingsOverlay();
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
    if (callbacks.onSelectFolder)
        connect(events, &LongSessionFolderManagerModel::selectFolderRequested, this, callbacks.onSelectFolder);
    if (callbacks.onArchiveChanged)
        connect(events, &LongSessionFolderManagerModel::archiveChanged, this, callbacks.onArchiveChanged);
    if (callbacks.onFolderRenamed)
        connect(events, &LongSessionFolderManagerModel::folderRenamed, this, callbacks.onFolderRenamed);
    if (callbacks.onFolderReordered)
        connect(events, &LongSessionFolderManagerModel::folderReordered, this, callbacks.onFolderReordered);
    connect(events, &LongSessionFolderManagerModel::closeRequested, this,
        [this, overlay = QPointer(overlay), onClose = callbacks.onRequestClose] {
            m_folderManager = nullptr;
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
        m_stack->removeWidget(m_settingsView);
        m_settingsView->deleteLater();
    }
    if (!request) {
        m_stack->setCurrentWidget(m_home);
        return;
    }
    auto* view = new SettingsView(*m_dependencies.settings, m_dependencies.settingsServices, true,
        request->destination, m_dependencies.isAppStoreCapturePreview, this);
    m_settingsView = view;
    m_stack->addWidget(view);
    m_stack->setCurrentWidget(view);
}

} // namespace velmora
