/*
 * Maps each text slot to a colour the user can override, kept as a hex string in the defaults. A
 * slot's raw value forms its key; color() reads and parses what is stored there and otherwise
 * takes the built-in fallback. set() and resetAll() change the stored strings and then post the
 * same notification, so listeners know when to ask again.
 */
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/designkit/DesignKitTexts.h"

#include <cmath>

namespace velmora {

// These strings are part of the stored keys, so changing one would cut off the colours already
// saved under it.
QString VelmoraRawDisplayTheme::rawValue(Slot slot)
{
    switch (slot) {
    case Slot::bold:
        return QStringLiteral("bold");
    case Slot::italic:
        return QStringLiteral("italic");
    case Slot::heading:
        return QStringLiteral("heading");
    case Slot::inlineCode:
        return QStringLiteral("inlineCode");
    case Slot::link:
        return QStringLiteral("link");
    case Slot::strikethrough:
        return QStringLiteral("strikethrough");
    case Slot::listMarker:
        return QStringLiteral("listMarker");
    }
    return QStringLiteral("bold");
}

std::optional<VelmoraRawDisplayTheme::Slot> VelmoraRawDisplayTheme::slotFromRawValue(const QString& raw)
{
    // Searching through rawValue() keeps the two directions in agreement. The comparison is
    // case-sensitive, and a slot absent from kAllSlots would not be found.
    for (Slot slot : kAllSlots) {
        if (rawValue(slot) == raw)
            return slot;
    }
    return std::nullopt;
}

QString VelmoraRawDisplayTheme::displayName(Slot slot, AppLanguage language)
{
    switch (slot) {
    case Slot::bold:
        return DesignKitTexts::bold(language);
    case Slot::italic:
        return DesignKitTexts::italic(language);
    case Slot::heading:
        return DesignKitTexts::headings(language);
    case Slot::inlineCode:
        return DesignKitTexts::code(language);
    case Slot::link:
        return DesignKitTexts::links(language);
    case Slot::strikethrough:
        return DesignKitTexts::strikethrough(language);
    case Slot::listMarker:
        return DesignKitTexts::listMarkers(language);
    }
    return {};
}

QString VelmoraRawDisplayTheme::defaultsKey(Slot slot)
{
    // Slot::link, for example, is stored under "rawDisplayTheme.v1.link".
    return QStringLiteral("rawDisplayTheme.v1.") + rawValue(slot);
}

VLColor VelmoraRawDisplayTheme::fallback(Slot slot)
{
    const VLColor& label = VLSystemInk::label();
    // Resolves the label ink for each appearance separately, so the weakened colour still follows
    // light and dark.
    const auto labelAt = [&label](qreal alpha) {
        return VLAdaptiveColor::make(
            label.resolve(VLAppearance::light, alpha), label.resolve(VLAppearance::dark, alpha));
    };
    switch (slot) {
    case Slot::bold:
    case Slot::heading:
        return label;
    case Slot::italic:
        return labelAt(0.78);
    case Slot::inlineCode:
        return labelAt(0.88);
    case Slot::link:
        return VLColor::fixed(0x2F6FED);
    case Slot::strikethrough:
        // The desktop's red, a shade lighter in dark appearance.
        return VLAdaptiveColor::make(
            VLAdaptiveColor::rgb(0xFF3B30, 0.72), VLAdaptiveColor::rgb(0xFF453A, 0.72));
    case Slot::listMarker:
        return VLSystemInk::secondary();
    }
    return label;
}

std::optional<QColor> VelmoraRawDisplayTheme::parseHex(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    // "#2f6fed" and "2F6FED" both pass; short forms such as "#fff" and forms with an alpha pair do
    // not.
    if (hex.size() != 6)
        return std::nullopt;
    quint32 value = 0;
    for (QChar ch : std::as_const(hex)) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(ch.toLower());
        if (digit < 0 || ch.unicode() > 0x7F)
            return std::nullopt;
        // Each digit moves the earlier ones up four bits: "2F" gives 2, then 2 * 16 + 15 = 47. Six
        // digits fill 24 bits, so the value cannot overflow.
        value = value * 16 + quint32(digit);
    }
    return VLAdaptiveColor::rgb(value);
}

QString VelmoraRawDisplayTheme::hexString(const QColor& color)
{
    // Colours given in another model, such as HSV, are converted first. Alpha is not written, so
    // it is lost in storage.
    QColor rgb = color.toRgb();
    if (!rgb.isValid())
        rgb = color;
    // A component of 0.5 gives 127.5 and rounds to 128, written as 80. The clamp holds
    // extended-range components to two digits: 1.2 gives 306, cut to 255.
    const auto byte
        = [](float component) { return std::clamp(int(std::lround(double(component) * 255.0)), 0, 255); };
    return QStringLiteral("#%1%2%3")
        .arg(byte(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(byte(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(byte(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

VLColor VelmoraRawDisplayTheme::color(Slot slot)
{
    return color(slot, UserDefaults::standard());
}

VLColor VelmoraRawDisplayTheme::color(Slot slot, const UserDefaults& defaults)
{
    // A value that cannot be read is ignored, not removed.
    if (const auto stored = defaults.string(defaultsKey(slot))) {
        // The stored colour serves both appearances, unlike fallbacks that differ between light
        // and dark.
        if (const auto parsed = parseHex(*stored))
            return VLAdaptiveColor::make(*parsed, *parsed);
    }
    return fallback(slot);
}

void VelmoraRawDisplayTheme::set(
    Slot slot, const QColor& color, UserDefaults& defaults, NotificationCenter& center)
{
    if (const auto stored = defaults.set(defaultsKey(slot), hexString(color)); !stored)
        TROVLOG_ERROR(Trovlog::general, "VelmoraRawDisplayTheme: could not store %{public}s",
            qPrintable(rawValue(slot)));
    // Posted even when the write failed and was only logged.
    center.post(didChangeNotification());
}

void VelmoraRawDisplayTheme::resetAll(UserDefaults& defaults, NotificationCenter& center)
{
    for (Slot slot : kAllSlots) {
        // Removing the key, instead of storing the fallback, lets color() reach fallback() again.
        // A failure is logged and the remaining slots are still reset.
        if (const auto removed = defaults.remove(defaultsKey(slot)); !removed)
            TROVLOG_ERROR(Trovlog::general, "VelmoraRawDisplayTheme: could not reset %{public}s",
                qPrintable(rawValue(slot)));
    }
    // Posted once after the loop, so listeners are not called for a half-reset theme.
    center.post(didChangeNotification());
}

} // namespace velmora
