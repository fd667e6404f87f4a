#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QStringList>
#include <QWidget>

namespace velmora {

class AppSettings;

// The recording shortcut as the guide shows it: keycap texts, or the middle
// mouse button, and a name to read out. A snapshot of the settings.
struct GuideShortcut {
    QStringList keys;
    bool isMiddleMouse = false;
    QString spokenName;

    // The middle mouse button when the stored text says so (letter case,
    // diacritics and surrounding white space aside); else the display keys
    // of the stored binding, else of the chord, else of the stored text.
    static GuideShortcut fromSettings(const AppSettings& settings, AppLanguage language);

    // The keycap's text size: 10 for a label of four or more characters.
    static qreal keycapTextSize(const QString& symbol, bool compact);
    // The keycap's width for `count` keys.
    static int keycapWidth(qsizetype count, bool compact);
};

// Draws a shortcut: a row of keycaps, or a mouse with its middle button
// marked. Read out as the shortcut's spoken name.
class GuideShortcutArtwork final : public QWidget {
public:
    GuideShortcutArtwork(GuideShortcut shortcut, AppLanguage language, bool compact, QWidget* parent = nullptr);

    const GuideShortcut& shortcut() const { return m_shortcut; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The mouse picture, tinted; the kit's mouse symbol when the drawing
    // cannot be read.
    static QImage mousePicture(QSize size, const QColor& tint, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GuideShortcut m_shortcut;
    AppLanguage m_language;
    bool m_compact;
};

} // namespace velmora
