/*
 * Turns drags and drops on a widget into single items for m_items. The constructor enables drops
 * on the target and installs this object as its event filter; the filter accepts drags with URLs
 * or text, splits a drop into items and hands them over from the event loop, after the drop event
 * has been answered.
 */
#include "VelmoraTrovik/workbench/LongSessionRecorderDropTarget.h"


#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace velmora {

namespace {

// The items a drop carries: its URLs, else the lines of its text.
QList<QVariant> droppedItems(const QMimeData& data)
{
    QList<QVariant> items;
    // URLs take precedence: a drop that carries both yields only its URLs, and its text is not
    // read.
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls())
            items.append(url);
        return items;
    }
    if (data.hasText()) {
        // The text "a\r\n\n  b" gives "a" and "b": empty lines are skipped by the split, and
        // trimming removes the carriage return and spaces.
        for (const QString& line : data.text().split(u'\n', Qt::SkipEmptyParts)) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                items.append(trimmed);
        }
    }
    return items;
}

} // namespace

LongSessionRecorderDropTarget::LongSessionRecorderDropTarget(
    LongSessionDroppedItems::Environment environment, QWidget* target)
    : QObject(target), m_items(std::move(environment))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool LongSessionRecorderDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const QMimeData* data = drag->mimeData();
        if (data && (data->hasUrls() || data->hasText())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // Returning true ends the event here, so the target's own drag handlers do not see it.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* data = drop->mimeData();
        const QList<QVariant> items = data ? droppedItems(*data) : QList<QVariant>();
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Each item completes on its own turn, in the drop's order.
        QPointer<LongSessionRecorderDropTarget> self(this);
        for (const QVariant& item : items) {
            QTimer::singleShot(0, this, [self, item] {
                if (self)
                    self->m_items.itemLoaded(item, false);
            });
        }
        // A drop without usable items still reports once, with an invalid QVariant, so that
        // m_items hears of it.
        if (items.isEmpty()) {
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->m_items.itemLoaded(QVariant(), false);
            });
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace velmora
