#pragma once

#include "VelmoraTrovik/longsession/views/WindowToolbarRecord.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace velmora {

class WindowTitlebarHost;

// Puts a strip of controls at the top of the window its anchor sits in,
// through that window's WindowTitlebarHost. Several accessories may share a
// window (one page replacing another); the one presented last is in front,
// and when it goes the one before returns.
//
// It follows its anchor to whatever window holds it (on show and on parent
// changes) and owns its content, which the host borrows while it is shown.
// Main thread only; a child of the anchor.
class LongSessionTitlebarAccessory final : public QObject {
    Q_OBJECT

public:
    // `content` is owned from here on.
    LongSessionTitlebarAccessory(QWidget* anchor, QWidget* content, WindowToolbarRecord toolbar);
    ~LongSessionTitlebarAccessory() override;

    // Ignored once dismantled.
    void update(bool isPresented, qreal height, bool usesUnifiedToolbar);
    void dismantle();

    QWidget* content() const { return m_content; }
    QWidget* attachedWindow() const { return m_attachedWindow; }
    bool isDismantled() const { return m_isDismantled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* anchorWindow() const;
    void sync(QWidget* window);
    void removeEntry();

    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_content;
    WindowToolbarRecord m_toolbar;
    QPointer<QWidget> m_attachedWindow;
    QPointer<WindowTitlebarHost> m_host;
    bool m_isPresented = false;
    qreal m_height = 40;
    bool m_usesUnifiedToolbar = false;
    bool m_isDismantled = false;
};

} // namespace velmora
