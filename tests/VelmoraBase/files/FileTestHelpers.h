/*
 * Small file helpers shared by the tests, which set up files and links and read back bytes, names
 * and permissions. Those that change the disk report failures through gtest, while those that read
 * return a value that can be compared directly.
 */
#pragma once

#include "VelmoraBase/files/PosixFile.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {

// Returns void because gtest's ASSERT macros need it. They leave only this helper, so the calling
// test runs on after a failure.
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The file's bytes, or "<missing>" so a comparison failure says what happened.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return file.readAll();
}

// Hidden and System are included so that leftovers such as dot files, broken links and pipes show
// up too.
inline QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline mode_t permissionsOf(const QString& path)
{
    struct stat st { };
    // lstat reports a link's own mode, not its target's. The failure value can never equal a real
    // result, which is masked to 07777.
    if (::lstat(PosixFile::encode(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

inline void makeLink(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(PosixFile::encode(target).constData(), PosixFile::encode(link).constData()), 0);
}

// Changes the process umask for one test and puts it back.
class ScopedUmask {
public:
    // umask returns the previous mask as it sets the new one. The mask belongs to the whole
    // process, so other threads see it too.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) { }
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace velmora::test
