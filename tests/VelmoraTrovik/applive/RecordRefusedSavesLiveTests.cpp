#include "VelmoraTrovik/applive/RecordRoadsLiveSupport.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"
#include "support/ShareStandIn.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

// The built application used as a person uses it where a record's save is
// turned down: by a records folder that fills up, on a FUSE pass-through
// and on a share without leases, and by another program's save of the
// record the person types into, with the record opened again, the
// application started anew and each way out of the refusal.

namespace velmora::test {
namespace {

// The records folder is a small file system that fills up while the
// person types into an open record: the save is refused with the archive's
// disk-space message on the record's card, the file keeps its last
// version, and once space is freed the word reaches the file and the
// message goes.
class VelmoraFullRecordsFolder : public VelmoraRecordRoads { };

// Whether this process may mount a small file system (root, or a mount
// namespace that lets it).
bool canMountASmallFileSystem()
{
    QTemporaryDir dir;
    if (QProcess::execute(QStringLiteral("mount"),
            { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=64k"),
                QStringLiteral("tmpfs"), dir.path() })
        != 0)
        return false;
    return QProcess::execute(QStringLiteral("umount"), { dir.path() }) == 0;
}

TEST_F(VelmoraFullRecordsFolder, ASaveItRefusesIsSaidOnTheCardUntilSpaceIsFreed)
{
    ASSERT_TRUE(QDir().mkpath(recordsRoot()));
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"),
                  { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=1m"),
                      QStringLiteral("tmpfs"), recordsRoot() }),
        0);
    const auto unmount = qScopeGuard([&] {
        (void)QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), recordsRoot() });
    });
    const QString session = writeSession(QStringLiteral("Budget review"), kTranscript, 30, true);
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(waitUntil([&] { return !recordOf(session).isEmpty(); }, 30000))
        << app.output().right(3000).toStdString();
    const QString record = recordOf(session);
    (void)settledFiles();
    const QByteArray before = bytesOf(record);
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("Budget review")));
    AtspiElementRef text;
    ASSERT_TRUE(waitUntil([&] {
        return (text = test::showingTextWith(pid(), QStringLiteral("We agreed"))) != nullptr;
    })) << showingTree().toStdString();

    const QString filler = recordsRoot() + QStringLiteral("/filler");
    ASSERT_NE(QProcess::execute(QStringLiteral("dd"),
                  { QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + filler, QStringLiteral("bs=4k") }),
        0);
    ASSERT_TRUE(test::clickOn(text, QPoint(20, 10)));
    ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
    const QString word = QStringLiteral("Fulldiskword.");
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral(" ") + word }));
    ASSERT_TRUE(waitUntil([&] { return showsText(word); })) << showingTree().toStdString();
    ASSERT_NO_FATAL_FAILURE(back());
    const QString stem = QStringLiteral("There isn’t enough disk space to save");
    const auto saysIt = [&] {
        return test::findShowing(test::application(pid()), [&](const AtspiElement& element) {
            return element.name().value_or(QString()).contains(stem)
                || element.text().value_or(QString()).contains(stem);
        }) != nullptr;
    };
    EXPECT_TRUE(waitUntil(saysIt, 30000)) << "on the card; showing:\n"
                                          << showingTree().toStdString() << app.output().right(4000).toStdString();
    saveScreenshot(QStringLiteral("record-roads-full-card.png"));
    EXPECT_EQ(bytesOf(record), before) << "the file keeps its last version";

    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_TRUE(waitUntil([&] { return bytesOf(record).contains(word.toUtf8()); }, 90000))
        << "the word never reached " << record.toStdString() << app.output().right(4000).toStdString();
    EXPECT_TRUE(waitUntil([&] { return !saysIt(); }, 30000)) << "the card still says it";
    saveScreenshot(QStringLiteral("record-roads-full-freed-card.png"));
}

// The records folder on a FUSE pass-through (bindfs, as a cloud drive's
// client or sshfs give one): the kernel has no exchange there. Another
// program saves the open record 300 ms after a typed word: the window says
// so, the file keeps the other program's save and the typed words are kept
// aside, never lost on either side. Then the records folder is replaced by
// a copy of itself while a record is open (`mv`, then `cp -a`, as a restore
// from a backup does), the copy's record holding a summary of its own: the
// words typed before and after reach the record at the path, with the
// copy's summary, and the folder moved away is left as it is.
class VelmoraRecordsOnAFuseMount : public VelmoraRecordRoads { };

// A bindfs mount of `backing` at `path`, and why there is none.
std::optional<QString> mountPassThrough(const QString& backing, const QString& path)
{
    QDir().mkpath(backing);
    QDir().mkpath(path);
    QProcess bindfs;
    bindfs.start(QStringLiteral("bindfs"), { backing, path });
    if (!bindfs.waitForStarted(10000))
        return QStringLiteral("bindfs is not installed");
    if (!bindfs.waitForFinished(30000) || bindfs.exitStatus() != QProcess::NormalExit || bindfs.exitCode() != 0)
        return QStringLiteral("bindfs could not mount a folder here: ")
            + QString::fromLocal8Bit(bindfs.readAllStandardError().trimmed());
    return std::nullopt;
}

bool canMountAPassThrough()
{
    QTemporaryDir dir;
    if (mountPassThrough(dir.filePath(QStringLiteral("backing")), dir.filePath(QStringLiteral("mount"))))
        return false;
    return QProcess::execute(QStringLiteral("fusermount3"),
               { QStringLiteral("-u"), QStringLiteral("-z"), dir.filePath(QStringLiteral("mount")) })
        == 0;
}

TEST_F(VelmoraRecordsOnAFuseMount, AnOutsideSaveAndAReplacedRecordsFolderLoseNoWords)
{
    const QString desktop = QDir::home().filePath(QStringLiteral("Desktop"));
    // What the home's desktop holds already goes under the mount with it.
    const QString backing = QDir::home().filePath(QStringLiteral(".desktop-backing"));
    if (QFileInfo::exists(desktop)) {
        ASSERT_TRUE(QDir().rename(desktop, backing));
    }
    const std::optional<QString> refused = mountPassThrough(backing, desktop);
    ASSERT_FALSE(refused) << refused->toStdString();
    const auto unmount = qScopeGuard([&] {
        stop();
        (void)QProcess::execute(QStringLiteral("fusermount3"), { QStringLiteral("-u"), QStringLiteral("-z"), desktop });
    });
    const QString planning = writeSession(QStringLiteral("Release planning"), kTranscript, 31, true);
    const QString budget = writeSession(QStringLiteral("Budget planning"), kTranscript, 30, true);
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(waitUntil(
        [&] {
            return QString::fromUtf8(bytesOf(recordOf(planning))).contains(kSummary)
                && QString::fromUtf8(bytesOf(recordOf(budget))).contains(kSummary);
        },
        30000))
        << app.output().right(3000).toStdString();
    (void)settledFiles();
    const auto typeInto = [&](const QString& title, const QString& word) {
        ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
        ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
        ASSERT_NO_FATAL_FAILURE(openCard(title));
        ASSERT_NO_FATAL_FAILURE(typeAtTheEndOfTheTranscript(word));
    };
    const auto journalOf = [](const QString& session) {
        return QDir(AppFolders(AppFolderRoots::fromSystem()).applicationDataFolderPath())
            .filePath(QStringLiteral("Records Submit/Long/%1.json").arg(LongRecordSubmitter::key(session)));
    };

    // Another program's save of the transcript through the mount, 300 ms
    // after the typed word.
    const QString record = recordOf(planning);
    const QString typed = QStringLiteral(" Typedword.");
    ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("Release planning"), typed));
    QThread::msleep(300);
    QString saved = QString::fromUtf8(bytesOf(record));
    saved.insert(saved.indexOf(QStringLiteral("We agreed")), QStringLiteral("A paragraph another program wrote.\n\n"));
    const QByteArray outside = saved.toUtf8();
    ASSERT_NO_FATAL_FAILURE(saveByAnotherProcess(record, outside, false));
    const QString said = Error(RecordLibraryError::conflict()).message(kEnglish);
    EXPECT_TRUE(waitUntil([&] { return test::showingNamed(pid(), said) || showsText(said); }, 10000))
        << showingTree().toStdString() << app.output().right(4000).toStdString();
    saveScreenshot(QStringLiteral("record-roads-fuse-outside-save.png"));
    EXPECT_TRUE(showsText(typed)) << "the typed word left the window";
    ASSERT_NO_FATAL_FAILURE(back());
    (void)settledFiles();
    EXPECT_EQ(bytesOf(record), outside) << "the other program's save is kept in the file";
    EXPECT_TRUE(
        QString::fromUtf8(bytesOf(LongSessionTranscriptStore::preferredRawURL(planning))).contains(typed));
    EXPECT_TRUE(aRecoveryCopyHolds(typed))
        << "no recovery copy under " << recoveryFolder().toStdString() << " holds the word";

    // The records folder replaced by a copy of itself while a record is open.
    const QString budgetRecord = recordOf(budget);
    const QString before = QStringLiteral(" Beforeword.");
    const QString after = QStringLiteral(" Afterword.");
    ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("Budget planning"), before));
    ASSERT_TRUE(waitUntil([&] { return bytesOf(journalOf(budget)).contains(before.toUtf8()); }, 20000));
    const QString moved = recordsRoot() + QStringLiteral(".old");
    ASSERT_EQ(QProcess::execute(QStringLiteral("mv"), { recordsRoot(), moved }), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-a"), moved, recordsRoot() }), 0);
    const QString copySummary = QStringLiteral("A summary the copy holds.");
    {
        QString copied = QString::fromUtf8(bytesOf(budgetRecord));
        ASSERT_TRUE(copied.contains(kSummary));
        copied.replace(kSummary, copySummary);
        ASSERT_NO_FATAL_FAILURE(saveByAnotherProcess(budgetRecord, copied.toUtf8(), true));
    }
    const QString movedRecord = moved + budgetRecord.mid(recordsRoot().size());
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), after }));
    ASSERT_TRUE(waitUntil([&] { return showsText(before + after); })) << showingTree().toStdString();
    saveScreenshot(QStringLiteral("record-roads-fuse-replaced-typed.png"));
    ASSERT_NO_FATAL_FAILURE(back());
    EXPECT_TRUE(waitUntil(
        [&] {
            const QString file = QString::fromUtf8(bytesOf(budgetRecord));
            return file.contains(before + after) && file.contains(copySummary);
        },
        90000))
        << QString::fromUtf8(bytesOf(budgetRecord)).toStdString() << app.output().right(4000).toStdString();
    (void)settledFiles();
    saveScreenshot(QStringLiteral("record-roads-fuse-replaced-home.png"));
    EXPECT_FALSE(bytesOf(movedRecord).contains(after.toUtf8())) << "the folder moved away was written";
    const QString movedMessage = errorMessage(FileError::make(FileErrorCode::rootMoved, recordsRoot()), kEnglish);
    EXPECT_EQ(test::showingNamed(pid(), movedMessage), nullptr) << "the home still says the folder moved";
}

// Two finished meetings' records, the application started over them, and
// the road by which the person's words in one of them are refused: a word
// typed at the end of its transcript, and 300 ms later another program's
// save of the record with a paragraph of its own, until the window says the
// library's conflict.
class VelmoraRefusedRecordRoads : public VelmoraRecordRoads {
protected:
    // Opens `title`'s record from the list of all records, types the word
    // into it and has another program save it, until the window says so.
    void typeThroughAnOutsideSave(const QString& title)
    {
        const QString record = recordOf(sessions[title]);
        ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
        ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
        ASSERT_NO_FATAL_FAILURE(openCard(title));
        ASSERT_NO_FATAL_FAILURE(typeAtTheEndOfTheTranscript(typed));
        QThread::msleep(300);
        QString saved = QString::fromUtf8(bytesOf(record));
        saved.insert(saved.indexOf(QStringLiteral("We agreed")), paragraph + QStringLiteral("\n\n"));
        outside[title] = saved.toUtf8();
        ASSERT_NO_FATAL_FAILURE(saveByAnotherProcess(record, outside[title], false));
        ASSERT_TRUE(waitUntil(saysIt, 10000))
            << showingTree().toStdString() << app.output().right(4000).toStdString();
    }

    const QStringList titles { QStringLiteral("Release planning"), QStringLiteral("Budget planning") };
    const QString said = Error(RecordLibraryError::conflict()).message(kEnglish);
    const QString paragraph = QStringLiteral("A paragraph another program wrote.");
    const QString typed = QStringLiteral(" Typedword.");
    // Whether the window says the conflict, on the record's page or a card.
    const std::function<bool()> saysIt
        = [this] { return test::showingNamed(pid(), said) || showsText(said); };
    // Each record's session folder, by its title.
    std::map<QString, QString> sessions;
    // What the other program saved of each record, by its title.
    std::map<QString, QByteArray> outside;
};

// The person types into a record and another program saves its transcript
// 300 ms later; the window says so. Back at home the card says it. Opened
// again, or after the application is started anew, the record shows the
// person's words with the message and opening writes nothing; left again,
// the file still keeps the other program's version and the message stays.
// Once the other program takes its change back, the words are written and
// the message goes.
class VelmoraRefusedSaveReopen : public VelmoraRefusedRecordRoads { };

TEST_F(VelmoraRefusedSaveReopen, TheTypedWordsAndTheMessageComeBackAfterLeavingAndARestart)
{
    sessions = startWithRecordsOf(titles);
    ASSERT_FALSE(HasFailure());

    int shot = 0;
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        const QString record = recordOf(sessions[title]);
        ASSERT_NO_FATAL_FAILURE(typeThroughAnOutsideSave(title));
        saveScreenshot(QStringLiteral("record-roads-refused-reopen-%1-met.png").arg(++shot));
        ASSERT_NO_FATAL_FAILURE(back());
        EXPECT_TRUE(waitUntil(saysIt, 30000)) << "on the card; showing:\n" << showingTree().toStdString();
        saveScreenshot(QStringLiteral("record-roads-refused-reopen-%1-card.png").arg(shot));
        (void)settledFiles();
        EXPECT_EQ(bytesOf(record), outside[title]) << "the other program's version is not written over";
    }

    // The cards that say it: each refused record's own.
    const auto cardsSayingIt = [&] {
        int cards = 0;
        (void)test::findShowing(test::application(pid()), [&](const AtspiElement& element) {
            if (element.name().value_or(QString()).contains(said))
                ++cards;
            return false;
        });
        return cards;
    };
    // From the list of all records.
    const auto expectOpened = [&](const QString& title, const QString& shot) {
        SCOPED_TRACE(title.toStdString());
        const QString record = recordOf(sessions[title]);
        EXPECT_TRUE(waitUntil([&] { return cardsSayingIt() > 0; }, 30000)) << showingTree().toStdString();
        const int saying = cardsSayingIt();
        ASSERT_NO_FATAL_FAILURE(openCard(title));
        EXPECT_TRUE(waitUntil([&] { return showsText(typed); }))
            << "the typed word is not on the page: " << shownTextWith(QStringLiteral("We agreed")).toStdString();
        EXPECT_TRUE(waitUntil(saysIt, 10000)) << "the page says nothing; showing:\n"
                                              << showingTree().toStdString() << app.output().right(8000).toStdString();
        saveScreenshot(shot + QStringLiteral("-page.png"));
        EXPECT_EQ(bytesOf(record), outside[title]) << "opening wrote the file";
        ASSERT_NO_FATAL_FAILURE(back());
        (void)settledFiles();
        EXPECT_EQ(bytesOf(record), outside[title]) << "leaving wrote the word over the other program's version";
        EXPECT_TRUE(waitUntil([&] { return cardsSayingIt() == saying; }, 30000))
            << "the card stopped saying it; showing:\n" << showingTree().toStdString();
        saveScreenshot(shot + QStringLiteral("-left.png"));
    };
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
    ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
    expectOpened(titles[0], QStringLiteral("record-roads-refused-reopen-3-reopened"));
    stop();
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
    ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
    EXPECT_TRUE(waitUntil(saysIt, 30000)) << "on the card after a restart; showing:\n"
                                          << showingTree().toStdString();
    saveScreenshot(QStringLiteral("record-roads-refused-reopen-4-restarted-card.png"));
    expectOpened(titles[1], QStringLiteral("record-roads-refused-reopen-5-restarted"));

    // The other program takes its paragraph back: the next leave writes the
    // word, and the record's card stops saying it.
    const QString record = recordOf(sessions[titles[1]]);
    QByteArray taken = outside[titles[1]];
    taken.replace((paragraph + QStringLiteral("\n\n")).toUtf8(), QByteArray());
    ASSERT_NO_FATAL_FAILURE(saveByAnotherProcess(record, taken, false));
    const int saying = cardsSayingIt();
    ASSERT_NO_FATAL_FAILURE(openCard(titles[1]));
    EXPECT_TRUE(waitUntil([&] { return showsText(typed); })) << showingTree().toStdString();
    ASSERT_NO_FATAL_FAILURE(back());
    EXPECT_TRUE(waitUntil([&] { return bytesOf(record).contains(typed.toUtf8()); }, 30000))
        << "the word never reached " << record.toStdString();
    EXPECT_TRUE(waitUntil([&] { return cardsSayingIt() == saying - 1; }, 30000))
        << "the card still says it; showing:\n" << showingTree().toStdString();
    saveScreenshot(QStringLiteral("record-roads-refused-reopen-6-taken-back.png"));
}

// The person types into a record and another program saves its transcript
// 300 ms later. The record's page shows both versions: the person's words in
// the editor, and what the file holds beside them, with the ways out. The
// first record takes the file's version, the person's words kept in a
// recovery copy the page names; the second record's words are saved as a new
// record beside it, listed on home. Either way the refusal is over.
class VelmoraRefusalWayOut : public VelmoraRefusedRecordRoads { };

TEST_F(VelmoraRefusalWayOut, TheRefusedRecordsPageShowsBothVersionsAndEachWayOutKeepsTheWords)
{
    sessions = startWithRecordsOf(titles);
    ASSERT_FALSE(HasFailure());
    const auto showsNameWith = [&](const QString& words) {
        return test::findShowing(test::application(pid()), [&](const AtspiElement& element) {
            return element.name().value_or(QString()).contains(words)
                || element.text().value_or(QString()).contains(words);
        }) != nullptr;
    };
    for (int n = 0; n < titles.size(); ++n) {
        const QString& title = titles[n];
        SCOPED_TRACE(title.toStdString());
        const bool takesTheFile = n == 0;
        const QString record = recordOf(sessions[title]);
        ASSERT_NO_FATAL_FAILURE(typeThroughAnOutsideSave(title));
        // Both versions on the page.
        EXPECT_TRUE(waitUntil([&] { return showsText(paragraph); }, 10000))
            << "the file's version is not on the page; showing:\n"
            << showingTree().toStdString();
        EXPECT_TRUE(showsText(typed)) << "the typed word left the editor";
        const QString way = takesTheFile ? LongSessionRecordTexts::takeFileVersion(kEnglish)
                                         : LongSessionRecordTexts::saveWordsAsCopy(kEnglish);
        ASSERT_TRUE(waitUntil([&] { return shown(way) != nullptr; })) << showingTree().toStdString();
        saveScreenshot(QStringLiteral("record-roads-way-out-%1-both-versions.png").arg(n + 1));
        ASSERT_NO_FATAL_FAILURE(clickNamed(way));
        if (takesTheFile) {
            EXPECT_TRUE(waitUntil([&] { return showsNameWith(QStringLiteral("A copy is kept in:")); }, 10000))
                << "the page does not say where the words are; showing:\n"
                << showingTree().toStdString();
        }
        EXPECT_TRUE(waitUntil([&] { return !saysIt() && !test::showingNamed(pid(), way); }, 10000))
            << "the refusal is still said; showing:\n"
            << showingTree().toStdString();
        EXPECT_TRUE(showsText(paragraph)) << "the record does not show the file's version";
        saveScreenshot(
            QStringLiteral("record-roads-way-out-%1-%2.png")
                .arg(n + 1)
                .arg(takesTheFile ? QStringLiteral("file-version-taken") : QStringLiteral("copy-saved")));
        ASSERT_NO_FATAL_FAILURE(back());
        (void)settledFiles();
        EXPECT_TRUE(bytesOf(record).contains(paragraph.toUtf8()));
        EXPECT_FALSE(bytesOf(record).contains(typed.toUtf8()));
        if (!takesTheFile) {
            // The new record holds the person's words, under their title.
            bool copied = false;
            QDirIterator records(
                recordsRoot(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
            while (records.hasNext()) {
                const QByteArray bytes = bytesOf(records.next());
                copied = copied
                    || (bytes.contains(typed.trimmed().toUtf8()) && bytes.contains(("# " + title).toUtf8())
                        && !bytes.contains(paragraph.toUtf8()));
            }
            EXPECT_TRUE(copied) << "no record holds the typed word";
            ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
            ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
            saveScreenshot(QStringLiteral("record-roads-way-out-2-copy-listed.png"));
        }
        EXPECT_FALSE(saysIt()) << "a card still says it";
    }
}

// The records folder on a share that neither exchanges nor grants a read
// lease (the NFSv3-like stand-in, preloaded into the application). A new
// note and five edits, each typed on a visit of its own: every word reaches
// the note's file. Then the folder turns read-only while the note is open
// and one more word is typed: leaving writes it, and the note's card on home
// says the refused save within two seconds; opened again, its page says it
// at once beside the typed word, and the file keeps its last version.
class VelmoraRecordsOnAShare : public VelmoraRecordRoads { };

TEST_F(VelmoraRecordsOnAShare, EveryEditOfANoteReachesItsFileAndAFolderTurnedReadOnlyIsSaidAtOnce)
{
    ASSERT_TRUE(QDir().mkpath(recordsRoot()));
    // A bind mount of the folder on itself, so that it can be made read-only
    // later (root writes through any mode, not through a read-only mount).
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("mount"), { QStringLiteral("--bind"), recordsRoot(), recordsRoot() }), 0);
    const auto unmount = qScopeGuard([&] {
        stop();
        (void)QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), recordsRoot() });
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    test::preloadShareStandIn(environment, test::kShareRoads[0], QFileInfo(recordsRoot()).canonicalFilePath());
    app.setEnvironment(environment);
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(bytesOf(QStringLiteral("/proc/%1/maps").arg(pid()))
                    .contains(QFile::encodeName(QFileInfo(QStringLiteral(VELMORA_SHARE_STAND_IN)).fileName())))
        << "the stand-in is not loaded into the application";
    const QStringList words { QStringLiteral("Shareone"), QStringLiteral(" Sharetwo."), QStringLiteral(" Sharethree."),
        QStringLiteral(" Sharefour."), QStringLiteral(" Sharefive."), QStringLiteral(" Sharesix."),
        QStringLiteral(" Readonlyword.") };
    QString session;
    ASSERT_NO_FATAL_FAILURE(writeANewNote(words[0], session));
    ASSERT_NO_FATAL_FAILURE(back());
    // Types `word` at the end of the open note, after the words before it.
    const auto typeOn = [&](const QString& word, const QString& last) {
        AtspiElementRef text;
        ASSERT_TRUE(waitUntil([&] { return (text = test::showingTextWith(pid(), last.trimmed())) != nullptr; }))
            << showingTree().toStdString();
        ASSERT_TRUE(test::clickOn(text, QPoint(20, 10)));
        ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
        ASSERT_TRUE(xdotool({ QStringLiteral("type"), word }));
        ASSERT_TRUE(waitUntil([&] { return showsText(word.trimmed()); })) << showingTree().toStdString();
    };
    for (qsizetype n = 1; n <= 5; ++n) {
        SCOPED_TRACE(words[n].toStdString());
        ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("New note")));
        ASSERT_NO_FATAL_FAILURE(typeOn(words[n], words[n - 1]));
        ASSERT_NO_FATAL_FAILURE(back());
    }
    (void)settledFiles();
    const QString record = recordOf(session);
    ASSERT_FALSE(record.isEmpty()) << app.output().right(4000).toStdString();
    const QByteArray written = bytesOf(record);
    for (qsizetype n = 0; n <= 5; ++n)
        EXPECT_TRUE(written.contains(words[n].toUtf8())) << words[n].toStdString() << " is not in "
                                                         << record.toStdString() << ":\n"
                                                         << written.toStdString();

    // The folder turns read-only; one more word, written as the note is left.
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("New note")));
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"),
                  { QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), recordsRoot() }),
        0);
    ASSERT_NO_FATAL_FAILURE(typeOn(words[6], words[5]));
    const QString stem = QStringLiteral("couldn’t be saved because the volume is read-only");
    const auto saysIt = [&] {
        return test::findShowing(test::application(pid()), [&](const AtspiElement& element) {
            return element.name().value_or(QString()).contains(stem)
                || element.text().value_or(QString()).contains(stem);
        }) != nullptr;
    };
    const QString backToHome = LongSessionFrameTexts::backToHome(kEnglish);
    // Leaving writes the note: the write fails after the click, so the time
    // from the click to the card that says it bounds the time from the
    // failed write.
    ASSERT_NO_FATAL_FAILURE(clickNamed(backToHome));
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(waitUntil([&] { return saysIt() && !test::showingNamed(pid(), backToHome); }, 30000))
        << "the card never said it; showing:\n"
        << showingTree().toStdString() << app.output().right(4000).toStdString();
    const qint64 saidAfter = since.elapsed();
    std::printf("[ FIGURE ] a note left on a read-only share: its card said the refused save %lld ms after the "
                "leave\n",
        (long long)saidAfter);
    EXPECT_LE(saidAfter, 2000);
    ASSERT_NO_FATAL_FAILURE(waitForPage("home"));
    saveScreenshot(QStringLiteral("record-roads-share-read-only-card.png"));

    // Opened again, the page says it with the typed word, and opening
    // writes nothing.
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("New note")));
    since.restart();
    EXPECT_TRUE(waitUntil(saysIt, 2000)) << "on the page; showing:\n"
                                         << showingTree().toStdString() << app.output().right(4000).toStdString();
    std::printf("[ FIGURE ] the note opened again on the read-only share said it %lld ms after it opened\n",
        (long long)since.elapsed());
    EXPECT_TRUE(waitUntil([&] { return showsText(words[6].trimmed()); })) << "the typed word is not on the page";
    saveScreenshot(QStringLiteral("record-roads-share-read-only-page.png"));
    EXPECT_EQ(bytesOf(record), written) << "the file in the read-only folder changed";

    // The folder writable again: the retry puts the typed word into the
    // file, and the message goes from the page and, once left, the card.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"),
                  { QStringLiteral("-o"), QStringLiteral("remount,bind,rw"), recordsRoot() }),
        0);
    since.restart();
    EXPECT_TRUE(waitUntil([&] { return bytesOf(record).contains(words[6].trimmed().toUtf8()); }, 90000))
        << "the typed word never reached " << record.toStdString() << ":\n"
        << bytesOf(record).toStdString() << app.output().right(4000).toStdString();
    std::printf("[ FIGURE ] the share writable again: the typed word reached the file %lld ms later\n",
        (long long)since.elapsed());
    EXPECT_TRUE(waitUntil([&] { return !saysIt(); }, 30000)) << "the page still says it";
    ASSERT_NO_FATAL_FAILURE(back());
    ASSERT_NO_FATAL_FAILURE(waitForPage("home"));
    EXPECT_FALSE(saysIt()) << "the card still says it";
    saveScreenshot(QStringLiteral("record-roads-share-writable-again-card.png"));
}

TEST(VelmoraFullRecordsFolderRun, ARefusedSaveIsSaidAndWrittenOnceSpaceIsFreedOnAPrivateX11Desktop)
{
    runOnAPrivateDesktop(QStringLiteral("VelmoraFullRecordsFolder.*"), 1, 180000, [] {
        return canMountASmallFileSystem() ? nullptr : "this process may not mount a small file system";
    });
}

TEST(VelmoraRecordsOnAFuseMountRun, NoWordIsLostOnAPassThroughMountOnAPrivateX11Desktop)
{
    runOnAPrivateDesktop(QStringLiteral("VelmoraRecordsOnAFuseMount.*"), 1, 240000, [] {
        return canMountAPassThrough() ? nullptr : "this process may not mount a FUSE pass-through (bindfs)";
    });
}

TEST(VelmoraRefusedSaveReopenRun, TypedWordsAndTheMessageComeBackAfterLeavingAndARestartOnAPrivateX11Desktop)
{
    runOnAPrivateDesktop(QStringLiteral("VelmoraRefusedSaveReopen.*"), 1, 300000);
}

TEST(VelmoraRecordsOnAShareRun, EveryWordOnAShareAndAReadOnlyFolderSaidAtOnceOnAPrivateX11Desktop)
{
    runOnAPrivateDesktop(QStringLiteral("VelmoraRecordsOnAShare.*"), 1, 240000, [] {
        return canMountASmallFileSystem() ? nullptr : "this process may not mount a file system";
    });
}

TEST(VelmoraRefusalWayOutRun, BothVersionsAndEachWayOutOfARefusalOnAPrivateX11Desktop)
{
    runOnAPrivateDesktop(QStringLiteral("VelmoraRefusalWayOut.*"), 1, 240000);
}

} // namespace
} // namespace velmora::test
