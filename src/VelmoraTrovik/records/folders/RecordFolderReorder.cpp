/*
 * Turns a folder row into both a drag source and a drop target by filtering the events of its
 * widget. A left press is remembered, and a move far enough away from it starts a drag that
 * carries the folder's name. The row under the drag writes its own name into the drop target its
 * list shares, and a drop decodes the carried name and queues the reorder callback. The static
 * helpers hold the payload format and the list arithmetic and keep no state.
 */
#include "VelmoraTrovik/records/folders/RecordFolderReorder.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

namespace velmora {

QMimeData* RecordFolderReorder::dragMimeData(const QString& name)
{
    TROVLOG_INFO(Trovlog::general(), "RecordFolderReorder: drag started");
    auto* mime = new QMimeData;
    mime->setData(kDragType, name.toUtf8());
    mime->setText(name);
    return mime;
}

bool RecordFolderReorder::acceptsDrag(const QMimeData* mime)
{
    return mime != nullptr && mime->hasFormat(kDragType);
}

std::optional<QString> RecordFolderReorder::droppedFolderName(const QMimeData* mime)
{
    if (!acceptsDrag(mime))
        return std::nullopt;
    const QByteArray bytes = mime->data(kDragType);
    TROVLOG_INFO(Trovlog::general(), "RecordFolderReorder: payload loaded bytes=%lld error=%d",
        qlonglong(bytes.size()), 0);
    if (bytes.isEmpty())
        return std::nullopt;
    auto name = Utf8Decoder::decode(bytes);
    if (!name || name->isEmpty())
        return std::nullopt;
    return *name;
}

QStringList RecordFolderReorder::reorderedNames(
    const QStringList& names, const QString& moving, const QString& target)
{
    if (moving == target)
        return names;
    const qsizetype from = names.indexOf(moving);
    const qsizetype to = names.indexOf(target);
    if (from < 0 || to < 0)
        return names;
    QStringList result = names;
    // `to` was taken before the removal, which gives the two landing sides. With a, b, c, d,
    // moving a onto c inserts at 2 into b, c, d and gives b, c, a, d; moving d onto b inserts at 1
    // and gives a, d, b, c. The index stays valid because it is at most the shortened list's
    // length.
    result.removeAt(from);
    result.insert(to, moving);
    return result;
}

void RecordFolderDropTarget::setName(const std::optional<QString>& name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
}

RecordFolderReorderable::RecordFolderReorderable(
    QWidget* row, QString name, RecordFolderDropTarget& dropTarget, OnReorder onReorder)
    : QObject(row)
    , m_row(row)
    , m_name(std::move(name))
    , m_dropTarget(dropTarget)
    , m_onReorder(std::move(onReorder))
{
    // Qt delivers drag events only to widgets that accept drops, so the filter would see no enter,
    // move or drop without this.
    row->setAcceptDrops(true);
    row->installEventFilter(this);
}

bool RecordFolderReorderable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_row)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Returning false lets the row handle its own clicks; a press alone claims nothing.
        if (mouse->button() == Qt::LeftButton)
            m_pressPosition = mouse->position().toPoint();
        return false;
    }
    case QEvent::MouseButtonRelease:
        m_pressPosition.reset();
        return false;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_pressPosition && (mouse->buttons() & Qt::LeftButton)
            && (mouse->position().toPoint() - *m_pressPosition).manhattanLength()
                >= QApplication::startDragDistance()) {
            // Cleared before the drag because exec() runs until the drag ends and the row may not
            // get the matching release; a later move then needs a new press.
            m_pressPosition.reset();
            startDrag();
            return true;
        }
        return false;
    }
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (!RecordFolderReorder::acceptsDrag(drag->mimeData())) {
            drag->ignore();
            return true;
        }
        TROVLOG_INFO(Trovlog::general(), "RecordFolderReorder: target entered");
        m_dropTarget.setName(m_name);
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!RecordFolderReorder::acceptsDrag(drag->mimeData())) {
            drag->ignore();
            return true;
        }
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        // Clears only this row's own mark, so one set by another row stays.
        if (m_dropTarget.name() == m_name)
            m_dropTarget.setName(std::nullopt);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Comes before the payload check so that a refused drop also leaves no row marked.
        m_dropTarget.setName(std::nullopt);
        if (!RecordFolderReorder::acceptsDrag(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        TROVLOG_INFO(Trovlog::general(), "RecordFolderReorder: drop received");
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        // The name is copied out now because the event's mime data need not outlive the event. The
        // queued call has this object as its context, so Qt discards it if the row is destroyed
        // first.
        const std::optional<QString> moving = RecordFolderReorder::droppedFolderName(drop->mimeData());
        if (!moving || *moving == m_name)
            return true;
        // After the drop has returned, so the caller may rebuild its rows.
        QMetaObject::invokeMethod(
            this,
            [this, moving = *moving] {
                TROVLOG_INFO(Trovlog::general(), "RecordFolderReorder: committing order");
                if (m_onReorder)
                    m_onReorder(moving, m_name);
            },
            Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}

void RecordFolderReorderable::startDrag()
{
    auto* drag = new QDrag(m_row);
    drag->setMimeData(RecordFolderReorder::dragMimeData(m_name));
    drag->setPixmap(m_row->grab());
    // The returned action is not needed: the receiving row reports the move.
    drag->exec(Qt::MoveAction);
}

} // namespace velmora
