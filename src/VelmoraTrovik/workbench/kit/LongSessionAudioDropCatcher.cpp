/*
 * Turns drags, drops and clicks on the zone into signals. Enter, move and drop each ask
 * acceptedFiles() again, and an empty answer refuses the event. Enter, leave, drop and disabling
 * also go through reportTargeted(), which posts the hover state. Signals are posted to the event
 * loop, so a receiver does not run inside the drag or mouse handler.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionAudioDropCatcher.h"

#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace velmora {

namespace {

QList<QUrl> acceptedFiles(const QDropEvent& event)
{
    const QMimeData* data = event.mimeData();
    return data ? extractFileURLs(*data) : QList<QUrl>();
}

} // namespace

LongSessionAudioDropCatcher::LongSessionAudioDropCatcher(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAcceptDrops(true);
}

void LongSessionAudioDropCatcher::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
        // A drag that hovered when the zone was switched off no longer counts.
        if (!isEnabled())
            reportTargeted(false);
    }
    QWidget::changeEvent(event);
}

void LongSessionAudioDropCatcher::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    event->accept();
    QMetaObject::invokeMethod(this, &LongSessionAudioDropCatcher::clicked, Qt::QueuedConnection);
}

void LongSessionAudioDropCatcher::dragEnterEvent(QDragEnterEvent* event)
{
    // A refused enter reports no hover state, so the zone is not highlighted for a drag without
    // importable files.
    if (!isEnabled() || acceptedFiles(*event).isEmpty()) {
        event->ignore();
        return;
    }
    reportTargeted(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void LongSessionAudioDropCatcher::dragMoveEvent(QDragMoveEvent* event)
{
    // Moves repeat the check but report nothing, since the enter already did.
    if (!isEnabled() || acceptedFiles(*event).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void LongSessionAudioDropCatcher::dragLeaveEvent(QDragLeaveEvent* event)
{
    reportTargeted(false);
    event->accept();
}

void LongSessionAudioDropCatcher::dropEvent(QDropEvent* event)
{
    // Sent before the files are looked at, so the hover ends even when the drop is refused.
    reportTargeted(false);
    const QList<QUrl> urls = isEnabled() ? acceptedFiles(*event) : QList<QUrl>();
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    QMetaObject::invokeMethod(
        this, [this, urls] { Q_EMIT filesDropped(urls); }, Qt::QueuedConnection);
}

void LongSessionAudioDropCatcher::reportTargeted(bool targeted)
{
    // No last value is kept, so the same state can be reported twice: disabling a zone without a
    // drag over it still sends false.
    QMetaObject::invokeMethod(
        this, [this, targeted] { Q_EMIT targetedChanged(targeted); }, Qt::QueuedConnection);
}

} // namespace velmora
