#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceSplit.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

#include <functional>

namespace velmora {

class LongSessionWorkbenchState;

// The 10-point divider between the open record's columns: a line with a
// grip, highlighted while hovered or dragged. A press that moves less than
// 5 points is a click and collapses or restores the left column; a drag
// sets the share. Its accessible value is the right column's share in per
// cent. Main thread only.
class LongSessionWorkspaceDivider final : public QWidget {
    Q_OBJECT

public:
    LongSessionWorkspaceDivider(LongSessionWorkbenchState& state, LanguageProvider language,
        std::function<qreal()> totalWidth, std::function<qreal(QPoint)> columnsX, QWidget* parent = nullptr);
    ~LongSessionWorkspaceDivider() override;

    bool isHighlighted() const;
    // How far the highlight is drawn, 0 to 1: it eases over 0.15 s, at once
    // under reduce motion.
    qreal highlightProgress() const { return m_highlight; }
    void refresh();
    // The click and accessibility action.
    void toggle();

Q_SIGNALS:
    // A click or the accessibility action is about to collapse or restore
    // the left column.
    void aboutToToggle();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    LongSessionWorkbenchState& m_state;
    LanguageProvider m_language;
    std::function<qreal()> m_totalWidth;
    std::function<qreal(QPoint)> m_columnsX;
    LongSessionWorkspaceSplit::DividerDrag m_drag;
    bool m_pressed = false;
    qreal m_highlight = 0;
    QPointer<QVariantAnimation> m_highlightFade;
};

// The open record's two columns: the insight pane (or, collapsed, the rail
// that spells "Insights" downwards) and the transcript, with the divider
// between them, laid out from the state's split and kept as wide as the
// row. A collapse or restore by click slides over 0.18 s, at once under
// reduce motion; a drag follows the pointer. The panes are the host's
// widgets. Main thread only.
class LongSessionWorkspaceColumns final : public QWidget {
    Q_OBJECT

public:
    LongSessionWorkspaceColumns(LongSessionWorkbenchState& state, LanguageProvider language, QWidget* primary,
        QWidget* raw, QWidget* parent = nullptr);
    ~LongSessionWorkspaceColumns() override;

    QWidget* primaryPane() const { return m_primary; }
    QWidget* rawPane() const { return m_raw; }
    QWidget* rail() const { return m_rail; }
    LongSessionWorkspaceDivider* divider() const { return m_divider; }
    // Lays the columns out again from the state.
    void relayout();
    // Takes the transcript pane back after another page lent it.
    void reclaimRawPane();
    // The left share drawn now; it trails the state's while sliding.
    qreal shownLeft() const { return m_shownLeft; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    LongSessionWorkbenchState& m_state;
    LanguageProvider m_language;
    QWidget* m_primary = nullptr;
    QWidget* m_raw = nullptr;
    QWidget* m_rail = nullptr;
    LongSessionWorkspaceDivider* m_divider = nullptr;
    qreal m_shownLeft = 0.54;
    // The share a click started from, until the state's change lands.
    std::optional<qreal> m_slideFrom;
    QPointer<QVariantAnimation> m_slide;

    void place(qreal left);
};

} // namespace velmora
