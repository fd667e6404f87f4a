#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPainterPath;
class QPushButton;

namespace velmora {

// A tour card: a title, a wrapping message, a quiet skip button and an
// accented next button on a raised page, with a small arrow on one side
// pointing at what the card explains, and a soft glow behind. 380 × 224;
// the card and its arrow fill the 352 × 196 frame in the middle, the card
// (340 × 184) against the arrow's side. The texts are plain text written in
// `language`. The short-dictation panel's first-use card and the
// workbench's coachmarks are this card.
class VLCoachmarkCard : public QWidget {
    Q_OBJECT

public:
    // The side of the card that carries the arrow.
    enum class ArrowEdge { top, leading, bottom, trailing };

    static constexpr QSize kSize { 380, 224 };
    static constexpr QSize kFrameSize { 352, 196 };
    static constexpr QSize kCardSize { 340, 184 };

    struct Content {
        QString title;
        QString message;
        QString skipTitle;
        QString nextTitle;
        ArrowEdge arrowEdge = ArrowEdge::bottom;
        // Shift of the arrow along its side, in points.
        qreal arrowOffset = 0;
    };

    VLCoachmarkCard(Content content, AppLanguage language, std::function<void()> onSkip,
        std::function<void()> onNext, QWidget* parent = nullptr);
    ~VLCoachmarkCard() override;

    // The card's rectangle and the arrow's centre inside the 380 × 224 widget.
    static QRectF cardRect(ArrowEdge edge);
    static QPointF arrowCentre(ArrowEdge edge, qreal arrowOffset);
    // The card and its arrow, without glow and shadow: what a window without
    // a compositor shows of it.
    static QRegion opaqueShape(ArrowEdge edge = ArrowEdge::bottom, qreal arrowOffset = 0);

    const Content& content() const { return m_content; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* nextButton() const { return m_next; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyColors();
    static QPainterPath arrowPath(ArrowEdge edge, qreal arrowOffset);

    Content m_content;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_next = nullptr;
    std::function<void()> m_onSkip;
    std::function<void()> m_onNext;
};

} // namespace velmora
