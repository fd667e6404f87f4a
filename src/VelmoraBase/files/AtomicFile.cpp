#include "VelmoraBase/files/AtomicFile.h"

#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/PosixFile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace velmora {

namespace {

constexpr int kNameMaxBytes = 255;
constexpr int kStagingAttempts = 16;

int runHook(const AtomicWriteOptions& options, AtomicWriteStep step)
{
    return options.faultHook ? options.faultHook(step) : 0;
}

} // namespace

QString AtomicFile::randomStagingName(const QString& targetName)
{
    const QString suffix
        = QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    QString stem = QLatin1Char('.') + targetName;
    // A long target name would push the staging name past the name limit.
    if (PosixFile::encode(stem + suffix).size() > kNameMaxBytes)
        stem = QStringLiteral(".velmora-staging");
    return stem + suffix;
}

std::expected<void, FileError> AtomicFile::replace(
    const QString& path, QByteArrayView bytes, const AtomicWriteOptions& options)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!PosixFile::isValidName(name))
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteInvalidFileNameError, path));
    auto dir = PosixFile::openDirectory(info.path());
    if (!dir)
        return std::unexpected(FileError::fromErrno(dir.error().posixCode, FileAccess::write, path));
    return replaceAt(dir->get(), name, bytes, options, path);
}

std::expected<void, FileError> AtomicFile::replaceAt(int dirFd, const QString& name, QByteArrayView bytes,
    const AtomicWriteOptions& options, const QString& pathForErrors)
{
    return writeStaged(dirFd, name, bytes, options, pathForErrors, Placement::replace);
}

std::expected<void, FileError> AtomicFile::createAt(int dirFd, const QString& name, QByteArrayView bytes,
    const AtomicWriteOptions& options, const QString& pathForErrors)
{
    return writeStaged(dirFd, name, bytes, options, pathForErrors, Placement::noReplace);
}

std::expected<void, FileError> AtomicFile::writeStaged(int dirFd, const QString& name, QByteArrayView bytes,
    const AtomicWriteOptions& options, const QString& pathForErrors, Placement placement)
{
    const QString errorPath = pathForErrors.isEmpty() ? name : pathForErrors;
    if (!PosixFile::isValidName(name))
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteInvalidFileNameError, errorPath));
    if (!options.stagingName.isEmpty()
        && (!PosixFile::isValidName(options.stagingName) || options.stagingName == name))
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteInvalidFileNameError, errorPath));

    QString stagingName;
    UniqueFd staging;
    for (int attempt = 0; attempt < kStagingAttempts && !staging; ++attempt) {
        stagingName = options.stagingName.isEmpty() ? randomStagingName(name) : options.stagingName;
        auto created = PosixFile::createExclusive(dirFd, stagingName, options.mode, errorPath);
        if (created) {
            staging = std::move(*created);
            break;
        }
        if (!options.stagingName.isEmpty() || !created.error().isFileExists())
            return std::unexpected(created.error());
    }
    if (!staging)
        return std::unexpected(FileError::fromErrno(EEXIST, FileAccess::write, errorPath));

    const QByteArray encodedStaging = PosixFile::encode(stagingName);
    auto fail = [&](const FileError& error) -> std::expected<void, FileError> {
        staging.reset();
        ::unlinkat(dirFd, encodedStaging.constData(), 0);
        return std::unexpected(error);
    };
    auto failErrno = [&](int err) { return fail(FileError::fromErrno(err, FileAccess::write, errorPath)); };

    if (const int err = runHook(options, AtomicWriteStep::stagingCreated))
        return failErrno(err);
    if (auto written = PosixFile::writeAll(staging.get(), bytes, errorPath); !written)
        return fail(written.error());
    if (const int err = runHook(options, AtomicWriteStep::stagingWritten))
        return failErrno(err);
    if (auto synced = PosixFile::syncFile(staging.get(), errorPath); !synced)
        return fail(synced.error());
    if (staging.close() != 0)
        return failErrno(errno);
    if (const int err = runHook(options, AtomicWriteStep::beforeRename))
        return failErrno(err);
    if (placement == Placement::replace) {
        if (::renameat(dirFd, encodedStaging.constData(), dirFd, PosixFile::encode(name).constData()) != 0)
            return failErrno(errno);
    } else if (auto moved = AtomicRename::renameNoReplaceAt(
                   dirFd, stagingName, dirFd, name, options.renameStrategy, options.faultHook);
               !moved) {
        FileError error = moved.error();
        error.path = errorPath;
        return fail(error);
    }
    if (const int err = runHook(options, AtomicWriteStep::renamed))
        return std::unexpected(FileError::fromErrno(err, FileAccess::write, errorPath));
    return PosixFile::syncDirectory(dirFd, errorPath);
}

} // namespace velmora
