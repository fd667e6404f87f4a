/*
 * Calls to update() and the anchor being shown or reparented both lead to sync(), which looks up
 * the anchor's current window and adds, refreshes or withdraws this object's entry in that
 * window's host. The entry is keyed by the object's address, so repeated calls replace it instead
 * of piling up. Dismantling is final: it withdraws the entry and stops watching the anchor.
 */
#include "VelmoraTrovik/longsession/views/LongSessionTitlebarAccessory.h"

#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"

#include <QEvent>

namespace velmora {

LongSessionTitlebarAccessory::LongSessionTitlebarAccessory(
    QWidget* anchor, QWidget* content, WindowToolbarRecord toolbar)
    : QObject(anchor), m_anchor(anchor), m_content(content), m_toolbar(std::move(toolbar))
{
    if (m_content) {
        m_content->hide();
        m_content->setParent(nullptr);
    }
    if (m_anchor)
        m_anchor->installEventFilter(this);
}

LongSessionTitlebarAccessory::~LongSessionTitlebarAccessory()
{
    // The entry goes before the content is deleted. The host keeps the content in a QPointer, so
    // its queued reconcile finds null, not a dead widget.
    dismantle();
    delete m_content.data();
}

void LongSessionTitlebarAccessory::update(bool isPresented, qreal height, bool usesUnifiedToolbar)
{
    if (m_isDismantled)
        return;
    m_isPresented = isPresented;
    m_height = height;
    m_usesUnifiedToolbar = usesUnifiedToolbar;
    sync(anchorWindow());
}

void LongSessionTitlebarAccessory::dismantle()
{
    if (m_anchor)
        m_anchor->removeEventFilter(this);
    m_isDismantled = true;
    m_isPresented = false;
    if (m_attachedWindow || m_host) {
        removeEntry();
        m_attachedWindow = nullptr;
    }
}

QWidget* LongSessionTitlebarAccessory::anchorWindow() const
{
    if (!m_anchor)
        return nullptr;
    QWidget* window = m_anchor->window();
    // An anchor that is not placed anywhere is no window of its own.
    return window == m_anchor ? nullptr : window;
}

void LongSessionTitlebarAccessory::removeEntry()
{
    if (m_host)
        m_host->removeEntry(quintptr(this));
    m_host = nullptr;
}

void LongSessionTitlebarAccessory::sync(QWidget* window)
{
    if (!m_attachedWindow && !window)
        return;
    if (window != m_attachedWindow) {
        // m_host still points at the old window's host here; the entry must leave it before m_host
        // is set anew, or two windows would list the same content.
        removeEntry();
        m_attachedWindow = window;
        if (!window)
            return;
    }
    if (!m_isPresented) {
        // An accessory that is not presented looks for a host but never makes one.
        if (!m_host)
            m_host = WindowTitlebarHost::existingHost(window);
        removeEntry();
        return;
    }
    m_host = WindowTitlebarHost::host(window, m_toolbar);
    m_host->setEntry(quintptr(this), m_content, m_height, m_usesUnifiedToolbar);
}

bool LongSessionTitlebarAccessory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_anchor && !m_isDismantled
        && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        sync(anchorWindow());
    return QObject::eventFilter(watched, event);
}

} // namespace velmora
