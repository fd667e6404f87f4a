/*
 * Gives tests a private home folder and the file operations to lay out trees in it and read them
 * back. Paths are built below that home, writing a file or a link first creates the missing parent
 * folders, and listings come back relative to the folder asked for. The free helpers turn a result
 * into a condition to assert on or into text for a failure message.
 */
#pragma once

#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryMigration.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "support/ScopedTestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {

using Migration = RecordsLibraryMigration;
using SyncError = RecordsSyncConfiguration::SyncError;

// Whether a result failed with that sync error.
template <class R> bool failedWith(const R& result, SyncError error)
{
    return !result.has_value() && result.error().is(error);
}

template <class R> std::string describe(const R& result)
{
    return result ? std::string("success") : result.error().message(AppLanguage::en).toStdString();
}

inline Result<void> contextOK()
{
    return {};
}

// A sandboxed home with helpers to lay out library trees in it.
class MigrationFolders : public ::testing::Test {
protected:
    ScopedTestHome home;
    GateFileManager files { [] { return AppLanguage::en; } };

    QString path(const QString& relative) const { return home.root() + QLatin1Char('/') + relative; }

    static void write(const QString& file, const QByteArray& bytes)
    {
        // A failed ASSERT ends this helper and not the test that called it; the test runs on with
        // the failure recorded.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    static QByteArray contents(const QString& file)
    {
        QFile in(file);
        // A missing file and an empty one both read as an empty array, so a test that must tell
        // them apart has to check existence too.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    static void link(const QString& target, const QString& at)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at).absolutePath()));
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }
    // The permission bits of the item itself; 0 when it cannot be read.
    static mode_t modeOf(const QString& file)
    {
        struct stat status { };
        return ::lstat(QFile::encodeName(file).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
    }
    // The temporary names of writes found anywhere below the folder.
    static QStringList temporaryFilesIn(const QString& folder)
    {
        QStringList found;
        for (const QString& name : tree(folder)) {
            // Names are relative paths, so the last part alone is compared: for "Work/x.md" that
            // is "x.md".
            if (name.section(QLatin1Char('/'), -1).startsWith(Migration::kTemporaryPrefix))
                found.append(name);
        }
        return found;
    }
    // Every name in the folder tree, hidden ones included, relative to it.
    static QStringList tree(const QString& folder)
    {
        QStringList names;
        const QDir root(folder);
        const std::function<void(const QString&)> walk = [&](const QString& dir) {
            for (const QFileInfo& info : QDir(dir).entryInfoList(
                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
                names.append(root.relativeFilePath(info.filePath()));
                // A linked folder is listed but not entered, so a link to a parent cannot make the
                // walk endless.
                if (info.isDir() && !info.isSymLink())
                    walk(info.filePath());
            }
        };
        walk(folder);
        return names;
    }
};

} // namespace velmora::test
