/*
 * Builds the files that museum store tests run on and opens stores over them. A test writes its
 * sessions, records or rules file first, then makes a store and calls refreshed(), which reads the
 * sources and brings the index cache on disk up to date. Stores made from setup() share the
 * fixture's folders, defaults, drive and clock, so a second store behaves like a restart over the
 * same files. The helpers report failures through gtest and mostly return an empty value, so the
 * calling test runs on.
 */
#pragma once

#include "VelmoraTrovik/museum/store/DiziRedizoStoreCore.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/hash/UuidText.h"

#include "support/FakeClock.h"
#include "support/FakeCloudDrive.h"
#include "support/ScopedTestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace velmora::test {

inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Creates the parent folders too, which the museum folder needs because the fixture does not make
// it. ASSERT_TRUE works only in a function that returns void and leaves just this function: the
// caller continues after a failure.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a comparison cannot tell a missing file from an
// empty one.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Gives a file a modification time of its own, so that a rewrite is seen
// even within one clock tick of the file system.
inline void setModified(const QString& path, const QDateTime& when)
{
    // ReadWrite opens the file without truncating it, so the content survives, and setFileTime()
    // needs an open file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// A private home with a long-session folder written by the real transcript
// store and a records root written by the real records library, and a
// museum store over both.
class MuseumStoreTest : public ::testing::Test {
protected:
    MuseumStoreTest()
    {
        QDir().mkpath(locks());
        QDir().mkpath(recordsRoot());
        fake.setContainerPath(home.root() + "/cloud");
    }

    QString base() const { return home.dataHome() + QStringLiteral("/Velmora/LongSessions"); }
    QString museumFolder() const { return home.dataHome() + QStringLiteral("/Velmora/DiziRedizo"); }
    QString recordsRoot() const { return home.root() + QStringLiteral("/Records"); }
    QString locks() const { return home.root() + QStringLiteral("/locks"); }
    QString rulesPath() const { return museumFolder() + QStringLiteral("/keywords-v1.json"); }
    QString cachePath() const { return museumFolder() + QStringLiteral("/index-cache-v1.bin"); }
    QString derivedPath() const { return museumFolder() + QStringLiteral("/derived-insights-v1.json"); }

    // Without an argument the records root is used; a given root replaces it and leaves the other
    // folders the same.
    DiziRedizoStoreSetup setup(std::optional<QString> root = std::nullopt) const
    {
        return DiziRedizoStoreSetup { base(), museumFolder(), std::nullopt, root ? root : recordsRoot(), {},
            defaults, drive, clock };
    }
    std::unique_ptr<DiziRedizoStoreCore> newStore() const
    {
        return std::make_unique<DiziRedizoStoreCore>(setup());
    }

    // A finished session with `text` as its transcript.
    QString writeSession(const QString& text, const QString& title = QStringLiteral("Weekly planning"),
        const QDateTime& startedAt = utc(2026, 3, 1, 9))
    {
        // A new UUID for each session keeps repeated calls from sharing a directory.
        const QString directory = base() + u'/' + UuidText::format(QUuid::createUuid());
        const LongSessionTranscriptStore store(directory, sessionEnvironment);
        EXPECT_TRUE(store.create(startedAt, std::nullopt, LongSessionAudioSource::microphone));
        EXPECT_TRUE(store.replaceTextFile(store.rawURL(), text));
        // The end lies 600 seconds after the start, in step with the duration passed beside it.
        // QString::size() counts UTF-16 units, not bytes, so "向量数据库的成本。" gives 9.
        EXPECT_TRUE(store.markTerminal(startedAt.addSecs(600), 600, text.size(), QStringLiteral("complete")));
        // An empty title skips this step, which leaves the session without a title set by the
        // user.
        if (!title.isEmpty()) {
            EXPECT_TRUE(store.updateDisplayTitle(title, LongSessionDisplayTitleSource::user));
        }
        return directory;
    }

    // Made on first use and then kept, so a test that writes no records never opens a library, and
    // later calls work on the same one.
    RecordLibrary& library()
    {
        if (!m_library) {
            const LibraryLocation location = LibraryLocation::make(recordsRoot(),
                LibraryLocation::Kind::local, std::nullopt, std::nullopt, &drive, AppLanguage::en);
            m_library = std::make_unique<RecordLibrary>(
                location, std::nullopt, drive, clock, RootAccessOptions { locks() });
        }
        return *m_library;
    }

    // A record made by the library; returns its path.
    QString writeRecord(const QString& title, const QString& text, const QString& folder = {})
    {
        if (!folder.isEmpty()) {
            EXPECT_TRUE(library().createFolder(folder));
        }
        const auto created = library().create(title, text, folder);
        // A failure is reported here and gives an empty path, which the caller must not use as a
        // file name.
        EXPECT_TRUE(created) << (created ? "" : created.error().message(AppLanguage::en).toStdString());
        return created ? recordsRoot() + u'/' + created->summary.relativePath : QString();
    }

    // A refresh as DiziRedizoStore runs it: the index cache it left
    // outdated is written after the answer.
    MuseumSnapshot refreshed(DiziRedizoStoreCore& store)
    {
        // A failed refresh is reported and becomes an empty snapshot, so checks that follow may
        // fail as well.
        auto snapshot = store.refresh(CancellationToken());
        EXPECT_TRUE(snapshot) << (snapshot ? "" : snapshot.error().message(AppLanguage::en).toStdString());
        (void)store.writeOutdatedIndexCache();
        return snapshot.value_or(MuseumSnapshot());
    }

    // Returns the first source that contains the text, or null. The pointer leads into the
    // snapshot, so the snapshot must outlive it and must not be a temporary.
    static const MuseumSource* sourceWithText(const MuseumSnapshot& snapshot, const QString& text)
    {
        for (const MuseumSource& source : snapshot.sources) {
            if (source.text.contains(text))
                return &source;
        }
        return nullptr;
    }

    // Members are initialised in the order of declaration, and later ones use earlier ones:
    // defaults needs home and clock, sessionEnvironment needs clock, files and presentation, and
    // drive needs fake. Keep that order when adding or moving a member.
    ScopedTestHome home;
    // One day and an hour after the default session start, so sessions written with the defaults
    // have ended by the clock's time.
    FakeClock clock { utc(2026, 3, 2, 10) };
    GateFileManager files { [] { return AppLanguage::en; } };
    LongSessionNoRecordPresentation presentation;
    LongSessionTranscriptStore::Environment sessionEnvironment { clock, files, presentation };
    FakeCloudDrive fake;
    CloudDrive drive = fake.operations();
    UserDefaults defaults { home.configHome() + QStringLiteral("/defaults.json"), clock };

private:
    // Declared last and therefore destroyed first, before the drive, the clock and the home it was
    // made with.
    std::unique_ptr<RecordLibrary> m_library;
};

} // namespace velmora::test
