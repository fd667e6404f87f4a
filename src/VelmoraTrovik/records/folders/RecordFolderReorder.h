#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace velmora {

// Drag-and-drop reordering of record folders, shared by every list of
// folder rows. A drag carries the folder name as UTF-8 under kDragType, plus
// the same text as "text/plain" for other applications; a drop is accepted
// only with kDragType, and the name is only ever used to look a folder up.
class RecordFolderReorder {
public:
    static inline const QString kDragType = QStringLiteral("application/x-velmora-record-folder-name");

    // The payload of a drag of `name`; the caller (usually QDrag) owns it.
    static QMimeData* dragMimeData(const QString& name);
    // Whether a drag may be dropped on a folder row: it carries kDragType.
    static bool acceptsDrag(const QMimeData* mime);
    // The folder name a drop carries: its kDragType bytes as UTF-8, none when
    // missing, not UTF-8 or empty.
    static std::optional<QString> droppedFolderName(const QMimeData* mime);

    // The list with the first `moving` taken out and put where the first
    // `target` was: a folder dragged down lands after its target, one dragged
    // up before it. Unchanged when either is missing or they are equal.
    static QStringList reorderedNames(const QStringList& names, const QString& moving, const QString& target);
};

// The folder row currently under a drag, shared by the rows of one list so
// that the list can mark it.
class RecordFolderDropTarget : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<QString>& name() const { return m_name; }
    void setName(const std::optional<QString>& name);

Q_SIGNALS:
    void nameChanged();

private:
    std::optional<QString> m_name;
};

// Makes one folder row draggable and a drop target for other folder rows.
// It watches the row's mouse and drag events (the row draws nothing new)
// and lives as long as the row. A drop of another folder on the row asks
// `onReorder(moving, target)`, queued: it runs on this thread after the drop
// event has returned. `dropTarget` must outlive the row.
class RecordFolderReorderable : public QObject {
    Q_OBJECT

public:
    using OnReorder = std::function<void(const QString& moving, const QString& target)>;

    RecordFolderReorderable(
        QWidget* row, QString name, RecordFolderDropTarget& dropTarget, OnReorder onReorder);

    const QString& name() const { return m_name; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startDrag();

    QPointer<QWidget> m_row;
    QString m_name;
    RecordFolderDropTarget& m_dropTarget;
    OnReorder m_onReorder;
    std::optional<QPoint> m_pressPosition;
};

} // namespace velmora
