/*
 * Changes to the entries are only recorded at first; a queued pass then compares the wanted state
 * with what is mounted and does the least work that makes them agree. It swaps the content in the
 * existing strip where it can, and otherwise tears the strip down and mounts a new one. Contents
 * are only borrowed, so each path that removes a strip parks its content first. The window's
 * toolbar is saved before the page toolbar goes in and given back when it is no longer wanted.
 */
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"

#include <QEvent>
#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Linux windows have no zoom button in the client area.
constexpr qreal kLeadingEdgeWithoutZoomButton = 80;
constexpr qreal kTrailingMargin = 16;
constexpr qreal kMinimumWidth = 240;
// Gives only the first width of a new strip; fitWidthToWindow() corrects it.
constexpr qreal kMountedWidthMargin = 100;
// Differences up to this size count as equal, so fractional heights and rounding cause neither
// remounts nor repeated resizes.
constexpr qreal kResizeTolerance = 0.5;

// Takes a content out of the strip; its accessory keeps owning it.
void park(QWidget* content)
{
    if (!content)
        return;
    content->hide();
    content->setParent(nullptr);
}

// What a content shows in. A strip that goes with its window, before the
// accessory that owns the content, hands the content back first: the
// window's children go in the order they were made, and the page whose
// controls the content holds still uses them as it goes.
class HostingStrip final : public QWidget {
public:
    using QWidget::QWidget;
    // This body runs before the QWidget base deletes its children, so contents unparented here
    // survive. findChildren() returns a list of its own, which makes reparenting during the loop
    // harmless.
    ~HostingStrip() override
    {
        for (QWidget* content : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            park(content);
    }
};

} // namespace

WindowTitlebarHost::WindowTitlebarHost(QWidget* window, WindowToolbarRecord toolbar)
    : QObject(window), m_window(window), m_toolbar(std::move(toolbar))
{
    // existingHost() searches by this name; without it each call to host() would make another host
    // for the same window.
    setObjectName(QString::fromLatin1(kHostName));
}

WindowTitlebarHost::~WindowTitlebarHost()
{
    if (m_window && m_observingResize)
        m_window->removeEventFilter(this);
}

WindowTitlebarHost* WindowTitlebarHost::host(QWidget* window, const WindowToolbarRecord& toolbar)
{
    if (!window)
        return nullptr;
    if (WindowTitlebarHost* existing = existingHost(window))
        return existing;
    return new WindowTitlebarHost(window, toolbar);
}

WindowTitlebarHost* WindowTitlebarHost::existingHost(QWidget* window)
{
    if (!window)
        return nullptr;
    return window->findChild<WindowTitlebarHost*>(QString::fromLatin1(kHostName), Qt::FindDirectChildrenOnly);
}

QWidget* WindowTitlebarHost::slot() const
{
    if (!m_window)
        return nullptr;
    // Searches at any depth, unlike the host lookup, so the slot may sit inside nested containers.
    return m_window->findChild<QWidget*>(QString::fromLatin1(kSlotName));
}

void WindowTitlebarHost::setEntry(quintptr id, QWidget* content, qreal height, bool usesUnifiedToolbar)
{
    Entry entry;
    entry.id = id;
    const auto existing = m_entries.constFind(id);
    // An update keeps its place in the order. If A gets 1 and B gets 2, B shows, and updating A
    // changes nothing in front; once B is removed A shows, and B added again gets 3.
    entry.sequence = existing != m_entries.cend() ? existing->sequence : ++m_nextSequence;
    entry.content = content;
    entry.height = height;
    entry.usesUnifiedToolbar = usesUnifiedToolbar;
    m_entries.insert(id, entry);
    scheduleReconcile();
}

void WindowTitlebarHost::removeEntry(quintptr id)
{
    if (m_entries.remove(id) > 0)
        scheduleReconcile();
}

void WindowTitlebarHost::scheduleReconcile()
{
    // Set even when a pass is already queued or running, so that the loop below picks up a change
    // made in the middle of a pass.
    m_needsReconcile = true;
    if (m_reconcileScheduled)
        return;
    m_reconcileScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [host = QPointer<WindowTitlebarHost>(this)] {
            if (!host)
                return;
            host->m_reconcileScheduled = false;
            // A nested event loop could deliver this call during a pass; the outer loop then does
            // the work.
            if (host->m_isReconciling)
                return;
            host->m_isReconciling = true;
            // Reconciling shows and deletes widgets, which may destroy the host, so the pointer is
            // checked again before each use.
            while (host && host->m_needsReconcile) {
                host->m_needsReconcile = false;
                host->reconcileOnce();
            }
            if (host)
                host->m_isReconciling = false;
        },
        Qt::QueuedConnection);
}

void WindowTitlebarHost::reconcileOnce()
{
    if (!m_window) {
        // With the window gone there is nothing to give a toolbar back to, so the saved state is
        // just dropped.
        detachAccessoryOnly();
        m_ownedToolbar.reset();
        m_baselineToolbar = 0;
        m_baselineToolbarStyle.reset();
        m_hasCapturedBaselineToolbar = false;
        return;
    }
    if (m_entries.isEmpty()) {
        detachAccessoryOnly();
        restoreBaselineToolbar();
        return;
    }
    const Entry* chosen = nullptr;
    for (const Entry& entry : m_entries) {
        if (!chosen || entry.sequence > chosen->sequence)
            chosen = &entry;
    }
    // Copied, because widgets shown or hidden below may change m_entries and leave the pointer
    // dangling.
    const Entry entry = *chosen;

    QWidget* strip = slot();
    // The strip is reused only if the toolbar mode is the same, the height is within tolerance and
    // it still sits in the current slot. From a height of 40, 40.4 keeps the strip and 41 mounts a
    // new one.
    if (m_hostingView && m_mountedUsesUnifiedToolbar == entry.usesUnifiedToolbar
        && std::abs(m_mountedHeight - entry.height) <= kResizeTolerance && strip
        && m_hostingView->parentWidget() == strip) {
        showContent(entry.content);
        fitWidthToWindow();
        return;
    }

    detachAccessoryOnly();
    // The toolbar is settled even if the window has no slot; mounting then waits for a later
    // reconcile.
    reconcileToolbar(entry.usesUnifiedToolbar);
    if (!strip)
        return;
    auto* hosting = new HostingStrip(strip);
    hosting->setObjectName(QStringLiteral("VelmoraTitlebarStrip"));
    auto* layout = new QHBoxLayout(hosting);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A window 800 px wide starts with a strip of 700; one of 300 gets the minimum of 240.
    const int width = int(std::max(m_window->width() - kMountedWidthMargin, kMinimumWidth));
    const int height = int(std::round(entry.height));
    hosting->setGeometry(0, 0, width, height);
    // Must be set before showContent(), which does nothing without a mounted strip.
    m_hostingView = hosting;
    m_mountedHeight = entry.height;
    m_mountedUsesUnifiedToolbar = entry.usesUnifiedToolbar;
    ++m_mountCount;
    showContent(entry.content);
    strip->setFixedHeight(height);
    strip->show();
    hosting->show();
    fitWidthToWindow();
    // Once more after the window has laid the slot out.
    QMetaObject::invokeMethod(
        this,
        [host = QPointer<WindowTitlebarHost>(this)] {
            if (host)
                host->fitWidthToWindow();
        },
        Qt::QueuedConnection);
    m_window->installEventFilter(this);
    m_observingResize = true;
}

void WindowTitlebarHost::showContent(QWidget* content)
{
    if (!m_hostingView || content == m_shownContent)
        return;
    // The previous content is parked before the next goes in, so the layout never holds two.
    park(m_shownContent);
    m_shownContent = content;
    if (!content)
        return;
    // Adding to the layout makes the strip the content's parent, which is why it must be parked
    // before the strip is deleted.
    m_hostingView->layout()->addWidget(content);
    content->show();
}

void WindowTitlebarHost::fitWidthToWindow()
{
    if (!m_window || !m_hostingView)
        return;
    qreal leading = kLeadingEdgeWithoutZoomButton;
    const qreal originX = m_hostingView->mapTo(m_window, QPoint(0, 0)).x();
    // A strip that starts at the window's left edge gets 80 px taken off, one placed further in
    // its real offset. For a window of 800 that gives 704 at x 0 and 664 at x 120.
    if (originX > 1)
        leading = originX;
    const qreal width = std::max(m_window->width() - leading - kTrailingMargin, kMinimumWidth);
    const qreal height = m_mountedUsesUnifiedToolbar ? m_hostingView->height() : m_mountedHeight;
    if (std::abs(m_hostingView->width() - width) > kResizeTolerance
        || std::abs(m_hostingView->height() - height) > kResizeTolerance)
        m_hostingView->resize(int(std::round(width)), int(std::round(height)));
}

void WindowTitlebarHost::detachAccessoryOnly()
{
    if (m_window && m_observingResize)
        m_window->removeEventFilter(this);
    m_observingResize = false;
    // Comes before the strip is deleted, and m_shownContent is cleared so that the next
    // showContent() does not take the same content for already shown.
    park(m_shownContent);
    m_shownContent = nullptr;
    if (m_hostingView) {
        // Collapses the slot the strip was really mounted in, which need not be the one slot()
        // finds now.
        if (QWidget* strip = m_hostingView->parentWidget()) {
            strip->setFixedHeight(0);
            strip->hide();
        }
        delete m_hostingView.data();
    }
    m_hostingView = nullptr;
    m_mountedHeight = 0;
    m_mountedUsesUnifiedToolbar = false;
}

void WindowTitlebarHost::reconcileToolbar(bool usesUnifiedToolbar)
{
    if (!usesUnifiedToolbar) {
        restoreBaselineToolbar();
        return;
    }
    if (m_ownedToolbar && m_toolbar.toolbar(m_window) == *m_ownedToolbar)
        return;
    // The baseline is captured once. If something replaces the page toolbar while it is still
    // wanted, the page toolbar is installed again but the first baseline is kept.
    if (!m_hasCapturedBaselineToolbar) {
        m_baselineToolbar = m_toolbar.toolbar(m_window);
        m_baselineToolbarStyle = m_toolbar.style(m_window);
        m_hasCapturedBaselineToolbar = true;
    }
    m_ownedToolbar = m_toolbar.installToolbar(m_window, QString::fromLatin1(kPageToolbarIdentifier));
}

void WindowTitlebarHost::restoreBaselineToolbar()
{
    // All saved state is cleared first, whether or not anything is restored, so a second call does
    // nothing. With baseline 7 and owned 9, a window now showing 9 gets 7 back, and one showing 12
    // is left alone.
    const std::optional<quint64> owned = std::exchange(m_ownedToolbar, std::nullopt);
    const quint64 baseline = std::exchange(m_baselineToolbar, 0);
    const std::optional<WindowToolbarStyle> style = std::exchange(m_baselineToolbarStyle, std::nullopt);
    m_hasCapturedBaselineToolbar = false;
    // A toolbar something else installed meanwhile stays.
    if (m_window && owned && m_toolbar.toolbar(m_window) == *owned)
        m_toolbar.restoreToolbar(m_window, baseline, style);
}

bool WindowTitlebarHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        fitWidthToWindow();
    return QObject::eventFilter(watched, event);
}

} // namespace velmora
