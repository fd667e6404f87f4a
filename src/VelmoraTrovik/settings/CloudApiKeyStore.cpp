#include "VelmoraTrovik/settings/CloudApiKeyStore.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/settings/CredentialStore.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace velmora {

// What the store and its calls into the keyring share: a call that nobody
// waits for any more keeps it, and the keyring it asks, until it ends.
struct CloudApiKeyStore::Shared {
    std::mutex mutex;
    // A keyring call ended or took its turn, a caller left, or the store closes.
    std::condition_variable changed;
    std::shared_ptr<CredentialStore> backend;
    // The backend is the owner's, who keeps it only as long as the store.
    bool borrowed = false;
    ClearTextNotice clearTextNotice;
    bool closing = false;
    int callers = 0;
    // Calls into the keyring take turns in the order they were asked for.
    quint64 nextCall = 0;
    quint64 servingCall = 0;
    // Values written in this session that no keyring has confirmed yet (or
    // that no keyring took); the empty string marks a key cleared in this
    // session whose keyring item may still be there.
    std::map<QString, QString> sessionOnly;
    // The keyring's answer to the last read of each key that failed.
    std::map<QString, Error> readFailures;
    // The last write begun per key, numbered across the store.
    std::map<QString, quint64> lastWrite;
    quint64 writes = 0;
    // What the last read or write of each key gave.
    std::map<QString, QString> lastKnown;

    // Runs `job` on the keyring on a thread of its own, once the calls asked
    // for before it have ended, and waits for its answer. `heard` sees the
    // answer first, under the lock, whether anyone still waits or not. None
    // when `cancel` or the store's closing ended the wait first.
    template <class R, class Job, class Heard>
    static std::optional<R> ask(
        const std::shared_ptr<Shared>& shared, Job job, Heard heard, const CancellationToken& cancel)
    {
        auto answer = std::make_shared<std::optional<R>>(); // under the lock
        quint64 ticket = 0;
        {
            std::lock_guard lock(shared->mutex);
            ticket = shared->nextCall++;
        }
        std::thread([shared, answer, ticket, job = std::move(job), heard = std::move(heard)]() mutable {
            {
                std::unique_lock lock(shared->mutex);
                shared->changed.wait(lock, [&] { return shared->servingCall == ticket; });
            }
            R result = job(*shared->backend);
            {
                std::lock_guard lock(shared->mutex);
                heard(*shared, result);
                *answer = std::move(result);
                ++shared->servingCall;
            }
            shared->changed.notify_all();
        }).detach();

        const CancellationRegistration wake = cancel.onCancel([shared] {
            { std::lock_guard lock(shared->mutex); }
            shared->changed.notify_all();
        });
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(
            lock, [&] { return answer->has_value() || shared->closing || cancel.isCancelled(); });
        if (!answer->has_value())
            return std::nullopt;
        return std::move(**answer);
    }
};

// Counts a caller inside the store, which waits for it when it goes.
class CloudApiKeyStore::Caller {
public:
    explicit Caller(Shared& shared) : m_shared(shared)
    {
        std::lock_guard lock(m_shared.mutex);
        ++m_shared.callers;
    }
    ~Caller()
    {
        {
            std::lock_guard lock(m_shared.mutex);
            --m_shared.callers;
        }
        m_shared.changed.notify_all();
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

private:
    Shared& m_shared;
};

CloudApiKeyStore::CloudApiKeyStore(CredentialStore* backend, ClearTextNotice clearTextNotice)
    : CloudApiKeyStore(backend ? std::shared_ptr<CredentialStore>(std::shared_ptr<void>(), backend) : nullptr,
          std::move(clearTextNotice))
{
    m_shared->borrowed = backend != nullptr;
}

CloudApiKeyStore::CloudApiKeyStore(std::shared_ptr<CredentialStore> backend, ClearTextNotice clearTextNotice)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->backend = std::move(backend);
    m_shared->clearTextNotice = std::move(clearTextNotice);
}

CloudApiKeyStore::~CloudApiKeyStore()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->closing = true;
    m_shared->changed.notify_all();
    m_shared->changed.wait(lock, [this] {
        return m_shared->callers == 0 && (!m_shared->borrowed || m_shared->servingCall == m_shared->nextCall);
    });
}

QString CloudApiKeyStore::read(const QString& name, UserDefaults& defaults)
{
    return read(name, defaults, CancellationToken()).value_or(QString());
}

std::optional<QString> CloudApiKeyStore::read(
    const QString& name, UserDefaults& defaults, const CancellationToken& cancel)
{
    const Caller inside(*m_shared);
    quint64 writeBefore = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        writeBefore = m_shared->lastWrite[name];
    }
    std::optional<QString> value = readAsking(name, defaults, cancel);
    std::lock_guard lock(m_shared->mutex);
    // A write begun since is what the session knows now.
    if (value && m_shared->lastWrite[name] == writeBefore)
        m_shared->lastKnown[name] = *value;
    return value;
}

std::optional<QString> CloudApiKeyStore::readAsking(
    const QString& name, UserDefaults& defaults, const CancellationToken& cancel)
{
    Shared& shared = *m_shared;
    for (;;) {
        quint64 writeBefore = 0;
        {
            std::lock_guard lock(shared.mutex);
            if (const auto it = shared.sessionOnly.find(name); it != shared.sessionOnly.end())
                return it->second;
            writeBefore = shared.lastWrite[name];
        }
        const QString legacy = defaults.string(name).value_or(QString());
        // No keyring takes the key: use it from memory and leave the file,
        // which is the user's to clean, once they know the key sits there.
        const auto keepInClearText = [&] {
            if (legacy.isEmpty())
                return legacy;
            {
                std::lock_guard lock(shared.mutex);
                shared.sessionOnly[name] = legacy;
            }
            TROVLOG_WARNING(Trovlog::general,
                "AppSettings: %{public}s stays in clear text in the preferences (no keyring)", name);
            if (shared.clearTextNotice)
                shared.clearTextNotice(name, defaults.filePath());
            return legacy;
        };
        if (!shared.backend)
            return keepInClearText();

        const auto asked = Shared::ask<Result<std::optional<QString>>>(
            m_shared, [name](CredentialStore& backend) { return backend.read(name); },
            [](Shared&, const Result<std::optional<QString>>&) { }, cancel);
        if (!asked)
            return std::nullopt;
        const Result<std::optional<QString>>& stored = *asked;
        {
            std::lock_guard lock(shared.mutex);
            // A write began meanwhile: what it wrote is what this session reads.
            if (shared.lastWrite[name] != writeBefore)
                continue;
            if (stored)
                shared.readFailures.erase(name);
            else if (legacy.isEmpty())
                shared.readFailures.insert_or_assign(name, stored.error());
        }
        if (!stored) {
            TROVLOG_WARNING(Trovlog::general, "AppSettings: keyring read of %{public}s failed", name);
            return keepInClearText();
        }
        if (stored->has_value()) {
            // The keyring item is the newer one (a copy is only moved in when
            // the keyring has none), so a value an older build left in the
            // preferences is stale and must not stay there in the clear.
            if (defaults.object(name)) {
                if (defaults.remove(name))
                    TROVLOG_INFO(Trovlog::general,
                        "AppSettings: removed the stale copy of %{public}s from the preferences", name);
                else
                    TROVLOG_WARNING(Trovlog::general,
                        "AppSettings: could not remove the stale copy of %{public}s from the preferences", name);
            }
            return **stored;
        }
        if (legacy.isEmpty())
            return QString();

        // A key left in the preferences by an older build: move it.
        const auto moved = Shared::ask<bool>(
            m_shared, [name, legacy](CredentialStore& backend) { return backend.write(name, legacy).has_value(); },
            [](Shared&, bool) { }, cancel);
        if (!moved)
            return legacy; // still in the file; the next read tries again
        if (*moved) {
            (void)defaults.remove(name);
            TROVLOG_INFO(Trovlog::general, "AppSettings: moved %{public}s into the keyring", name);
            return legacy;
        }
        // Stays where it was, so it is not lost; the next launch tries again.
        TROVLOG_WARNING(Trovlog::general, "AppSettings: could not move %{public}s into the keyring", name);
        return keepInClearText();
    }
}

std::optional<Error> CloudApiKeyStore::readFailure(const QString& name)
{
    std::lock_guard lock(m_shared->mutex);
    if (const auto it = m_shared->readFailures.find(name); it != m_shared->readFailures.end())
        return it->second;
    return std::nullopt;
}

std::optional<QString> CloudApiKeyStore::known(const QString& name)
{
    std::lock_guard lock(m_shared->mutex);
    const auto it = m_shared->lastKnown.find(name);
    if (it == m_shared->lastKnown.end() || it->second.isEmpty())
        return std::nullopt;
    return it->second;
}

CloudApiKeyStore::SaveOutcome CloudApiKeyStore::write(
    const QString& name, const QString& value, UserDefaults& defaults, const CancellationToken& cancel)
{
    const Caller inside(*m_shared);
    // The user replaced the key, so a copy from an older build must not come back.
    if (defaults.object(name))
        (void)defaults.remove(name);

    quint64 mine = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        mine = ++m_shared->writes;
        m_shared->lastWrite[name] = mine;
        // Read back from memory until the keyring confirms it.
        m_shared->sessionOnly[name] = value;
        m_shared->lastKnown[name] = value;
        m_shared->readFailures.erase(name);
    }
    std::optional<bool> saved;
    if (m_shared->backend) {
        saved = Shared::ask<bool>(
            m_shared,
            [name, value](CredentialStore& backend) {
                return value.isEmpty() ? backend.remove(name).has_value() : backend.write(name, value).has_value();
            },
            [name, mine](Shared& shared, bool took) {
                // The keyring holds it now, unless a newer write is under way.
                if (took && shared.lastWrite[name] == mine)
                    shared.sessionOnly.erase(name);
            },
            cancel);
    }
    if (saved.value_or(false))
        return SaveOutcome::saved;
    TROVLOG_WARNING(
        Trovlog::general, "AppSettings: %{public}s kept for this session only (no keyring)", name);
    return SaveOutcome::keptForSession;
}

} // namespace velmora
