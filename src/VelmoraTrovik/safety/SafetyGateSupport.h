#pragma once

// Small helpers shared by the deletion gate's source files; not for callers.

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/FileError.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {
class GateFileManager;
}

namespace velmora::safety_detail {

// The check failures of the gate: file errors without a path.
inline Error fileCodeError(FileErrorCode code)
{
    return Error(FileError::make(code));
}
inline Error writePermissionError()
{
    return fileCodeError(FileErrorCode::NSFileWriteNoPermissionError);
}

// The platform's description of a failure, in the interface language of
// the file system the gate was handed.
QString localizedDescription(const FileError& error, const GateFileManager& fileManager);

// The canonical 36-character UUID form, either letter case.
bool isUuid(QStringView text);
// Exactly `length` characters, each 0-9 or a-f (or A-F when allowed).
bool isHexDigits(QStringView text, qsizetype length, bool allowUppercase);

// A caller's root that names the home folder itself or "/" would open far
// more than the application's own files; such roots are dropped.
QStringList usableExtraRoots(const QStringList& roots);

// The name an atomic write's staging file was staging, for a staging
// name of the hidden ".<target>[.<16 hex>].velmora-staging" shape; none
// for any other name. A staging file left by a crash is removed like the
// item it would have become.
std::optional<QString> stagedTargetName(const QString& name);

// Whether `path` is under `root` and is not the root itself.
bool isStrictlyUnder(const QString& path, const QString& root);
// Whether the item's parent (as written) is the folder, by resolved paths.
bool isDirectlyIn(const QString& path, const QString& folder);

} // namespace velmora::safety_detail
