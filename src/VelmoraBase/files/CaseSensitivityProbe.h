#pragma once

#include "VelmoraBase/files/FileError.h"

#include <QString>

#include <expected>
#include <map>
#include <mutex>

namespace velmora {

// Tells whether the file system under a folder tells names apart by letter
// case (ext4: yes; vfat, exFAT, casefolded folders: no). It asks the file
// system itself: creates a hidden probe file, looks up the name with its
// letter case swapped, and removes the probe. Answers are kept per folder
// (by its resolved path); failures are not kept. Thread-safe.
class CaseSensitivityProbe {
public:
    std::expected<bool, FileError> isCaseSensitive(const QString& folder);

    // Runs the probe without the cache.
    static std::expected<bool, FileError> probe(const QString& folder);

private:
    std::mutex m_mutex;
    std::map<QString, bool> m_cache;
};

} // namespace velmora
