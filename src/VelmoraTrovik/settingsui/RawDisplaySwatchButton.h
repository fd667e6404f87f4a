#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>

namespace velmora {

class NotificationCenter;
class UserDefaults;
class VLPopoverFrame;

// The colour well of one raw-display slot: a 44 × 22 rounded swatch of the
// slot's stored colour (the built-in one when none, or an unreadable one, is
// stored). A click opens a palette of 17 colours beside it; choosing one
// stores it for this slot, which posts the theme's change, and closes the
// palette.
class RawDisplaySwatchButton final : public QAbstractButton {
    Q_OBJECT

public:
    static const QList<QString>& paletteHexes();

    RawDisplaySwatchButton(VelmoraRawDisplayTheme::Slot slot, AppLanguage language, UserDefaults& defaults,
        NotificationCenter& notifications, QWidget* parent = nullptr);
    ~RawDisplaySwatchButton() override;

    VelmoraRawDisplayTheme::Slot slot() const { return m_slot; }
    // The colour the swatch shows now.
    QColor shownColor() const;
    bool isPaletteOpen() const;
    // The palette's colour buttons, in palette order; empty while closed.
    QList<QAbstractButton*> paletteButtons() const;

    QSize sizeHint() const override { return { 44, 22 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void togglePalette();
    void choose(const QString& hex);

    VelmoraRawDisplayTheme::Slot m_slot;
    UserDefaults& m_defaults;
    NotificationCenter& m_notifications;
    QPointer<VLPopoverFrame> m_palette;
};

} // namespace velmora
