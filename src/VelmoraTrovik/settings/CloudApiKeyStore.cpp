#include "VelmoraTrovik/settings/CloudApiKeyStore.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/settings/CredentialStore.h"

namespace velmora {

CloudApiKeyStore::CloudApiKeyStore(CredentialStore* backend, ClearTextNotice clearTextNotice)
    : m_backend(backend)
    , m_clearTextNotice(std::move(clearTextNotice))
{
}

QString CloudApiKeyStore::read(const QString& name, UserDefaults& defaults)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_sessionOnly.find(name); it != m_sessionOnly.end())
        return it->second;

    const QString legacy = defaults.string(name).value_or(QString());
    // No keyring takes the key: use it from memory and leave the file, which
    // is the user's to clean, once they know the key sits there.
    const auto keepInClearText = [&] {
        if (legacy.isEmpty())
            return legacy;
        m_sessionOnly[name] = legacy;
        TROVLOG_WARNING(Trovlog::general,
            "AppSettings: %{public}s stays in clear text in the preferences (no keyring)", name);
        if (m_clearTextNotice)
            m_clearTextNotice(name, defaults.filePath());
        return legacy;
    };
    if (!m_backend)
        return keepInClearText();

    const auto stored = m_backend->read(name);
    if (!stored) {
        TROVLOG_WARNING(Trovlog::general, "AppSettings: keyring read of %{public}s failed", name);
        if (legacy.isEmpty())
            m_readFailures.insert_or_assign(name, stored.error());
        return keepInClearText();
    }
    m_readFailures.erase(name);
    if (stored->has_value()) {
        // The keyring item is the newer one (a copy is only moved in when the
        // keyring has none), so a value an older build left in the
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
        return {};

    // A key left in the preferences by an older build: move it.
    if (m_backend->write(name, legacy)) {
        (void)defaults.remove(name);
        TROVLOG_INFO(Trovlog::general, "AppSettings: moved %{public}s into the keyring", name);
        return legacy;
    }
    // Stays where it was, so it is not lost; the next launch tries again.
    TROVLOG_WARNING(Trovlog::general, "AppSettings: could not move %{public}s into the keyring", name);
    return keepInClearText();
}

std::optional<Error> CloudApiKeyStore::readFailure(const QString& name)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_readFailures.find(name); it != m_readFailures.end())
        return it->second;
    return std::nullopt;
}

CloudApiKeyStore::SaveOutcome CloudApiKeyStore::write(
    const QString& name, const QString& value, UserDefaults& defaults)
{
    std::lock_guard lock(m_mutex);
    // The user replaced the key, so a copy from an older build must not come back.
    if (defaults.object(name))
        (void)defaults.remove(name);

    bool saved = false;
    if (m_backend)
        saved = value.isEmpty() ? m_backend->remove(name).has_value()
                                : m_backend->write(name, value).has_value();

    m_readFailures.erase(name);
    if (saved) {
        m_sessionOnly.erase(name);
        return SaveOutcome::saved;
    }
    m_sessionOnly[name] = value;
    TROVLOG_WARNING(
        Trovlog::general, "AppSettings: %{public}s kept for this session only (no keyring)", name);
    return SaveOutcome::keptForSession;
}

} // namespace velmora
