#pragma once

#include <QString>

#include <optional>

// File reads the submitter shares between its parts (its checks, its derived
// updates, its queue and its publication). Any thread.
namespace velmora::LongRecordSubmitterFiles {

// The whole file as UTF-8; none when it cannot be read or is not valid UTF-8.
std::optional<QString> readUtf8(const QString& path);

// The digest of the session's record file as it is now; none when there is
// none to read.
std::optional<QString> recordDigest(const QString& sessionDirectory);

// The text of the copy of `role` ("current": the file as it was; "candidate":
// what was not written over it) in a recovery copy's folder; none when
// there is none to read.
std::optional<QString> recoveryCopy(const QString& folder, const QString& role);

} // namespace velmora::LongRecordSubmitterFiles
