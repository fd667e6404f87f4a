#pragma once

#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/settings/CredentialStore.h"

#include <QCoro/QCoroTask>

namespace velmora::test {

// A keyring that holds nothing and accepts every write, for tests that build
// the whole application without a Secret Service.
class NoKeyring final : public CredentialStore {
public:
    Result<std::optional<QString>> read(const QString&) override { return std::optional<QString> {}; }
    Result<void> write(const QString&, const QString&) override { return {}; }
    Result<void> remove(const QString&) override { return {}; }
};

// A speech session that starts, stops and hears nothing.
class QuietSession final : public SessionManagerProtocol {
public:
    SessionState sessionState;
    std::expected<void, TrovikError> startNewSession() override { return {}; }
    QCoro::Task<> forceRebuild() override { co_return; }
    QCoro::Task<SessionStopOutcome> stopSession() override { co_return SessionStopOutcome {}; }
    std::shared_ptr<AudioBufferSink> recognitionRequest() const override { return nullptr; }
    const SessionState& state() const override { return sessionState; }
};

} // namespace velmora::test
