/*
 * Sets up the surroundings of one archive write: a session folder, a filled-in request, and the
 * drive, settings and hooks that the write asks for. SetUp names the session, request() describes
 * it, and write() joins both with a new environment and calls the archive. Tests steer a write
 * through the fixture's fields or through the hooks given to write(). The free helpers play the
 * other program that reads, overwrites or replaces record files between two writes.
 */
#pragma once

#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "support/FakeCloudDrive.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

namespace velmora::test {

inline const QString kArchiveSessionID = QStringLiteral("5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// A file that can't be opened reads as empty text, the same as an empty file.
inline QString recordText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A failed assertion returns from this helper but not from the test that called it.
inline void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// Replaces the file by a new one, as `sed -i` does.
inline void editWithSed(const QString& path, const QString& script)
{
    // The script goes to sed as one argument with no shell between, so quotes and spaces in it
    // need no escaping.
    QProcess sed;
    sed.start(QStringLiteral("sed"), { QStringLiteral("-i"), script, path });
    ASSERT_TRUE(sed.waitForFinished(30000));
    ASSERT_EQ(sed.exitCode(), 0);
}

inline QStringList markdownFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(
        root, { QStringLiteral("*.md") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // QDirIterator promises no order, so the list is sorted to make comparisons with an expected
    // list stable.
    files.sort();
    return files;
}

// A session in the sessions folder and the archive's environment around it.
class ArchiveWriteFixture : public ArchiveFilesTest {
protected:
    void SetUp() override
    {
        ArchiveFilesTest::SetUp();
        session = sessionNamed(kArchiveSessionID);
    }

    Archive::ArchiveRequest request() const
    {
        Archive::ArchiveRequest r { { .language = LongSessionRecordLanguage(AppLanguage::en) } };
        r.sessionDirectory = session;
        r.title = QStringLiteral("Weekly sync");
        r.startedAt = utc(2026, 3, 7, 9);
        r.overview = QStringLiteral("We agreed on the plan.");
        r.insights = { recordarchivetest::card(1, QStringLiteral("Ship on Friday")) };
        r.structuredText = QStringLiteral("Draft text.");
        r.rawText = QStringLiteral("Hello everyone, let us start.");
        r.preferredLanguages = { QStringLiteral("en-US") };
        r.baseDirectory = root();
        return r;
    }

    Archive::FolderOperationEnvironment folders()
    {
        Archive::StarterGuideOperations guide;
        // Reads the field when the check is called, so a test can change the answer after the
        // environment was built.
        guide.isUnmodifiedLocalStarterSession = [this](const QString&) { return starterGuideUnmodified; };
        return Archive::FolderOperationEnvironment { { defaults, driveOperations }, files, environment,
            base(), home.root() + QStringLiteral("/recovery"),
            [](const QString&) -> std::expected<bool, FileError> { return true; }, guide };
    }

    Result<Archive::ArchiveResult> write(const Archive::ArchiveRequest& r,
        std::function<void(Archive::ArchiveWriteStep)> afterStep = {},
        Archive::ContextValidator validate = {}, AtomicFaultHook pendingFault = {})
    {
        const Archive::FolderOperationEnvironment f = folders();
        Archive::ArchiveWriteEnvironment e { f, Calendar(clock, QTimeZone::utc(), QStringLiteral("en_US")),
            std::move(validate), conflictProbe, std::move(pendingFault), std::move(afterStep) };
        return Archive::archive(r, e);
    }

    Result<Archive::ArchiveResult> write() { return write(request()); }

    QString pendingFile() const { return QDir(session).filePath(Archive::pendingFirstArchiveFileName()); }

    UserDefaults defaults { home.configHome() + u"/defaults.json"_qs, clock };
    FakeCloudDrive drive;
    // Must stay below `drive`: members are initialised in the order they are declared, and this
    // one is made from it.
    CloudDrive driveOperations = drive.operations();
    // What the cloud drive says of unresolved versions (none: no conflicts).
    Archive::CloudConflictProbe conflictProbe;
    // What the scripted starter-guide check answers.
    bool starterGuideUnmodified = true;
    QString session;
};

} // namespace velmora::test
