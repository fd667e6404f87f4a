#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPainterPath;
class QPushButton;

namespace velmora {

// The first-dictation card: a title, a message, a quiet skip button and an
// accented next button on a raised page, with a small tail pointing down at
// the short-dictation panel and a soft glow behind. 380 × 224. The texts are
// written in `language`.
class ShortDictationOnboardingCard : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kSize { 380, 224 };

    ShortDictationOnboardingCard(const QString& title, const QString& message, const QString& skipTitle,
        const QString& nextTitle, AppLanguage language, std::function<void()> onSkip,
        std::function<void()> onNext, QWidget* parent = nullptr);
    ~ShortDictationOnboardingCard() override;

    // The card and its tail, without glow and shadow: what a window without
    // a compositor shows of it.
    static QRegion opaqueShape();

    QPushButton* skipButton() const { return m_skip; }
    QPushButton* nextButton() const { return m_next; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyColors();
    static QRectF cardRect();
    static QPainterPath tailPath();

    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_next = nullptr;
    std::function<void()> m_onSkip;
    std::function<void()> m_onNext;
};

} // namespace velmora
