#pragma once

#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/recordarchive/RecordArchiveTestSupport.h"

#include "VelmoraBase/files/FileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace velmora::test {

namespace Archive = LongSessionRecordArchive;

// The file error code behind an Error, when it carries a FileError.
inline std::optional<FileErrorCode> fileCodeOf(const Error& error)
{
    const FileError* file = error.as<FileError>();
    return file ? file->fileCode() : std::nullopt;
}

inline bool isArchiveError(const Error& error, Archive::ArchiveError expected)
{
    return error.is(expected);
}

inline mode_t modeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A records root and a sessions folder in a private home.
class ArchiveFilesTest : public StoreTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root()));
        ASSERT_TRUE(QDir().mkpath(base()));
    }

    QString root() const { return home.root() + QStringLiteral("/Records"); }
    QString inRoot(const QString& relative) const { return root() + u'/' + relative; }

    // A session folder (with its manifest) named by `id`, as spelt.
    QString sessionNamed(const QString& id, const std::optional<QString>& folder = std::nullopt)
    {
        const QString directory = base() + u'/' + id;
        EXPECT_TRUE(storeAt(directory).create(utc(2026, 3, 7, 9), folder, std::nullopt));
        return directory;
    }

    // A session whose state names `recordPath`; sessions are listed by
    // name, so an `id` fixes the order in which they are met.
    QString trackedSession(const QString& recordPath, const std::optional<QString>& folder = std::nullopt,
        const std::optional<QString>& id = std::nullopt)
    {
        const QString directory = sessionNamed(id.value_or(UuidText::format(QUuid::createUuid())), folder);
        Archive::ArchiveState state;
        state.filePath = recordPath;
        EXPECT_TRUE(Archive::saveState(state, QDir(directory).filePath(Archive::stateFileName())));
        return directory;
    }
};

} // namespace velmora::test
