#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QString>

#include <optional>

namespace velmora {

// The look of the editor's small tool buttons: a capsule behind the label
// that lights up when the button is active, pressed or hovered.
struct VelmoraMarkdownToolButtonStyle {
    // Opacity of the label's primary colour.
    static qreal labelOpacity(bool active, bool hovered) { return active ? 1.0 : (hovered ? 0.95 : 0.78); }
    // Opacity of the primary-colour capsule.
    static qreal fillOpacity(bool active, bool pressed, bool hovered)
    {
        return active || pressed ? 0.10 : (hovered ? 0.06 : 0.0);
    }
    // Opacity of the whole button.
    static qreal buttonOpacity(bool enabled, bool pressed)
    {
        return !enabled ? 0.38 : (pressed ? 0.78 : 1.0);
    }
};

// A tool button of the format toolbar or the edit-history pair: a text or a
// symbol centred in a fixed frame, the whole frame clickable. Its accessible
// value tells whether an active-state button is on.
class VelmoraMarkdownToolButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit VelmoraMarkdownToolButton(QWidget* parent = nullptr);
    ~VelmoraMarkdownToolButton() override;

    void setFrameSize(QSize size);
    void setLabelText(const QString& text, const QFont& font);
    void setSymbol(const QString& name, int size);
    const QString& symbol() const { return m_symbol; }
    int symbolSize() const { return m_symbolSize; }
    QFont labelFont() const { return m_font; }

    void setActive(bool active);
    bool isActive() const { return m_active; }
    bool isHovered() const { return m_hovered; }
    // "On" / "Off" in the interface language, for buttons with a state.
    void setAccessibleValue(std::optional<QString> value);
    std::optional<QString> accessibleValue() const { return m_accessibleValue; }

    QSize sizeHint() const override { return m_frame; }
    QSize minimumSizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSize m_frame { 30, 28 };
    QString m_symbol;
    int m_symbolSize = 13;
    QFont m_font;
    bool m_active = false;
    bool m_hovered = false;
    std::optional<QString> m_accessibleValue;
};

} // namespace velmora
