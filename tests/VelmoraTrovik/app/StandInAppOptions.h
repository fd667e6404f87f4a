#pragma once

#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"
#include "support/AppStandIns.h"

#include <QByteArray>
#include <QCryptographicHash>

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

// Model identities for the application's options: `tier` is the file of
// exactly `modelBytes`, a stand-in model of the caller's own; the other
// tiers keep their published identity.
inline std::function<WhisperModelIntegrity::Identity(WhisperModelTier)> standInWhisperModelIdentities(
    WhisperModelTier tier, const QByteArray& modelBytes)
{
    const WhisperModelIntegrity::Identity own { modelBytes.size(),
        QString::fromLatin1(QCryptographicHash::hash(modelBytes, QCryptographicHash::Sha256).toHex()) };
    return [tier, own](WhisperModelTier asked) {
        return asked == tier ? own : WhisperModelManager::defaultIdentity(asked);
    };
}

} // namespace velmora::test
