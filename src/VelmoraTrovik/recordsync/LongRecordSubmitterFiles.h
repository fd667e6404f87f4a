#pragma once

#include <QString>

#include <optional>

// File reads the submitter shares between its checks and its derived
// updates. Any thread.
namespace velmora::LongRecordSubmitterFiles {

// The whole file as UTF-8; none when it cannot be read or is not valid UTF-8.
std::optional<QString> readUtf8(const QString& path);

} // namespace velmora::LongRecordSubmitterFiles
