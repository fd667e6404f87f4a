#pragma once

#include "VelmoraTrovik/settings/SettingsGroup.h"

namespace velmora {

class UserDefaults;

// The settings of the idea museum's thinking chains: typed views of their
// keys in the user defaults, read afresh at every call.
class MuseumSettings final : private SettingsGroup {
public:
    explicit MuseumSettings(UserDefaults& defaults);

    // "museumChainIncludesShortRecordings": short dictations may be screened
    // and folded into chains; true when absent or not a Boolean.
    bool chainIncludesShortRecordings() const;
    void setChainIncludesShortRecordings(bool value);
    // "museumChainAllowsCloudShortRecordings": short dictations may go to a
    // cloud model; false when absent.
    bool chainAllowsCloudShortRecordings() const;
    void setChainAllowsCloudShortRecordings(bool value);

private:
    UserDefaults& m_defaults;
};

} // namespace velmora
