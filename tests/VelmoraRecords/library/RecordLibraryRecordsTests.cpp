#include "VelmoraRecords/library/LibraryTestSupport.h"

#include "support/LogCapture.h"
#include "support/ShareStandIn.h"

#include "VelmoraBase/files/FileNameLimit.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QElapsedTimer>

#include <sys/wait.h>

namespace velmora {
namespace {

using namespace test;
using Kind = RecordLibraryError::Kind;

class RecordLibraryRecords : public LibraryTest {
protected:
    MarkdownRecord edited(const RecordSnapshot& snapshot, const QString& text)
    {
        return snapshot.record.updating(snapshot.record.title(), text, utcMs(1700000100000));
    }
};

TEST_F(RecordLibraryRecords, ASaveLandsOnlyOverTheRevisionItWasLoadedFrom)
{
    open();
    write("a.md", recordBytes(kA, "Note", "first"));
    const RecordSnapshot first = loaded("a.md");
    EXPECT_EQ(first.revision, RecordDigest::revision(readBytes(at("a.md"))));

    const auto saved = library->save(edited(first, "second"), "a.md", first.revision);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->revision, first.revision);
    EXPECT_EQ(saved->revision, RecordDigest::revision(readBytes(at("a.md"))));
    EXPECT_EQ(saved->record.rawText(), "second");

    // The old revision again: refused, the file keeps the second save.
    const QByteArray afterSecond = readBytes(at("a.md"));
    EXPECT_EQ(errorKind(library->save(edited(first, "third"), "a.md", first.revision)), Kind::conflict);
    EXPECT_EQ(readBytes(at("a.md")), afterSecond);
}

TEST_F(RecordLibraryRecords, AnotherWritersBytesDecideTheSave)
{
    open();
    const QByteArray original = recordBytes(kA, "Note", "text");
    QByteArray oneByte = original;
    oneByte.replace("text", "Text");
    const struct {
        const char* name;
        QByteArray theirs;
        // The caller presents the revision now on disk, so only the
        // identity can refuse the save.
        bool presentsTheirRevision;
        std::optional<Kind> error;
    } cases[] = {
        { "one byte changed", oneByte, false, Kind::conflict },
        { "identical bytes written again", original, false, std::nullopt },
        { "another record in its place", recordBytes(kB, "Note", "text"), true, Kind::conflict },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("a.md", original);
        const RecordSnapshot mine = loaded("a.md");
        shell(R"(printf '%s' "$2" > "$1.new" && mv "$1.new" "$1")",
            { at("a.md"), QString::fromUtf8(c.theirs) });
        const QString presented = c.presentsTheirRevision ? RecordDigest::revision(c.theirs) : mine.revision;
        EXPECT_EQ(errorKind(library->save(edited(mine, "mine"), "a.md", presented)), c.error);
        if (c.error) {
            EXPECT_EQ(readBytes(at("a.md")), c.theirs);
        } else {
            EXPECT_EQ(loaded("a.md").record.rawText(), "mine");
        }
    }
}

TEST_F(RecordLibraryRecords, ASavedFileAlwaysCarriesItsIdentity)
{
    open();
    write("plain.md", "# Plain\n\njust text\n");
    const RecordSnapshot plain = loaded("plain.md");
    EXPECT_EQ(plain.record.id(), RecordDigest::stableID("plain.md"))
        << "the path stands in for a missing identity";
    ASSERT_FALSE(plain.record.hasIdentityMarker());

    const auto saved = library->save(plain.record, "plain.md", plain.revision);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(readBytes(at("plain.md")).contains("<!-- velmora-session:"));
    EXPECT_EQ(loaded("plain.md").record.id(), plain.record.id());
}

TEST_F(RecordLibraryRecords, ASaveNeverCreatesAFileAndRefusesBadPaths)
{
    open();
    write("a.md", recordBytes(kA, "Note", "text"));
    const RecordSnapshot snapshot = loaded("a.md");
    QFile::remove(at("a.md"));
    EXPECT_EQ(errorKind(library->save(snapshot.record, "a.md", snapshot.revision)), Kind::missingDocument);
    EXPECT_FALSE(QFileInfo::exists(at("a.md")));
    EXPECT_EQ(errorKind(library->load("a.md")), Kind::missingDocument);
    EXPECT_EQ(errorKind(library->save(snapshot.record, "../a.md", snapshot.revision)), Kind::invalidPath);
    EXPECT_EQ(errorKind(library->load(".hidden/a.md")), Kind::invalidPath);
}

TEST_F(RecordLibraryRecords, LoadsRecordsUpToTheSizeLimit)
{
    open();
    const QByteArray head = "# Large\n\n";
    write("exact.md", head + QByteArray(RecordLibrary::sizeLimit - head.size(), 'a'));
    write("over.md", head + QByteArray(RecordLibrary::sizeLimit - head.size() + 1, 'a'));
    write("latin1.md", "caf\xe9");
    EXPECT_EQ(loaded("exact.md").record.title(), "Large");
    EXPECT_EQ(errorKind(library->load("over.md")), Kind::documentTooLarge);
    EXPECT_EQ(errorKind(library->load("latin1.md")), Kind::invalidEncoding);
}

TEST_F(RecordLibraryRecords, ANewRecordIsNamedAfterItsTitleAndNeverReplacesAFile)
{
    open();
    const struct {
        const char* name;
        QString title;
        QString folder;
        QString stem;
    } cases[] = {
        { "separators", "a/b:c", "Work", "a b c" },
        { "blank title", "  ", "", "新笔记" },
        { "300 Chinese characters", QString(300, QChar(u'字')), "", QString(76, QChar(u'字')) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto created = library->create(c.title, "body", c.folder);
        ASSERT_TRUE(created) << created.error().message(AppLanguage::en).toStdString();
        const QString prefix = c.folder.isEmpty() ? QString() : c.folder + "/";
        const QString name
            = c.stem + "-" + created->record.id().toString(QUuid::WithoutBraces).left(8).toUpper() + ".md";
        EXPECT_EQ(created->summary.relativePath, prefix + name);
        EXPECT_TRUE(QFileInfo::exists(at(prefix + name)));
        EXPECT_LE(FileNameLimit::utf8Length(name), 240);
        EXPECT_EQ(created->record.title(), MarkdownRecord::safeTitle(c.title));
        EXPECT_EQ(created->record.rawText(), "body");
        EXPECT_TRUE(created->record.isManualNote());
        EXPECT_EQ(created->revision, RecordDigest::revision(readBytes(at(prefix + name))));
    }
}

TEST_F(RecordLibraryRecords, ANotDownloadedCloudFileAsksForItsDownload)
{
    open(LibraryLocation::Kind::iCloud);
    write("a.md", recordBytes(kA, "Note", "text"));
    CloudDriveItem item;
    item.path = at("a.md");
    item.modifiedAt = utcMs(1700000000000);
    item.isDownloaded = false;
    fake.publish({ item });
    auto waiting = library->awaitInitialMetadata(5);
    ASSERT_TRUE(waitUntil([&] { return waiting.isReady(); }));

    EXPECT_EQ(errorKind(library->load("a.md")), Kind::documentNotDownloaded);
    EXPECT_EQ(fake.downloadRequests(), std::vector<QString>({ at("a.md") }));

    item.isDownloaded = true;
    item.isUploaded = true;
    fake.publish({ item });
    pump();
    const RecordSnapshot snapshot = loaded("a.md");
    EXPECT_EQ(snapshot.record.id(), kA);
    EXPECT_TRUE(snapshot.summary.isUploaded);
}

TEST_F(RecordLibraryRecords, ACloudFileWithConflictVersionsIsNotSavedOver)
{
    open(LibraryLocation::Kind::iCloud);
    write("a.md", recordBytes(kA, "Note", "text"));
    const RecordSnapshot snapshot = loaded("a.md");
    writeBytes(home.root() + "/version", "theirs");
    fake.setConflictVersions(at("a.md"), { { "v1", home.root() + "/version", true } });
    EXPECT_TRUE(loaded("a.md").summary.hasConflict);
    EXPECT_EQ(errorKind(library->save(edited(snapshot, "mine"), "a.md", snapshot.revision)), Kind::conflict);
    EXPECT_EQ(readBytes(at("a.md")), recordBytes(kA, "Note", "text"));
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

using namespace test;

// A file manager renames the record while it is saved, plainly or merging.
// Once its bytes are in, the save says where the record went (its bytes are
// there), never that someone else updated it, which would have the user save
// a duplicate. When another program saved first and the rename lands between
// the save's two exchanges, the renamed file holds that other save: the save
// is refused as a conflict that names where it is, the file untouched by it,
// and the caller keeps its record.
TEST(RecordLibraryMovedSave, AMoveDuringTheSaveIsReportedWithTheNewPlaceOrAsTheConflictItMet)
{
    struct Case {
        const char* name;
        bool otherSaveFirst;
        // Their save written into our new file in place, then the move, all
        // before the save reads its file back.
        bool savedIntoOursFirst = false;
    };
    for (const Case& c : { Case { "a move once the bytes are in", false },
             Case { "another save, then a move between the exchanges", true },
             Case { "a save into the new file in place, then a move", false, true } })
    for (const bool merging : { false, true }) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(merging ? "merging save" : "plain save");
        ScopedTestHome home;
        FakeCloudDrive fake;
        const CloudDrive drive = fake.operations();
        FakeClock clock;
        const QString root = home.root() + "/library";
        QDir().mkpath(root + "/Notes");
        QDir().mkpath(home.root() + "/locks");
        writeBytes(root + "/Notes/a.md", recordBytes(kA, "Note", "first"));
        writeBytes(home.root() + "/theirs.md", recordBytes(kA, "Note", "their save"));
        bool armed = false;
        RootAccessOptions rootAccess { home.root() + "/locks" };
        rootAccess.faultHook = [&](AtomicWriteStep step) {
            if (!armed)
                return 0;
            if (c.otherSaveFirst && step == AtomicWriteStep::beforeExchange)
                shell(R"(mv "$2" "$1/Notes/a.md")", { root, home.root() + "/theirs.md" });
            if (c.savedIntoOursFirst && step == AtomicWriteStep::renamed) {
                armed = false;
                shell(R"(cat "$2" > "$1/Notes/a.md" && mv "$1/Notes/a.md" "$1/Notes/renamed.md")",
                    { root, home.root() + "/theirs.md" });
            }
            if (!c.savedIntoOursFirst
                && step == (c.otherSaveFirst ? AtomicWriteStep::beforeSwapBack : AtomicWriteStep::exchanged)) {
                armed = false;
                shell(R"(mv "$1/Notes/a.md" "$1/Notes/renamed.md")", { root });
            }
            return 0;
        };
        RecordLibrary library(LibraryLocation::make(root, LibraryLocation::Kind::local, std::nullopt,
                                  std::nullopt, &drive, AppLanguage::en),
            std::nullopt, drive, clock, rootAccess);
        const auto first = library.load("Notes/a.md");
        ASSERT_TRUE(first);
        const MarkdownRecord edited
            = first->record.updating(first->record.title(), "second", utcMs(1700000100000));

        armed = true;
        const auto saved = merging ? library.saveMerging(edited, first->record, "Notes/a.md", first->revision)
                                   : library.save(edited, "Notes/a.md", first->revision);

        ASSERT_FALSE(saved);
        const auto error = libraryError(saved.error());
        ASSERT_TRUE(error);
        const auto there = library.load("Notes/renamed.md");
        ASSERT_TRUE(there);
        EXPECT_EQ(entriesOf(root + "/Notes"), QStringList { "renamed.md" });
        if (c.otherSaveFirst || c.savedIntoOursFirst) {
            EXPECT_EQ(error->kind, RecordLibraryError::Kind::conflict);
            // Where the other save is now, for the caller to open it there;
            // the message is the conflict's own.
            EXPECT_EQ(error->reason, "Notes/renamed.md");
            EXPECT_EQ(
                error->message(AppLanguage::en), RecordLibraryError::conflict().message(AppLanguage::en));
            EXPECT_EQ(there->record.rawText(), "their save");
            EXPECT_EQ(edited.rawText(), "second");
            continue;
        }
        EXPECT_EQ(error->kind, RecordLibraryError::Kind::missingDocument);
        EXPECT_EQ(error->reason, "Notes/renamed.md");
        EXPECT_TRUE(error->message(AppLanguage::en).contains("Notes/renamed.md"));
        EXPECT_EQ(there->record.rawText(), "second");
    }
}

// A program that keeps the record open for writing, its save unfinished,
// past the read's patience: the load fails as unavailable, for the caller to
// try again, and never hands back the empty or half file as the record.
TEST(RecordLibraryHeldOpen, ALoadMeetingAWriterThatKeepsTheFileOpenIsUnavailableUntilItCloses)
{
    ScopedTestHome home;
    FakeCloudDrive fake;
    const CloudDrive drive = fake.operations();
    FakeClock clock;
    const QString root = home.root() + "/library";
    QDir().mkpath(root + "/Notes");
    QDir().mkpath(home.root() + "/locks");
    const QByteArray bytes = recordBytes(kA, "Note", QString(64 * 1024, QLatin1Char('w')));
    writeBytes(root + "/Notes/a.md", bytes);
    RootAccessOptions rootAccess { home.root() + "/locks" };
    rootAccess.writerPatience = std::chrono::milliseconds(200);
    RecordLibrary library(LibraryLocation::make(root, LibraryLocation::Kind::local, std::nullopt,
                              std::nullopt, &drive, AppLanguage::en),
        std::nullopt, drive, clock, rootAccess);
    ASSERT_TRUE(library.load("Notes/a.md"));
    for (const qsizetype written : { qsizetype(0), bytes.size() / 2 }) {
        SCOPED_TRACE(written);
        UniqueFd writer(
            ::open(PosixFile::encode(root + "/Notes/a.md").constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        ASSERT_TRUE(writer);
        ASSERT_TRUE(PosixFile::writeAll(writer.get(), bytes.left(written), root + "/Notes/a.md"));

        const auto held = library.load("Notes/a.md");
        ASSERT_FALSE(held) << held->record.rawText().size() << " characters handed back";
        const auto error = libraryError(held.error());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, RecordLibraryError::Kind::unavailable);
        EXPECT_EQ(error->reason, "read");

        ASSERT_TRUE(PosixFile::writeAll(writer.get(), bytes.mid(written), root + "/Notes/a.md"));
        writer.reset();
        const auto again = library.load("Notes/a.md");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->record.rawText(), QString(64 * 1024, QLatin1Char('w')));
    }
}

// What the caller is told when the library cannot use the file at a
// record's path: the library's own words, unchanged, about the library or
// the location; which file and why go with the error and to the log.
TEST(RecordLibraryRefusals, TheMessageStaysTheLibrarysWhileTheFileAndTheReasonGoToTheLog)
{
    const QString unavailable
        = QStringLiteral("The records library is temporarily unavailable; please try again.");
    const QString location = QStringLiteral("Cannot use this records location.");
    struct Case {
        const char* name;
        const char* prepare; // a shell script run in the records folder
        bool heldOpen; // the file is kept open for writing past the patience
        Kind kind;
        QString message;
        const char* reason; // what the log and the payload say of the file
    };
    const Case cases[] = {
        { "kept open for writing by another program", "", true, Kind::unavailable, unavailable,
            "still open for writing in another program" },
        { "a FIFO in the record's place", "rm Notes/a.md && mkfifo Notes/a.md", false, Kind::invalidPath,
            location, "not a regular file" },
        { "a link in the record's place", "mv Notes/a.md elsewhere.md && ln -s ../elsewhere.md Notes/a.md",
            false, Kind::invalidPath, location, "a symbolic link in the file's place" },
        { "a link on the way to the record", "mv Notes Away && ln -s Away Notes", false, Kind::invalidPath,
            location, "a symbolic link on the way to the file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTestHome home;
        FakeCloudDrive fake;
        const CloudDrive drive = fake.operations();
        FakeClock clock;
        const QString root = home.root() + "/library";
        QDir().mkpath(root + "/Notes");
        QDir().mkpath(home.root() + "/locks");
        writeBytes(root + "/Notes/a.md", recordBytes(kA, "Note", "text"));
        RootAccessOptions rootAccess { home.root() + "/locks" };
        rootAccess.writerPatience = std::chrono::milliseconds(100);
        RecordLibrary library(LibraryLocation::make(root, LibraryLocation::Kind::local, std::nullopt,
                                  std::nullopt, &drive, AppLanguage::en),
            std::nullopt, drive, clock, rootAccess);
        const auto first = library.load("Notes/a.md");
        ASSERT_TRUE(first);
        if (*c.prepare)
            shell(QStringLiteral("cd \"$1\" && ") + QString::fromUtf8(c.prepare), { root });
        UniqueFd writer;
        if (c.heldOpen) {
            writer.reset(::open(PosixFile::encode(root + "/Notes/a.md").constData(), O_WRONLY | O_CLOEXEC));
            ASSERT_TRUE(writer);
        }

        setLogPrivateDataShownForTesting(true);
        LogCapture log;
        const auto loaded = library.load("Notes/a.md");
        const auto saved = library.save(first->record, "Notes/a.md", first->revision);
        setLogPrivateDataShownForTesting(std::nullopt);

        ASSERT_FALSE(loaded);
        ASSERT_FALSE(saved);
        for (const Error& error : { loaded.error(), saved.error() }) {
            const auto refused = libraryError(error);
            ASSERT_TRUE(refused) << error.message(AppLanguage::en).toStdString();
            EXPECT_EQ(refused->kind, c.kind);
            EXPECT_EQ(error.message(AppLanguage::en), c.message);
            EXPECT_TRUE(refused->file.endsWith("Notes/a.md") || refused->file.endsWith("/Notes"))
                << refused->file.toStdString();
            EXPECT_TRUE(refused->diagnostic.contains(QString::fromUtf8(c.reason)))
                << refused->diagnostic.toStdString();
        }
        for (const char* operation : { "load", "save" }) {
            SCOPED_TRACE(operation);
            const QStringList lines
                = log.messages().filter(QStringLiteral("RecordLibrary: %1 refused").arg(operation));
            ASSERT_EQ(lines.size(), 1) << log.messages().join('\n').toStdString();
            EXPECT_TRUE(lines.front().contains(root + "/Notes")) << lines.front().toStdString();
            EXPECT_TRUE(lines.front().contains(QString::fromUtf8(c.reason))) << lines.front().toStdString();
        }
    }
}

// What one library's saves of the shared record came to.
struct SharedSaves {
    int saved = 0;
    // Ended as a conflict or unavailable, for the caller to settle.
    int settled = 0;
    // Anything else; the first one's message.
    int refused = 0;
    QString firstRefusal;
};

SharedSaves saveRepeatedly(const QString& root, const QString& locks, int saves, int tag, bool merging)
{
    FakeCloudDrive fake;
    const CloudDrive drive = fake.operations();
    FakeClock clock;
    RecordLibrary library(LibraryLocation::make(root, LibraryLocation::Kind::local, std::nullopt,
                              std::nullopt, &drive, AppLanguage::en),
        std::nullopt, drive, clock, RootAccessOptions { locks });
    SharedSaves outcome;
    const auto settles = [](const Error& error) {
        const auto library = libraryError(error);
        return library && (library->kind == Kind::conflict || library->kind == Kind::unavailable);
    };
    const auto refuse = [&](const Error& error) {
        if (outcome.refused++ == 0)
            outcome.firstRefusal = error.message(AppLanguage::en);
    };
    for (int n = 0; n < saves; ++n) {
        const auto snapshot = library.load("shared.md");
        if (!snapshot) {
            settles(snapshot.error()) ? void(++outcome.settled) : refuse(snapshot.error());
            continue;
        }
        const MarkdownRecord edited = snapshot->record.updating(
            snapshot->record.title(), QStringLiteral("save %1 of %2").arg(n).arg(tag), utcMs(1700000100000));
        const auto saved = merging
            ? library.saveMerging(edited, snapshot->record, "shared.md", snapshot->revision)
            : library.save(edited, "shared.md", snapshot->revision);
        if (saved)
            ++outcome.saved;
        else
            settles(saved.error()) ? void(++outcome.settled) : refuse(saved.error());
    }
    return outcome;
}

// Two processes save (or merge into) the same record in one shared folder,
// each with a lock folder of its own (two users of one machine, or two
// instances with state of their own): neither's lock file orders the
// other's writes, the folder's own lock does, so neither takes the other's
// staged file for a dead writer's. Each save ends saved, or as a conflict
// or unavailable for its caller to settle; never as a record gone, or a
// file that does not exist, and the record is there, whole, at the end.
// (Without the folder's lock, on a file system as quick as memory, one of
// the two removed the record within a hundred saves.)
TEST(RecordLibraryTwoLockFolders, SavesOfAnExistingRecordAreNeverRefusedAsMissing)
{
    constexpr int kSaves = 100;
    for (const bool merging : { false, true }) {
        SCOPED_TRACE(merging ? "merged saves" : "saves");
        ScopedTestHome home;
        const QString root = home.root() + "/share";
        QDir().mkpath(root);
        QDir().mkpath(home.root() + "/locks-one");
        QDir().mkpath(home.root() + "/locks-two");
        writeBytes(root + "/shared.md", recordBytes(kA, "Shared", "start"));

        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            const SharedSaves theirs = saveRepeatedly(root, home.root() + "/locks-two", kSaves, 2, merging);
            const QByteArray report = QByteArray::number(theirs.saved) + ' '
                + QByteArray::number(theirs.settled) + ' ' + QByteArray::number(theirs.refused) + ' '
                + theirs.firstRefusal.toUtf8();
            (void)PosixFile::writeAll(pipeFds[1], report, QString());
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        const SharedSaves ours = saveRepeatedly(root, home.root() + "/locks-one", kSaves, 1, merging);
        QByteArray report;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, got);
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const QList<QByteArray> fields = report.split(' ');
        ASSERT_GE(fields.size(), 3) << report.toStdString();
        const SharedSaves theirs { fields[0].toInt(), fields[1].toInt(), fields[2].toInt(),
            QString::fromUtf8(report.mid(fields[0].size() + fields[1].size() + fields[2].size() + 3)) };

        for (const SharedSaves& outcome : { ours, theirs }) {
            EXPECT_EQ(outcome.refused, 0) << "first: " << outcome.firstRefusal.toStdString();
            EXPECT_EQ(outcome.saved + outcome.settled + outcome.refused, kSaves);
        }
        EXPECT_GT(ours.saved + theirs.saved, 0);
        EXPECT_EQ(entriesOf(root), QStringList { "shared.md" }) << "nothing left beside it";
        const auto text = Utf8Decoder::decode(readBytes(root + "/shared.md"));
        ASSERT_TRUE(text);
        const auto last = MarkdownRecord::parse(*text, kA, utcMs(0), utcMs(0));
        ASSERT_TRUE(last);
        EXPECT_EQ(last->id(), kA);
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

using namespace test;

// The library on a network share (the stand-in's roads: no exchange, no
// lease): a new record is created once and reported created, fifty edits of
// it nobody else touches all save, and loads and the listing wait for no
// writer patience (five seconds each, before).
TEST_F(RecordLibraryRecords, OnAShareWithoutLeasesANoteIsCreatedOnceAndEverySaveAndLoadGoesThrough)
{
    runOnShareRoads([&](const ShareRoad& road) {
        ASSERT_TRUE(QDir().mkpath(localRoot()));
        shareFolderAt(localRoot());
        open();
        const auto created = library->create("Share note", "first words", "");
        ASSERT_TRUE(created) << created.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(QDir(localRoot()).entryList({ "*.md" }, QDir::Files), QStringList { created->summary.relativePath })
            << "one record, once";

        RecordSnapshot current = *created;
        int refused = 0;
        for (int save = 1; save <= 50; ++save) {
            const auto saved = library->save(
                edited(current, "words " + QString::number(save)), current.summary.relativePath, current.revision);
            if (saved)
                current = *saved;
            else
                ++refused;
        }
        EXPECT_EQ(refused, 0) << "of 50 saves";
        EXPECT_EQ(current.record.rawText(), "words 50");

        QElapsedTimer timer;
        timer.start();
        const RecordSnapshot reloaded = loaded(current.summary.relativePath);
        const qint64 loadMs = timer.elapsed();
        EXPECT_EQ(reloaded.revision, current.revision);
        timer.start();
        const auto listed = library->list(false);
        const qint64 listMs = timer.elapsed();
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->size(), 1u);
        EXPECT_LT(loadMs, 1000);
        EXPECT_LT(listMs, 1000);
        std::printf("[ road ] %s: %d of 50 library saves refused; load %lld ms, list %lld ms\n", road.name, refused,
            static_cast<long long>(loadMs), static_cast<long long>(listMs));
    });
}

} // namespace
} // namespace velmora
