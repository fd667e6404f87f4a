#pragma once

#include "VelmoraTrovik/settings/CredentialStore.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace velmora::test {

// A keyring in memory that can be made to stop answering, to refuse, or to
// hold every read until it is let go, as a locked keyring whose prompt
// nobody answers. The keyring is asked on threads of the key store's own,
// which may still be asking once the store is gone: a test that holds reads
// lets them go and waits for `readsFinished` before the fake goes.
class FakeCredentialStore final : public CredentialStore {
public:
    std::map<QString, QString> items;
    bool available = true;
    // Answers, but refuses every request.
    bool refuses = false;
    std::atomic<int> calls { 0 };
    // How long each read takes, as a keyring waiting to be unlocked does.
    std::chrono::milliseconds readDelay { 0 };
    std::atomic<int> readsStarted { 0 };
    std::atomic<int> readsFinished { 0 };
    // Writes and removals that have changed `items` (or failed).
    std::atomic<int> changesFinished { 0 };

    // Reads wait from now until releaseReads().
    void holdReads()
    {
        std::lock_guard lock(m_gateMutex);
        m_held = true;
    }
    void releaseReads()
    {
        {
            std::lock_guard lock(m_gateMutex);
            m_held = false;
        }
        m_gate.notify_all();
    }

    Result<std::optional<QString>> read(const QString& name) override
    {
        ++calls;
        ++readsStarted;
        const Finish finish { readsFinished };
        if (readDelay.count() > 0)
            QThread::msleep(static_cast<unsigned long>(readDelay.count()));
        {
            std::unique_lock lock(m_gateMutex);
            m_gate.wait(lock, [this] { return !m_held; });
        }
        if (const auto failure = failed())
            return std::unexpected(*failure);
        const auto it = items.find(name);
        if (it == items.end())
            return std::optional<QString>();
        return std::optional<QString>(it->second);
    }

    Result<void> write(const QString& name, const QString& secret) override
    {
        ++calls;
        const Finish finish { changesFinished };
        if (const auto failure = failed())
            return std::unexpected(*failure);
        items[name] = secret;
        return {};
    }

    Result<void> remove(const QString& name) override
    {
        ++calls;
        const Finish finish { changesFinished };
        if (const auto failure = failed())
            return std::unexpected(*failure);
        items.erase(name);
        return {};
    }

private:
    // Counts a call once it has done all it does.
    struct Finish {
        std::atomic<int>& count;
        ~Finish() { ++count; }
    };

    std::optional<Error> failed() const
    {
        if (!available)
            return Error(CredentialStoreError::unavailable);
        if (refuses)
            return Error(CredentialStoreError::failed);
        return std::nullopt;
    }

    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_held = false;
};

} // namespace velmora::test
