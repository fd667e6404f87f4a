#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/designkit/VLColor.h"

#include <QString>

#include <array>
#include <optional>

namespace velmora {

class NotificationCenter;
class UserDefaults;

// The colours of Markdown syntax in the editor's raw view. Each slot has a
// built-in colour that follows the appearance; the user may store one sRGB
// colour per slot, kept in the user defaults as "#RRGGBB". Every read goes to
// the defaults, so a change made in one window is seen everywhere at once;
// each change posts "VLRawDisplayThemeDidChange" (no user info).
class VelmoraRawDisplayTheme {
public:
    enum class Slot { bold, italic, heading, inlineCode, link, strikethrough, listMarker };
    static constexpr std::array<Slot, 7> kAllSlots { Slot::bold, Slot::italic, Slot::heading,
        Slot::inlineCode, Slot::link, Slot::strikethrough, Slot::listMarker };

    static QString didChangeNotification() { return QStringLiteral("VLRawDisplayThemeDidChange"); }

    static QString rawValue(Slot slot);
    static std::optional<Slot> slotFromRawValue(const QString& raw);
    static QString displayName(Slot slot, AppLanguage language);
    // "rawDisplayTheme.v1." followed by the raw value.
    static QString defaultsKey(Slot slot);
    // The built-in colour.
    static VLColor fallback(Slot slot);

    // The stored colour, or the built-in one when nothing readable is stored.
    static VLColor color(Slot slot);
    static VLColor color(Slot slot, const UserDefaults& defaults);
    // Stores the colour's red, green and blue (alpha is dropped) and posts
    // the change.
    static void set(Slot slot, const QColor& color, UserDefaults& defaults, NotificationCenter& center);
    // Removes every stored colour and posts the change once.
    static void resetAll(UserDefaults& defaults, NotificationCenter& center);

private:
    static std::optional<QColor> parseHex(const QString& text);
    static QString hexString(const QColor& color);
};

} // namespace velmora
