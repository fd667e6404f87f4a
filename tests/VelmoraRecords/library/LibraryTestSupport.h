#pragma once

#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraRecords/document/RecordDigest.h"

#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/FileTestHelpers.h"

#include "support/FakeClock.h"
#include "support/FakeCloudDrive.h"
#include "support/QtPrinters.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace velmora::test {

// Two record identities the tests write and look for.
inline const QUuid kA = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
inline const QUuid kB = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002"));

inline std::optional<RecordLibraryError> libraryError(const Error& error)
{
    const auto* found = error.as<RecordLibraryError>();
    return found ? std::optional(*found) : std::nullopt;
}

template <class T> std::optional<RecordLibraryError::Kind> errorKind(const std::expected<T, Error>& result)
{
    if (result)
        return std::nullopt;
    const auto error = libraryError(result.error());
    return error ? std::optional(error->kind) : std::nullopt;
}

inline QDateTime utcMs(qint64 value)
{
    return QDateTime::fromMSecsSinceEpoch(value, QTimeZone::utc());
}

// The bytes of a record file as the system writes it.
inline QByteArray recordBytes(const QUuid& id, const QString& title, const QString& rawText,
    const QDateTime& modifiedAt = utcMs(1700000000000))
{
    return MarkdownRecord(id, title, rawText, utcMs(1690000000000), modifiedAt, false, std::nullopt)
        .markdown()
        .toUtf8();
}

// A file whose name is the raw bytes given (say, GBK from an archive made
// on another system), which no QString path can name; removed again when
// the value goes, since the test home's removal cannot name it either.
class RawNamedFile {
public:
    RawNamedFile(const QString& folder, const QByteArray& name, const QByteArray& bytes)
        : m_path(QFile::encodeName(folder) + '/' + name)
    {
        QDir().mkpath(folder);
        const int fd = ::open(m_path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << m_path.toStdString();
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
            ::close(fd);
        }
    }
    ~RawNamedFile() { ::unlink(m_path.constData()); }

    RawNamedFile(const RawNamedFile&) = delete;
    RawNamedFile& operator=(const RawNamedFile&) = delete;

private:
    QByteArray m_path;
};

// Runs every call already posted to this thread.
inline void pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Reads a stream until it ends.
struct EventLog {
    std::vector<LibraryEvent> events;
    bool ended = false;
};

inline QCoro::Task<> collectEvents(const RecordLibrary::Events* events, EventLog* log)
{
    while (const std::optional<LibraryEvent> event = co_await events->next())
        log->events.push_back(*event);
    log->ended = true;
}

inline QCoro::Task<std::optional<LibraryEvent>> nextEvent(const RecordLibrary::Events* events)
{
    co_return co_await events->next();
}

// Runs a shell command the way another program edits the library.
inline void shell(const QString& script, const QStringList& arguments = {})
{
    QProcess other;
    other.start(QStringLiteral("/bin/sh"),
        QStringList { QStringLiteral("-c"), script, QStringLiteral("sh") } + arguments);
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(other.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
}

// A library folder in a fresh home, with a fake cloud drive signed in to
// "account-1" and a fake clock; the library runs on the test's thread.
// open() first: it names the root the other helpers use.
class LibraryTest : public ::testing::Test {
protected:
    LibraryTest()
    {
        QDir().mkpath(locks());
        fake.setContainerPath(home.root() + "/cloud");
        fake.setIdentity(QByteArray("account-1"));
    }

    QString locks() const { return home.root() + "/locks"; }
    QString localRoot() const { return home.root() + "/library"; }
    QString cloudRoot() const { return home.root() + "/cloud/Documents"; }

    // Over `through` instead of the fake's own operations when given; it
    // must outlive the library.
    RecordLibrary& open(
        LibraryLocation::Kind kind = LibraryLocation::Kind::local, const CloudDrive* through = nullptr)
    {
        root = kind == LibraryLocation::Kind::local ? localRoot() : cloudRoot();
        QDir().mkpath(root);
        location = LibraryLocation::make(root, kind, std::nullopt, std::nullopt, &drive, AppLanguage::en);
        library.reset();
        library = std::make_unique<RecordLibrary>(
            location, std::nullopt, through ? *through : drive, clock, RootAccessOptions { locks() });
        return *library;
    }

    QString at(const QString& relativePath) const { return root + "/" + relativePath; }

    // The record at `relativePath`; a failed load fails the test and gives
    // an empty record.
    RecordSnapshot loaded(const QString& path)
    {
        auto snapshot = library->load(path);
        EXPECT_TRUE(snapshot) << snapshot.error().message(AppLanguage::en).toStdString();
        return snapshot.value_or(RecordSnapshot { {}, MarkdownRecord(kA, {}, {}, {}, {}, false, {}), {} });
    }

    void write(const QString& relativePath, const QByteArray& bytes) const
    {
        const QString path = root + "/" + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        writeBytes(path, bytes);
    }

    ScopedTestHome home;
    FakeCloudDrive fake;
    CloudDrive drive = fake.operations();
    FakeClock clock;
    QString root;
    LibraryLocation location;
    std::unique_ptr<RecordLibrary> library;
};

} // namespace velmora::test
