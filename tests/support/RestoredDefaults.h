#pragma once

#include "VelmoraBase/defaults/UserDefaults.h"

#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace velmora::test {

// Puts the standard user defaults of `keys` back as they were when it was
// made, removing those that were absent; for tests of the whole application,
// which reads the process's standard defaults.
class RestoredDefaults {
public:
    explicit RestoredDefaults(QStringList keys) : m_keys(std::move(keys))
    {
        for (const QString& key : m_keys)
            m_values.push_back(UserDefaults::standard().object(key));
    }
    ~RestoredDefaults()
    {
        for (qsizetype i = 0; i < m_keys.size(); ++i) {
            if (m_values[i])
                (void)UserDefaults::standard().set(m_keys[i], *m_values[i]);
            else
                (void)UserDefaults::standard().remove(m_keys[i]);
        }
    }

    RestoredDefaults(const RestoredDefaults&) = delete;
    RestoredDefaults& operator=(const RestoredDefaults&) = delete;

private:
    QStringList m_keys;
    std::vector<std::optional<QVariant>> m_values;
};

} // namespace velmora::test
