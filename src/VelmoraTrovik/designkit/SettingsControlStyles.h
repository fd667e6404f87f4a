#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QAbstractButton>

namespace velmora {

// The settings switch: a 40 × 22 rounded track with a 16 px knob, blue when
// on. A click flips it once; there is no animation. The switch shows no
// label of its own (the row beside it does), so the text given to it serves
// only as the accessible name.
class SettingsToggleStyle final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr QSize kTrackSize { 40, 22 };

    explicit SettingsToggleStyle(QWidget* parent = nullptr);

    QSize sizeHint() const override { return kTrackSize; }
    QSize minimumSizeHint() const override { return kTrackSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text button whose whole padded rectangle takes clicks, drawn without
// chrome: the label at full opacity, 0.72 while pressed and 0.42 when
// disabled. Padded 8 px left and right and 5 px above and below; the title is
// also its tooltip, and `language` the language it is written in.
class SettingsFullRowButtonStyle final : public QAbstractButton {
    Q_OBJECT

public:
    enum class Role { normal, destructive };

    static constexpr qreal kDisabledOpacity = 0.42;
    static constexpr qreal kPressedOpacity = 0.72;

    SettingsFullRowButtonStyle(
        const QString& title, AppLanguage language, Role role = Role::normal, QWidget* parent = nullptr);

    Role role() const { return m_role; }
    // The opacity the label is drawn at now.
    qreal labelOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Role m_role;
};

} // namespace velmora
