#pragma once

#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"
#include "support/AppStandIns.h"

#include <memory>

namespace velmora::test {

// The whole application's options with the machine's desktop, shortcut,
// keyring and speech session replaced by stand-ins, on `clock`.
inline TrovikApp::Options standInAppOptions(
    Clock& clock = Clock::system(), std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>())
{
    TrovikApp::Options options;
    options.clock = &clock;
    options.deliveryDesktop = std::move(desktop);
    options.hotKeyPlatform = std::make_unique<FakeHotKeyPlatform>();
    options.credentialStore = std::make_unique<NoKeyring>();
    options.sessionManager = std::make_shared<QuietSession>();
    options.coordinatorEnvironment.warmupPlatformSpeech = [](DeliveryEngine, const QString&) {};
    return options;
}

} // namespace velmora::test
