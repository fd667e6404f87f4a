#pragma once

#include "VelmoraTrovik/longsession/views/WindowToolbarRecord.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace velmora {

// The strip of one window: the entries of its titlebar accessories, of which
// it shows the one registered last, mounted into the window's strip slot (a
// child widget named kSlotName at the top of its content). It also keeps the
// window's own toolbar while an entry wants the unified page toolbar, and
// gives it back afterwards unless something else replaced it meanwhile.
//
// A child object of its window, found by name; the window owns it. Entry
// changes are reconciled once per event-loop turn. Main thread only.
class WindowTitlebarHost final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kSlotName = "VelmoraTitlebarStripSlot";
    static constexpr const char* kHostName = "VelmoraWindowTitlebarHost";
    static constexpr const char* kPageToolbarIdentifier = "Velmora.PageToolbar";

    struct Entry {
        quintptr id = 0;
        quint64 sequence = 0;
        QPointer<QWidget> content;
        qreal height = 40;
        bool usesUnifiedToolbar = false;
    };

    // The window's host, made on first use with `toolbar` as its window's
    // toolbar operations.
    static WindowTitlebarHost* host(QWidget* window, const WindowToolbarRecord& toolbar);
    // The window's host, or null; never makes one.
    static WindowTitlebarHost* existingHost(QWidget* window);

    ~WindowTitlebarHost() override;

    // Adds or replaces the entry `id`; a new one comes in front of all others.
    void setEntry(quintptr id, QWidget* content, qreal height, bool usesUnifiedToolbar);
    void removeEntry(quintptr id);
    bool hasEntry(quintptr id) const { return m_entries.contains(id); }
    qsizetype entryCount() const { return m_entries.size(); }
    void scheduleReconcile();

    // What is mounted: the strip widget inside the slot and the content in it.
    QWidget* strip() const { return m_hostingView; }
    QWidget* shownContent() const { return m_shownContent; }
    // How many times a strip was mounted afresh.
    int mountCount() const { return m_mountCount; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowTitlebarHost(QWidget* window, WindowToolbarRecord toolbar);

    void reconcileOnce();
    void fitWidthToWindow();
    void detachAccessoryOnly();
    void showContent(QWidget* content);
    void reconcileToolbar(bool usesUnifiedToolbar);
    void restoreBaselineToolbar();
    QWidget* slot() const;

    QPointer<QWidget> m_window;
    WindowToolbarRecord m_toolbar;
    QHash<quintptr, Entry> m_entries;
    quint64 m_nextSequence = 0;
    QPointer<QWidget> m_hostingView;
    QPointer<QWidget> m_shownContent;
    bool m_observingResize = false;
    qreal m_mountedHeight = 0;
    bool m_mountedUsesUnifiedToolbar = false;
    std::optional<quint64> m_ownedToolbar;
    quint64 m_baselineToolbar = 0;
    std::optional<WindowToolbarStyle> m_baselineToolbarStyle;
    bool m_hasCapturedBaselineToolbar = false;
    bool m_reconcileScheduled = false;
    bool m_isReconciling = false;
    bool m_needsReconcile = false;
    int m_mountCount = 0;
};

} // namespace velmora
