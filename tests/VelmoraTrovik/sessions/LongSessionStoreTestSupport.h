/*
 * Gives the store tests a private home, a fake clock and a fake record archive, with helpers that
 * read and plant files behind the store's back. StoreTest ties the clock, the file manager and the
 * archive into one Environment, which the stores it makes work with. A test usually takes a store
 * from createdStore(), changes it, and checks the result through loaded() and the read helpers.
 * The fakes note what they were asked or run a hook, so a test can look at or hold a call the
 * store makes.
 */
#pragma once

#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownDialect.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "VelmoraBase/hash/UuidText.h"

#include "support/FakeClock.h"
#include "support/ScopedTestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

namespace velmora::test {

using Store = LongSessionTranscriptStore;
using Segment = LongSessionTranscriptStore::SegmentRecord;
using Manifest = LongSessionTranscriptStore::Manifest;

// Fixed to UTC, so expected dates don't depend on the machine's time zone.
inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// A file that can't be opened gives the same empty array as an empty file; use readText where the
// difference matters.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A missing file gives nullopt, which never equals a string, so comparing the result with expected
// text also checks that the file exists.
inline std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// Writes without the store, its staging names or its permissions, to plant leftovers and damage.
// Missing parent folders are made; a failed open ends this helper but not the calling test.
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline QStringList entriesOf(const QString& directory)
{
    // Hidden and system entries are included, so an exact comparison also catches stray files a
    // plain listing would leave out.
    QStringList names
        = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A record archive that answers with one snapshot, or none.
class FakeRecordPresentation final : public LongSessionRecordPresentationSource {
public:
    std::optional<LongSessionRecordPresentationSnapshot> presentationSnapshot(
        const Request& request) const override
    {
        // Store calls may come from the writer's thread, so the noted values are set under the
        // lock. The public fields themselves are unguarded: touch them while no call is running.
        std::lock_guard lock(m_mutex);
        lastRequest = request;
        // Noted first, so `lastRequest` is filled in whether the delegate or `snapshot` answers.
        if (delegate)
            return delegate->presentationSnapshot(request);
        return snapshot;
    }

    LongSessionPortableTitleProtection portableTitleProtection(const QString& sessionDirectory,
        const QStringList& currentTitles, const std::optional<QDateTime>& startedAt) const override
    {
        std::lock_guard lock(m_mutex);
        lastProtectionTitles = currentTitles;
        (void)sessionDirectory;
        (void)startedAt;
        return protection;
    }

    std::optional<LongSessionRecordPresentationSnapshot> snapshot;
    // Answers snapshots instead of `snapshot` when set: the real archive's.
    const LongSessionRecordPresentationSource* delegate = nullptr;
    // Empty until the first snapshot request, so a test can tell that none was made.
    mutable std::optional<Request> lastRequest;
    LongSessionPortableTitleProtection protection;
    mutable std::optional<QStringList> lastProtectionTitles;

private:
    mutable std::mutex m_mutex;
};

// A record archive where no session has a record, whose every read first
// runs the hook it was made with: a test holds a history read there.
class HoldingRecordPresentation final : public LongSessionRecordPresentationSource {
public:
    // The hook must hold a callable: calling an empty std::function throws.
    explicit HoldingRecordPresentation(std::function<void()> onRead) : m_onRead(std::move(onRead)) { }

    std::optional<LongSessionRecordPresentationSnapshot> presentationSnapshot(const Request&) const override
    {
        // Runs on the reading thread, which stays here until the hook returns.
        m_onRead();
        return std::nullopt;
    }

    LongSessionPortableTitleProtection portableTitleProtection(
        const QString&, const QStringList&, const std::optional<QDateTime>&) const override
    {
        // Answers at once with a default value; the hook isn't run here.
        return {};
    }

private:
    std::function<void()> m_onRead;
};

// A completed segment with the given text, queued at a fixed time.
inline Segment segment(int index, const QString& text, const QString& status = QStringLiteral("completed"))
{
    Segment record;
    record.index = index;
    record.text = text;
    record.status = LongSessionTranscriptStore::segmentStatusFromName(status);
    // The remainder keeps the seconds valid for large indices: 61 gives second 1, and INT_MAX
    // gives 7.
    record.queuedAt = utc(2026, 1, 2, 3, 0, index % 60);
    return record;
}

// Sessions under "LongSessions" in the application data folder of a private
// home, so the deletion gate's rules apply as in the application.
class StoreTest : public ::testing::Test {
protected:
    QString base() const { return home.dataHome() + QStringLiteral("/Velmora/LongSessions"); }

    // Just a path, nothing is created. The UUID name is what finishedRow later parses back into
    // the row's id.
    QString newSessionDirectory() const { return base() + u'/' + UuidText::format(QUuid::createUuid()); }

    Store storeAt(const QString& directory) const { return Store(directory, environment); }

    // A fresh session folder with its first manifest.
    Store createdStore(const QDateTime& startedAt = utc(2026, 1, 2, 3))
    {
        Store store = storeAt(newSessionDirectory());
        // EXPECT rather than ASSERT, because a function that returns a value can't use a fatal
        // assertion.
        EXPECT_TRUE(store.create(startedAt, QStringLiteral("Work"), LongSessionAudioSource::microphone));
        return store;
    }

    // The history's row of a finished session whose transcript is `raw`,
    // its manifest changed by `edit` before it is stored.
    Store::HistoryItem finishedRow(const QString& raw, const std::function<void(Manifest&)>& edit = {})
    {
        const Store store = createdStore();
        EXPECT_TRUE(store.replaceTextFile(store.rawURL(), raw));
        Manifest manifest = loaded(store);
        manifest.terminal = true;
        // Runs after `terminal` is set, so `edit` can also turn it off again.
        if (edit)
            edit(manifest);
        const Result<void> written = store.writeManifest(manifest);
        EXPECT_TRUE(written) << (written ? "" : written.error().message(AppLanguage::en).toStdString());
        Store::HistoryItem item;
        item.id = *UuidText::parse(QFileInfo(store.directory()).fileName());
        item.directory = store.directory();
        // Read back from disk, so the row holds what a load returns and not the manifest as it was
        // handed in.
        item.manifest = loaded(store);
        item.rawText = raw;
        return item;
    }

    Manifest loaded(const Store& store) const
    {
        const Result<Manifest> manifest = store.load();
        EXPECT_TRUE(manifest) << (manifest ? "" : manifest.error().message(AppLanguage::en).toStdString());
        // After a reported failure the test goes on with an empty manifest instead of reading a
        // value that isn't there.
        return manifest.value_or(Manifest {});
    }

    ScopedTestHome home;
    FakeClock clock { utc(2026, 1, 2, 4) };
    GateFileManager files { [] { return AppLanguage::en; } };
    FakeRecordPresentation records;
    // Declared last because it is built from the three members above it. Tests set `faultHook`
    // here after making a store and expect that store to follow it.
    Store::Environment environment { clock, files, records };
};

} // namespace velmora::test
