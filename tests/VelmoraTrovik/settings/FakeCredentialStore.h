#pragma once

#include "VelmoraTrovik/settings/CredentialStore.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <map>

namespace velmora::test {

// A keyring in memory that can be made to stop answering.
class FakeCredentialStore final : public CredentialStore {
public:
    std::map<QString, QString> items;
    bool available = true;
    int calls = 0;
    // How long each read takes, as a keyring waiting to be unlocked does.
    std::chrono::milliseconds readDelay { 0 };
    std::atomic<int> readsFinished { 0 };

    Result<std::optional<QString>> read(const QString& name) override
    {
        ++calls;
        if (readDelay.count() > 0)
            QThread::msleep(static_cast<unsigned long>(readDelay.count()));
        const struct Finish {
            std::atomic<int>& count;
            ~Finish() { ++count; }
        } finish { readsFinished };
        if (!available)
            return std::unexpected(Error(CredentialStoreError::unavailable));
        const auto it = items.find(name);
        if (it == items.end())
            return std::optional<QString>();
        return std::optional<QString>(it->second);
    }

    Result<void> write(const QString& name, const QString& secret) override
    {
        ++calls;
        if (!available)
            return std::unexpected(Error(CredentialStoreError::unavailable));
        items[name] = secret;
        return {};
    }

    Result<void> remove(const QString& name) override
    {
        ++calls;
        if (!available)
            return std::unexpected(Error(CredentialStoreError::unavailable));
        items.erase(name);
        return {};
    }
};

} // namespace velmora::test
