#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

namespace velmora {

// A transparent zone the workbench lays over its import areas: audio files
// dropped on it, already filtered to the types a long session imports, and
// a plain click are handed on, and whether an acceptable drag hovers over it
// is reported so the workbench can highlight the zone. Each drag event reads
// the drag afresh (extractFileURLs); nothing is cached between events.
//
// Every signal is delivered queued, one event-loop turn after the event
// that caused it, so a drop reports targetedChanged(false) before
// filesDropped. While the widget is disabled it takes neither drops nor
// clicks and lets mouse events through to what lies beneath.
//
// Main thread only.
class LongSessionAudioDropCatcher final : public QWidget {
    Q_OBJECT

public:
    explicit LongSessionAudioDropCatcher(QWidget* parent = nullptr);

Q_SIGNALS:
    // True while an acceptable drag hovers, false once it leaves or drops.
    void targetedChanged(bool targeted);
    // The accepted files of one drop, in the drag's order; never empty.
    void filesDropped(const QList<QUrl>& urls);
    void clicked();

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void reportTargeted(bool targeted);
};

} // namespace velmora
