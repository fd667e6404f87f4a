/*
 * Fixture for bridge tests: a records library in a local cloud drive folder under a scoped test
 * home, with one set of user defaults for each of two machines. SetUp() makes the library and
 * opens it; a test then builds bridges from folderEnvironment() and runs them with sync(). The
 * environments share everything but the defaults passed in.
 */
#pragma once

#include "VelmoraTrovik/recordsync/RecordFolderConfigurationBridge.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"
#include "support/CloudDriveRootVariable.h"
#include "support/FakeClock.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmora::test {

// Replaces existing content. The mkpath result is not checked because a missing parent makes
// open() fail, and a short write also gives false.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An unreadable or missing file gives the same empty array as an empty one.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One records library inside a shared cloud drive folder, and the user
// defaults of two machines that use it. The bridges of each machine are made
// by the tests that need them.
class TwoMachines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder comes first because the location and the root access are both taken from it.
        // A fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(QDir().mkpath(libraryRoot()));
        location = LibraryLocation::make(libraryRoot(), LibraryLocation::Kind::iCloud, std::nullopt,
            std::nullopt, &drive, AppLanguage::en);
        ASSERT_TRUE(location.accountIdentity);
        auto opened = RootAccess::open(libraryRoot());
        ASSERT_TRUE(opened);
        access.emplace(std::move(*opened));
    }

    QString driveRoot() const { return home.root() + QStringLiteral("/Drive"); }
    QString libraryRoot() const
    {
        return driveRoot() + u'/' + QString(LocalCloudDrive::kContainerFolderName)
            + QStringLiteral("/Documents");
    }
    QString folder(const QString& name) const { return libraryRoot() + u'/' + name; }
    QString marker(const QString& name) const
    {
        return folder(name) + u'/' + LongSessionRecordArchive::configuredFolderMarkerFileName();
    }
    // Compares the whole content, so a marker file holding other bytes does not count.
    bool hasMarker(const QString& name) const
    {
        return readBytes(marker(name)) == LongSessionRecordArchive::configuredFolderMarkerContent();
    }
    // A failed ASSERT leaves only this helper; a caller that must stop too needs
    // ASSERT_NO_FATAL_FAILURE around the call.
    void makeFolder(const QString& name, bool marked = true)
    {
        ASSERT_TRUE(QDir().mkpath(folder(name)));
        if (marked) {
            ASSERT_TRUE(writeBytes(marker(name), LongSessionRecordArchive::configuredFolderMarkerContent()));
        }
    }

    // Lets the defaults deliver their change signals.
    static void deliverEvents() { velmora::test::drainEvents(); }

    // Runs an event loop until the task ends, so a test can stay a plain function.
    template <class Bridge> static Result<void> sync(Bridge& bridge)
    {
        return QCoro::waitFor(bridge.synchronize());
    }

    // Dereferences access, which is empty until SetUp() has succeeded.
    RecordFolderConfigurationBridge::Environment folderEnvironment(UserDefaults& defaults)
    {
        return { defaults, location, drive, *access, files, clock, notifications };
    }

    // Members are initialized in this order, and it matters: driveRoot() and both defaults paths
    // read home, and the drive and the defaults take the clock.
    ScopedTestHome home;
    FakeClock clock;
    CloudDriveRootVariable variable { driveRoot() };
    CloudDrive drive = LocalCloudDrive::operations(clock);
    NotificationCenter notifications;
    GateFileManager files { [] { return AppLanguage::en; } };
    LibraryLocation location;
    std::optional<RootAccess> access;
    UserDefaults first { home.configHome() + QStringLiteral("/first/defaults.json"), clock };
    UserDefaults second { home.configHome() + QStringLiteral("/second/defaults.json"), clock };
};

} // namespace velmora::test
