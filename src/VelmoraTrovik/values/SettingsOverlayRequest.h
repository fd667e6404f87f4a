#pragma once

#include "VelmoraTrovik/values/SettingsNavigationDestination.h"

#include <QUuid>

#include <optional>

namespace velmora {

// A request to show the settings inside the workbench window. Every request
// has a fresh id, so asking for the same page twice is still a change.
struct SettingsOverlayRequest {
    QUuid id = QUuid::createUuid();
    std::optional<SettingsNavigationDestination> destination;

    bool operator==(const SettingsOverlayRequest&) const = default;
};

} // namespace velmora
