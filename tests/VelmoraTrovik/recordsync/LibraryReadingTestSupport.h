#pragma once

#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"

#include "VelmoraRecords/document/MarkdownRecord.h"
#include "VelmoraRecords/document/RecordDigest.h"
#include "VelmoraRecords/library/RecordLibraryHandle.h"

#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"

#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/FileTestHelpers.h"

#include "support/FakeClock.h"
#include "support/FakeCloudDrive.h"
#include "support/QtPrinters.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velmora::test {

using SyncError = RecordsSyncConfiguration::SyncError;

inline const QUuid kRecordA = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000A"));
inline const QUuid kRecordB = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-4000-8000-00000000000B"));
inline const QUuid kRecordC = QUuid::fromString(QStringLiteral("CCCCCCCC-0000-4000-8000-00000000000C"));

// The bytes of a record file as the library writes it.
inline QByteArray recordFile(
    const QUuid& id, const QString& title, const QString& text = QStringLiteral("text"))
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc());
    return MarkdownRecord(id, title, text, at, at, false, std::nullopt).markdown().toUtf8();
}

// What a failed result says, as a record-sync error.
template <class T> std::optional<SyncError> syncError(const std::expected<T, Error>& result)
{
    if (result)
        return std::nullopt;
    const auto* error = result.error().template as<SyncError>();
    return error ? std::optional(*error) : std::nullopt;
}

template <class T> std::optional<RecordLibraryError::Kind> libraryError(const std::expected<T, Error>& result)
{
    if (result)
        return std::nullopt;
    const auto* error = result.error().template as<RecordLibraryError>();
    return error ? std::optional(error->kind) : std::nullopt;
}

template <class T> std::string describe(const std::expected<T, Error>& result)
{
    return result ? std::string("success") : result.error().message(AppLanguage::en).toStdString();
}

inline void pumpEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs a coroutine to its end on this thread, moving the fake clock in
// 10 ms steps whenever the coroutine waits; `step` runs before each move.
// Every library call is synchronous, so the coroutine only ever waits on the
// clock, and the fake time at which it ends is exact.
template <class T>
T runOnFakeClock(FakeClock& clock, QCoro::Task<T> task, const std::function<void()>& step = {},
    Clock::Duration limit = std::chrono::seconds(300))
{
    std::optional<T> result;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T>* out) -> QCoro::Task<> {
        out->emplace(co_await std::move(inner));
    };
    QCoro::Task<> running = wrapper(std::move(task), &result);
    pumpEvents();
    const Clock::Duration tick = std::chrono::milliseconds(10);
    for (Clock::Duration passed {}; !result && passed < limit; passed += tick) {
        if (step)
            step();
        clock.advance(tick);
        pumpEvents();
    }
    if (!result) {
        ADD_FAILURE() << "the operation did not end within the fake time limit";
        return T(std::unexpected(Error()));
    }
    return std::move(*result);
}

inline double secondsBetween(Clock::TimePoint from, Clock::TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Points this system's cloud drive at `path` while it lives.
class ScopedCloudDriveRoot {
public:
    explicit ScopedCloudDriveRoot(const QString& path)
    {
        QDir().mkpath(path);
        qputenv(LocalCloudDrive::kRootVariable.data(), QFile::encodeName(path));
    }
    ~ScopedCloudDriveRoot() { qunsetenv(LocalCloudDrive::kRootVariable.data()); }
    ScopedCloudDriveRoot(const ScopedCloudDriveRoot&) = delete;
    ScopedCloudDriveRoot& operator=(const ScopedCloudDriveRoot&) = delete;
};

// A records library on its own thread in a fresh home, local or in the fake
// cloud drive's container (signed in to "account-1"), on a fake clock. The
// cloud drive reports every record file the test wrote, downloaded and free
// of conflict unless the test says otherwise.
class LibraryReadingTest : public ::testing::Test {
protected:
    LibraryReadingTest()
    {
        QDir().mkpath(locks());
        fake.setContainerPath(home.root() + "/cloud");
        fake.setIdentity(QByteArray("account-1"));
    }

    ~LibraryReadingTest() override { handle.reset(); }

    QString locks() const { return home.root() + "/locks"; }
    QString cloudRoot() const { return home.root() + "/cloud/Documents"; }
    QString localRoot() const { return home.root() + "/library"; }
    // Below the library's root, which place() chose: never anywhere else.
    QString at(const QString& relativePath) const
    {
        if (root.isEmpty())
            throw std::logic_error("place() the library before touching its files");
        return root + "/" + relativePath;
    }

    // Where the library will be; its files may be written from then on.
    void place(LibraryLocation::Kind where)
    {
        kind = where;
        root = where == LibraryLocation::Kind::local ? localRoot() : cloudRoot();
        QDir().mkpath(root);
    }

    // The library over the placed root; a cloud library has gathered its
    // first metadata when this returns.
    void open()
    {
        ASSERT_FALSE(root.isEmpty());
        handle = std::make_unique<RecordLibraryHandle>(
            LibraryLocation::make(root, kind, std::nullopt, std::nullopt, &drive, AppLanguage::en),
            std::nullopt, drive, clock, RootAccessOptions { locks() });
        if (kind == LibraryLocation::Kind::iCloud) {
            publish();
            std::optional<RecordLibrary::MetadataResult> gathered;
            auto wait = [](RecordLibraryHandle* library,
                            std::optional<RecordLibrary::MetadataResult>* out) -> QCoro::Task<> {
                out->emplace(co_await library->awaitInitialMetadata(15));
            };
            QCoro::Task<> waiting = wait(handle.get(), &gathered);
            ASSERT_TRUE(waitUntil([&] { return gathered.has_value(); }));
            ASSERT_TRUE(*gathered) << gathered->error().message(AppLanguage::en).toStdString();
        }
    }

    // Writes the file and lets the drive know it (with the next publish()).
    void write(const QString& relativePath, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(at(relativePath)).path());
        writeBytes(at(relativePath), bytes);
        CloudDriveItem& item = items[relativePath];
        item.path = at(relativePath);
        item.isDownloaded = true;
    }

    void remove(const QString& relativePath)
    {
        QFile::remove(at(relativePath));
        items.erase(relativePath);
    }

    void setDownloaded(const QString& relativePath, bool downloaded)
    {
        items[relativePath].isDownloaded = downloaded;
    }
    void setConflicted(const QString& relativePath) { items[relativePath].hasUnresolvedConflicts = true; }

    // Delivers the drive's whole list again: the library takes it as a
    // change notice even when nothing in it changed.
    void publish()
    {
        std::vector<CloudDriveItem> list;
        for (const auto& [path, item] : items)
            list.push_back(item);
        fake.publish(list);
    }

    LibraryMetadataCheckpoint checkpoint()
    {
        const auto current = handle->metadataCheckpoint();
        EXPECT_TRUE(current) << describe(current);
        return current.value_or(LibraryMetadataCheckpoint {});
    }

    QString revisionOf(const QString& relativePath) const
    {
        return RecordDigest::revision(readBytes(at(relativePath)));
    }

    int requestsFor(const QString& path) const
    {
        int count = 0;
        for (const QString& requested : fake.downloadRequests())
            count += requested == path ? 1 : 0;
        return count;
    }

    ScopedTestHome home;
    FakeCloudDrive fake;
    CloudDrive drive = fake.operations();
    FakeClock clock;
    LibraryLocation::Kind kind = LibraryLocation::Kind::local;
    QString root;
    std::map<QString, CloudDriveItem> items;
    std::unique_ptr<RecordLibraryHandle> handle;
};

} // namespace velmora::test
