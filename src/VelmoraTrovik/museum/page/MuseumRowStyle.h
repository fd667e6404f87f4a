#pragma once

#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include <QAbstractButton>
#include <QMargins>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class Clock;
class MuseumColorDot;

// The look of the museum's list rows: a soft rounded highlight in the
// primary colour under the pointer, a stronger one while pressed, the whole
// row faded when disabled.
struct MuseumRowStyle {
    static constexpr qreal kCornerRadius = 7;

    // Opacity of the primary-colour highlight; pressed wins over hovered.
    static qreal fillOpacity(bool pressed, bool hovered) { return pressed ? 0.10 : hovered ? 0.05 : 0.0; }
    static qreal rowOpacity(bool enabled) { return enabled ? 1.0 : 0.4; }
};

// One list row as one button: whatever its content layout shows is the
// label, drawn over the row style's highlight; the whole row takes clicks.
class MuseumRowButton final : public QAbstractButton {
    Q_OBJECT

public:
    MuseumRowButton(const MuseumViewContext& context, QWidget* parent = nullptr);
    ~MuseumRowButton() override;

    QHBoxLayout* content() const { return m_content; }
    void setContext(const MuseumViewContext& context);

    // The parts of a keyword or record row, added to the content in order:
    // the 8-point marker dot, the name (two lines at most, in the primary
    // colour, taking the width the row leaves, then a small gap) and short
    // notes after it in the secondary colour (a count, a badge).
    MuseumColorDot* addDot(const QColor& color, const QString& objectName);
    MuseumTextView* addTitle(const QString& text, const QString& objectName);
    QLabel* addNote(const QString& text, int pointSize, const QString& objectName);

    bool isHovered() const { return m_hovered; }
    // The highlight and whole-row opacity as drawn now.
    qreal currentFillOpacity() const;
    qreal currentRowOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void applyEnabledLook();

    MuseumViewContext m_context;
    QHBoxLayout* m_content;
    bool m_hovered = false;
};

// A list of rows that scrolls without scroll bars: a frameless scroll area
// whose page lies on the background of the view around it, the rows in a
// column (over a closing stretch unless told otherwise) and the floating
// scroll indicator. Rows go into `rows` before its last item.
struct MuseumRowList {
    struct Look {
        QMargins margins;
        int spacing = 0;
        qreal trailingInset = 2;
        // The indicator looks for its scroll area among its neighbours too.
        bool searchesSiblings = false;
        bool closingStretch = true;
    };

    QScrollArea* scroll = nullptr;
    QWidget* page = nullptr;
    QVBoxLayout* rows = nullptr;

    static MuseumRowList make(QWidget* parent, Clock& clock, const Look& look);
};

// A filled circle in one colour: a keyword's marker in the museum's lists.
class MuseumColorDot final : public QWidget {
    Q_OBJECT

public:
    MuseumColorDot(const QColor& color, int diameter, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

} // namespace velmora
