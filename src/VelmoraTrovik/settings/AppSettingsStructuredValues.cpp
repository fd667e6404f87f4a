/*
 * Gives typed access to settings that are stored as bytes or as several related values. The hotkey
 * part decodes the stored binding and chord and falls back from newer to older forms for display,
 * while the setter keeps those forms in step. The privacy part ties an acknowledgement to the host
 * of the current base URL, with separate state for the standard and long-session settings.
 */
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/AppSettingsDecodedCaches.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"


namespace velmora {

std::optional<RecordingShortcutChord> AppSettings::recordingShortcutV2() const
{
    return m_decodedCaches->shortcutV2.value(recordingShortcutV2Storage(),
        [](const QByteArray& data) { return RecordingShortcutChord::decode(data); });
}

std::optional<HotkeyBinding> AppSettings::recordingHotkeyBinding() const
{
    return m_decodedCaches->hotkeyBinding.value(
        recordingHotkeyBindingStorage(), [](const QByteArray& data) { return HotkeyBinding::decode(data); });
}

void AppSettings::setRecordingHotkeyBinding(const std::optional<HotkeyBinding>& binding)
{
    // Without a binding only the binding's own storage is emptied, and the older shortcut forms
    // stay. With one, the text is rewritten and the V2 chord emptied, so a later removal of the
    // binding falls back to its text and not to an outdated chord.
    setRecordingHotkeyBindingStorage(binding ? binding->encode() : QByteArray());
    if (binding) {
        setRecordingShortcutStorage(binding->displayText());
        setRecordingShortcutV2Storage(QByteArray());
    }
    // Announced after the storage writes, so a listener reading back here gets the new values.
    Q_EMIT objectWillChange();
    postHotkeyBindingsChanged();
}

QString AppSettings::effectiveRecordingShortcutDisplay() const
{
    if (const auto binding = recordingHotkeyBinding())
        return binding->displayText();
    if (const auto chord = recordingShortcutV2())
        return chord->displayKeys().join(QString());
    return recordingShortcutStorage();
}

bool AppSettings::acknowledgeCloudPrivacyForCurrentBaseURL()
{
    // A base URL that yields no host leaves any earlier acknowledgement as it was.
    const auto host = CloudHTTPEndpointPolicy::hostForEcho(structureCloudBaseURL());
    if (!host)
        return false;
    setCloudPrivacyAcknowledgedHost(*host);
    setCloudPrivacyAcknowledged(true);
    return true;
}

bool AppSettings::acknowledgeLongSessionCloudPrivacyForCurrentBaseURL()
{
    const auto host = CloudHTTPEndpointPolicy::hostForEcho(longSessionStructureCloudBaseURL());
    if (!host)
        return false;
    setLongSessionCloudPrivacyAcknowledgedHost(*host);
    setLongSessionCloudPrivacyAcknowledged(true);
    return true;
}

void AppSettings::syncCloudPrivacyAcknowledgementWithCurrentHost()
{
    if (!cloudPrivacyAcknowledged())
        return;
    // The flag is passed as true because the check above has already established it. What is
    // tested is whether the recorded host still fits the current URL; if not, flag and host are
    // both withdrawn.
    if (CloudHTTPEndpointPolicy::isPrivacyAcknowledged(
            true, cloudPrivacyAcknowledgedHost(), structureCloudBaseURL()))
        return;
    setCloudPrivacyAcknowledged(false);
    setCloudPrivacyAcknowledgedHost(QString());
}

// Follows the same steps on the long-session values alone, so changing one URL does not withdraw
// the other's acknowledgement.
void AppSettings::syncLongSessionCloudPrivacyAcknowledgementWithCurrentHost()
{
    if (!longSessionCloudPrivacyAcknowledged())
        return;
    if (CloudHTTPEndpointPolicy::isPrivacyAcknowledged(
            true, longSessionCloudPrivacyAcknowledgedHost(), longSessionStructureCloudBaseURL()))
        return;
    setLongSessionCloudPrivacyAcknowledged(false);
    setLongSessionCloudPrivacyAcknowledgedHost(QString());
}

} // namespace velmora
