#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/RootAccess.h"

#include "support/FakeCloudDrive.h"
#include "support/ScopedTestHome.h"

#include "VelmoraBase/files/FileTestHelpers.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>

namespace velmora::test {

// The library error inside a general one, for comparisons in tests.
inline std::optional<RecordLibraryError> libraryError(const Error& error)
{
    const auto* found = error.as<RecordLibraryError>();
    return found ? std::optional(*found) : std::nullopt;
}

// A library folder on disk with its root held open, a fake cloud drive, a
// folder of conflict-version contents and a recovery folder, all inside a
// fresh test home.
class LibraryFolder {
public:
    LibraryFolder()
    {
        QDir().mkpath(home.root() + "/locks");
        QDir().mkpath(versionsFolder());
        fake.setContainerPath(home.root() + "/cloud");
        fake.setIdentity(QByteArray("account-1"));
    }

    // A local library at home/library, or a cloud one in the container.
    void open(LibraryLocation::Kind kind = LibraryLocation::Kind::local)
    {
        const QString root = kind == LibraryLocation::Kind::local ? home.root() + "/library"
                                                                  : home.root() + "/cloud/Documents";
        QDir().mkpath(root);
        location = LibraryLocation::make(root, kind, std::nullopt, std::nullopt, &drive, AppLanguage::en);
        auto opened = RootAccess::open(root, { home.root() + "/locks" });
        ASSERT_TRUE(opened.has_value());
        access.emplace(std::move(*opened));
    }

    QString pathOf(const QString& relativePath) const { return location.rootPath + "/" + relativePath; }
    QString versionsFolder() const { return home.root() + "/versions"; }
    QString recoveryFolder() const { return home.dataHome() + "/recovery"; }

    // A conflict version of `relativePath` holding `bytes`, on this device.
    CloudConflictVersion version(const QByteArray& persistentIdentifier, const QByteArray& bytes) const
    {
        const QString content = versionsFolder() + "/" + QString::fromLatin1(persistentIdentifier.toHex());
        writeBytes(content, bytes);
        return { persistentIdentifier, content, true };
    }

    ScopedTestHome home;
    FakeCloudDrive fake;
    CloudDrive drive = fake.operations();
    LibraryLocation location;
    std::optional<RootAccess> access;
};

} // namespace velmora::test
