#pragma once

#include <algorithm>

#include "VelmoraTrovik/values/RecordingShortcutChord.h"
#include "VelmoraTrovik/hotkeys/RecordingTriggerMode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace velmora {

class AppSettings;
struct HotkeyBinding;

// One system hot key: a virtual key code, a Carbon-style modifier mask
// (command 256, shift 512, option 2048, control 4096) and its label. The
// label shows in log lines and the signature, and marks the Fn spec.
struct HotKeySpec {
    quint32 keyCode = 0;
    quint32 modifiers = 0;
    QString label;

    bool operator==(const HotKeySpec&) const = default;

    // The Fn key alone (63, no modifiers, "Fn").
    bool isFn() const { return label == u"Fn"; }
};

// Which stored form of the recording shortcut is in force (binding, then
// chord, then legacy text), what it registers as system hot keys, the
// signature that tells an unchanged registration apart, and the display keys
// of a legacy text. All pure except currentShortcutSpecs().
class ShortcutSpecs {
public:
    static constexpr std::array<quint16, 4> directionalKeyCodes{123, 124, 126, 125};
    static constexpr auto functionRowKeyCodes = RecordingShortcutChord::functionRowKeyCodes;
    static constexpr quint16 fnKeyCode = 63;

    // The legacy text that stands for the middle mouse button.
    static QString middleMouseShortcut() { return QStringLiteral("MouseMiddle"); }
    static HotKeySpec fnSpec() { return HotKeySpec{fnKeyCode, 0, QStringLiteral("Fn")}; }
    static bool containsFn(const QList<HotKeySpec>& specs)
    {
        return std::any_of(specs.begin(), specs.end(), [](const HotKeySpec& spec) { return spec.isFn(); });
    }

    // The specs of the shortcut now stored; empty without settings.
    static QList<HotKeySpec> currentShortcutSpecs(const AppSettings* settings);
    // Whether the shortcut now stored is Fn alone (Right Ctrl here). A stored
    // physical chord always wins over a legacy "Fn".
    static bool isFnShortcutActive(const AppSettings* settings);

    // A binding wins; else a chord (no spec when it has no system hot-key
    // form, and the legacy text is then not consulted); else the legacy text.
    // A binding whose key code does not fit a hot key gives no spec.
    static QList<HotKeySpec> resolvedShortcutSpecs(const std::optional<HotkeyBinding>& binding,
                                                   const std::optional<RecordingShortcutChord>& chord,
                                                   const QString& legacyShortcut);
    // The legacy text alone: none or one spec.
    static QList<HotKeySpec> resolvedShortcutSpecs(const QString& legacyShortcut);

    static QString normalizedShortcutString(const QString& shortcut);
    // A lower-case legacy token's key code and label: the named keys, one
    // letter or one digit; nothing otherwise.
    static std::optional<std::pair<quint32, QString>> resolvedKey(const QString& token);

    // "⌘⇧K#hold": the labels joined with "|", then the mode.
    static QString hotKeySignatureString(const QList<HotKeySpec>& specs, RecordingTriggerMode triggerMode);
    // "binding:49:1179648#toggle", "v2:59,58#hold", "MouseMiddle#hold", or
    // the specs signature of the legacy text.
    static QString hotKeySignatureString(const std::optional<HotkeyBinding>& binding,
                                         const std::optional<RecordingShortcutChord>& chord,
                                         const QString& configuredShortcut, RecordingTriggerMode triggerMode);

    static bool isFunctionRowKeyCode(quint16 keyCode);
    static bool isDirectionalKeyCode(quint16 keyCode);

    // The keys shown for a legacy text: ["M3"] for the middle button,
    // ["Right Ctrl"] for "Fn", else the modifier symbols in the order met and
    // the rest of the text as one entry.
    static QStringList shortcutDisplayKeys(const QString& shortcut);
    // The display keys as the user reads them ("Ctrl+Alt+K"); the trimmed
    // text when there are none; "—" when that is empty too.
    static QString shortcutDisplayLabel(const QString& shortcut);

    static bool isMiddleMouseShortcut(const QString& shortcut);
};

} // namespace velmora
