#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace velmora::test {

// Makes files and folders under names given as bytes, names that need not be
// valid UTF-8 and that QString (and so QDir and QTemporaryDir) cannot name;
// removes them again when it goes, the last made first, so that the test's
// temporary folders can be removed.
class RawFileNames {
public:
    RawFileNames() = default;
    RawFileNames(const RawFileNames&) = delete;
    RawFileNames& operator=(const RawFileNames&) = delete;
    ~RawFileNames()
    {
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
            if (it->second)
                ::rmdir(it->first.constData());
            else
                ::unlink(it->first.constData());
        }
    }

    // `relative` may go through folders made here before ("dir\xfe/inside.md").
    void file(const QString& folder, const QByteArray& relative)
    {
        const QByteArray path = QFile::encodeName(folder) + '/' + relative;
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path.toStdString();
        ::close(fd);
        m_made.emplace_back(path, false);
    }

    void folder(const QString& folder, const QByteArray& relative)
    {
        const QByteArray path = QFile::encodeName(folder) + '/' + relative;
        ASSERT_EQ(::mkdir(path.constData(), 0700), 0) << path.toStdString();
        m_made.emplace_back(path, true);
    }

private:
    // Path and whether it is a folder.
    std::vector<std::pair<QByteArray, bool>> m_made;
};

} // namespace velmora::test
