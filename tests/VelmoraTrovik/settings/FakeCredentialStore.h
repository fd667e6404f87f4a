#pragma once

#include "VelmoraTrovik/settings/CredentialStore.h"

#include <map>

namespace velmora::test {

// A keyring in memory that can be made to stop answering.
class FakeCredentialStore final : public CredentialStore {
public:
    std::map<QString, QString> items;
    bool available = true;
    int calls = 0;

    Result<std::optional<QString>> read(const QString& name) override
    {
        ++calls;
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
