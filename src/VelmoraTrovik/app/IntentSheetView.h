#pragma once

#include "VelmoraTrovik/app/IntentPrompt.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velmora {

// The start-failure sheet's content: badge, title, body and the Cancel and
// primary buttons, 312 px wide, on the HUD surface with a corner radius of 16.
// Its height follows the texts, so a long body in any language is shown
// whole.
class IntentSheetView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 312;
    static constexpr qreal kCornerRadius = 16;

    IntentSheetView(const IntentPrompt& prompt, std::function<void()> onPrimary,
        std::function<void()> onCancel, QWidget* parent = nullptr);

    const IntentPrompt& prompt() const { return m_prompt; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* bodyLabel() const { return m_body; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* primaryButton() const { return m_primary; }

    // The surface behind the content in the current appearance.
    QColor plateColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    IntentPrompt m_prompt;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_primary = nullptr;
};

} // namespace velmora
