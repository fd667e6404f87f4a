/*
 * Collects the display keys of the recording shortcut and turns each into a keycap in the given
 * language. The settings are read afresh at each call, and a later stored form gives its keys only
 * while the earlier ones have left the list empty.
 */
#include "VelmoraTrovik/workbench/kit/HomeShortcutKeycaps.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

namespace velmora {

namespace {

// Keeps the order of what remains: { " A ", " " } becomes { "A" }.
QStringList trimmedKeys(const QStringList& keys)
{
    QStringList result;
    for (const QString& key : keys) {
        QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(key);
        if (!trimmed.isEmpty())
            result.append(std::move(trimmed));
    }
    return result;
}

} // namespace

QList<LongSessionL10n::HomeKeycap> homeShortcutKeycaps(const AppSettings& settings, AppLanguage language)
{
    const QString legacy = settings.recordingShortcutStorage();
    // The legacy text decides this first, so the middle mouse button wins even when a binding or
    // chord is stored as well.
    if (ShortcutSpecs::isMiddleMouseShortcut(legacy)) {
        const QString name = LongSessionL10n::middleMouseKey(language);
        return { { name, name } };
    }
    QStringList keys;
    if (const auto binding = settings.recordingHotkeyBinding())
        keys = trimmedKeys(binding->displayKeys());
    // Tests the trimmed keys, not whether a binding exists: one whose keys are all blank still
    // falls through to the chord.
    if (keys.isEmpty()) {
        if (const auto chord = settings.recordingShortcutV2())
            keys = trimmedKeys(chord->displayKeys());
    }
    if (keys.isEmpty() && !TextTrimming::trimmedWhitespacesAndNewlines(legacy).isEmpty())
        keys = trimmedKeys(ShortcutSpecs::shortcutDisplayKeys(legacy));

    QList<LongSessionL10n::HomeKeycap> keycaps;
    keycaps.reserve(keys.size());
    for (const QString& key : std::as_const(keys))
        keycaps.append(LongSessionL10n::HomeKeycap::fromDisplayKey(key, language));
    return keycaps;
}

} // namespace velmora
