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
    // The home says so until its next look at the folder finds the copy.
    EXPECT_TRUE(waitUntil([&] { return test::showingNamed(pid(), movedMessage) == nullptr; }, 20000))
        << "the home still says the folder moved";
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

// Records whose words another program's save turned down, each left by a
// way out: a meeting's words saved as a copy (the other program's save a
// rename), then a word typed into it; a note's file version (the other
// program renamed the record too) and a word typed before leaving; a hand
// merge, the other program's paragraph typed above the person's words, at
// once or on the next visit; and, for a note written in the window, the
// file's version taken after a restart with the refusal standing till then.
// After every write that reaches the record, its card on home shows the
// words written (the meeting's too, not the summary its edit made stale)
// and the title the record shows, also when the record is opened and left
// again and after the application is started anew.
class VelmoraRefusedCardFollows : public VelmoraRefusedRecordRoads {
protected:
    // The words a card shows, its title's label left out.
    static QString wordsOf(const AtspiElementRef& card, const QString& title)
    {
        QStringList words;
        (void)test::findShowing(card, [&](const AtspiElement& element) {
            if (element.name() != title)
                words << element.name().value_or(QString()) << element.text().value_or(QString());
            return false;
        });
        return words.join(u'\n');
    }

    // The showing cards of `title` below `root`.
    static void collectCards(
        const AtspiElementRef& root, const QString& title, QList<AtspiElementRef>& cards, int depth = 40)
    {
        if (!root || depth < 0)
            return;
        for (const AtspiElementRef& child : root->children(200)) {
            if (!test::isShowing(*child))
                continue;
            const QString role = child->roleName().value_or(QString());
            if (child->name() == title && role != QStringLiteral("label") && role != QStringLiteral("text"))
                cards << child;
            else
                collectCards(child, title, cards, depth - 1);
        }
    }

    // The card of `title`; of several of that title (a record and its
    // words saved as a copy), the one that shows `words`.
    AtspiElementRef cardOf(const QString& title, const QString& words = {})
    {
        QList<AtspiElementRef> cards;
        collectCards(test::application(pid()), title, cards);
        for (const AtspiElementRef& card : cards)
            if (words.isEmpty() || wordsOf(card, title).contains(words))
                return card;
        return nullptr;
    }

    // The words of every card of `title`.
    QString cardWords(const QString& title)
    {
        QList<AtspiElementRef> cards;
        collectCards(test::application(pid()), title, cards);
        QStringList words;
        for (const AtspiElementRef& card : cards)
            words << wordsOf(card, title);
        return words.join(QStringLiteral("\n--\n"));
    }

    // Waits for the record to hold `words` and then for the card of `title`
    // to show them; says how long the card took.
    void expectCardShows(const QString& record, const QString& title, const QString& words, const QString& shot)
    {
        EXPECT_TRUE(waitUntil([&] { return bytesOf(record).contains(words.toUtf8()); }, 30000))
            << "the words never reached " << record.toStdString();
        QElapsedTimer shown;
        shown.start();
        const QString session = [&] {
            for (const QString& name : QDir(sessionsBase()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (recordOf(QDir(sessionsBase()).filePath(name)) == record)
                    return QDir(sessionsBase()).filePath(name);
            return QString();
        }();
        EXPECT_TRUE(waitUntil([&] { return cardWords(title).contains(words); }, 30000))
            << "the card of \"" << title.toStdString() << "\" lacks \"" << words.toStdString()
            << "\"; it shows:\n"
            << cardWords(title).toStdString() << "\nthe session's manifest:\n"
            << bytesOf(QDir(session).filePath(QStringLiteral("manifest.json"))).toStdString()
            << "\nits presentation:\n"
            << bytesOf(QDir(session).filePath(QStringLiteral("record-presentation.json"))).toStdString()
            << "\nits state:\n"
            << bytesOf(QDir(session).filePath(QStringLiteral("record-archive.json"))).toStdString()
            << "\nthe record:\n"
            << bytesOf(record).toStdString();
        std::fprintf(stderr, "card of %s showed %s after %lld ms\n", qPrintable(title), qPrintable(words),
            static_cast<long long>(shown.elapsed()));
        lastWords[title] = words;
        saveScreenshot(QStringLiteral("record-roads-card-follows-%1.png").arg(shot));
    }

    // Types `words` at the start of the open record's transcript, in its
    // editor (not the refused page's box of the file's text).
    void typeAtTheStart(const QString& words)
    {
        const QString fileBox = LongSessionRecordTexts::refusingFileTextName(kEnglish);
        AtspiElementRef text;
        ASSERT_TRUE(waitUntil([&] {
            text = test::findShowing(test::application(pid()), [&](const AtspiElement& element) {
                return element.name() != fileBox
                    && element.text().value_or(QString()).contains(QStringLiteral("We agreed"));
            });
            return text != nullptr;
        })) << showingTree().toStdString();
        ASSERT_TRUE(test::clickOn(text, QPoint(20, 10)));
        ASSERT_TRUE(key(QStringLiteral("ctrl+Home")));
        ASSERT_TRUE(xdotool({ QStringLiteral("type"), words }));
        ASSERT_TRUE(waitUntil([&] { return text->text().value_or(QString()).contains(words.trimmed()); }))
            << showingTree().toStdString();
    }

    // Opens the card of `title` (the one showing `words`, when given), the
    // list scrolled by the wheel until the card is whole on the screen.
    void openCardInView(const QString& title, const QString& words = {})
    {
        // From the top of the list.
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(window.center().x() + 100),
            QString::number(window.center().y()), QStringLiteral("click"), QStringLiteral("--repeat"),
            QStringLiteral("10"), QStringLiteral("4") }));
        test::waitForQuietScreen();
        AtspiElementRef card;
        ASSERT_TRUE(waitUntil([&] { return (card = cardOf(title, words)) != nullptr; }))
            << title.toStdString() << " has no card; showing:\n" << showingTree().toStdString();
        for (int turn = 0; turn < 20; ++turn) {
            const std::optional<QRect> extents = card->screenExtents();
            if (!extents || extents->bottom() < window.bottom() - 8)
                break;
            ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(window.center().x() + 100),
                QString::number(window.center().y()), QStringLiteral("click"), QStringLiteral("5") }));
            test::waitForQuietScreen();
            ASSERT_TRUE(waitUntil([&] { return (card = cardOf(title, words)) != nullptr; }));
        }
        const qsizetype opened = openedCount();
        ASSERT_TRUE(test::clickOn(card, QPoint(24, 12)));
        ASSERT_TRUE(waitUntil([&] { return openedCount() > opened; })) << app.output().right(3000).toStdString();
        ASSERT_NO_FATAL_FAILURE(waitForPage("workspace"));
    }

    // The words each card, by its title, was last seen with.
    std::map<QString, QString> lastWords;

    QString pageTitle()
    {
        QString title;
        EXPECT_TRUE(app.waitForState([&](const test::AppState& state) {
            title = state.at("longSession.record.title").toString();
            return !title.isEmpty();
        })) << app.story();
        return title;
    }
};

TEST_F(VelmoraRefusedCardFollows, ARefusedRecordsCardShowsEveryWriteAfterItsWayOutAReopenAndARestart)
{
    // How the person leaves the refusal: at once by the file's version, at
    // once by a hand merge, by a hand merge on the next visit, or by the
    // file's version after a restart (the refusal left standing till then).
    enum class Way { fileVersion, handMerge, handMergeNextVisit, fileVersionAfterRestart, wordsAsCopy };
    struct Road {
        QString title;
        Way way;
        bool writtenInTheApp = false;
        // A meeting's record with its summary, saved by the other program
        // by a rename.
        bool meeting = false;
    };
    // Listed newest first: the note written in the window, then the others
    // in this order.
    const QList<Road> roads { { QStringLiteral("Team sync"), Way::wordsAsCopy, false, true },
        { QStringLiteral("Release notes"), Way::fileVersion }, { QStringLiteral("Budget notes"), Way::handMerge },
        { QStringLiteral("Lecture notes"), Way::handMergeNextVisit },
        { QStringLiteral("New note"), Way::fileVersionAfterRestart, true } };
    int minutes = 30;
    for (const Road& road : roads)
        if (!road.writtenInTheApp)
            sessions[road.title] = writeSession(road.title, kTranscript, minutes++, road.meeting, !road.meeting);
    ASSERT_NO_FATAL_FAILURE(startApp());
    for (const Road& road : roads) {
        if (road.writtenInTheApp) {
            ASSERT_NO_FATAL_FAILURE(writeANewNote(kTranscript, sessions[road.title]));
            ASSERT_NO_FATAL_FAILURE(back());
        }
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Road& road : roads)
                if (!bytesOf(recordOf(sessions[road.title])).contains("We agreed"))
                    return false;
            return true;
        },
        30000))
        << app.output().right(3000).toStdString();
    (void)settledFiles();

    // The title each card is looked for by.
    std::map<QString, QString> shownTitle;
    const auto allHistory = [&] {
        // Back at home the list is the one left.
        if (test::showingNamed(pid(), QStringLiteral("All history"), kButton)) {
            ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
            ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
        }
    };
    const auto takeTheFile = [&] {
        ASSERT_NO_FATAL_FAILURE(clickNamed(LongSessionRecordTexts::takeFileVersion(kEnglish)));
        ASSERT_TRUE(waitUntil([&] { return !saysIt(); }, 10000)) << showingTree().toStdString();
    };
    // The other program's paragraph typed above the person's words, then
    // the record left: the merge is written.
    const auto mergeByHand = [&](const Road& road, int n) {
        ASSERT_NO_FATAL_FAILURE(typeAtTheStart(paragraph));
        ASSERT_TRUE(key(QStringLiteral("Return")));
        shownTitle[road.title] = pageTitle();
        ASSERT_NO_FATAL_FAILURE(back());
        const QString record = recordOf(sessions[road.title]);
        EXPECT_TRUE(waitUntil([&] { return bytesOf(record).contains(typed.toUtf8()); }, 30000))
            << "the merge never reached the record";
        expectCardShows(record, shownTitle[road.title], paragraph, QStringLiteral("%1-merged").arg(n + 1));
    };
    // The file's version taken, a word typed and the record left.
    const auto takeTheFileAndType = [&](const Road& road, int n, const QString& shot) {
        ASSERT_NO_FATAL_FAILURE(takeTheFile());
        ASSERT_NO_FATAL_FAILURE(typeAtTheStart(QStringLiteral("Followone ")));
        shownTitle[road.title] = pageTitle();
        ASSERT_NO_FATAL_FAILURE(back());
        expectCardShows(recordOf(sessions[road.title]), shownTitle[road.title], QStringLiteral("Followone"),
            QStringLiteral("%1-%2").arg(n + 1).arg(shot));
    };
    // Opened again from the list, `words` typed at the start and left.
    const auto typeOnAVisit = [&](const Road& road, const QString& words, const QString& shot) {
        ASSERT_NO_FATAL_FAILURE(allHistory());
        ASSERT_NO_FATAL_FAILURE(openCardInView(shownTitle[road.title], lastWords[shownTitle[road.title]]));
        ASSERT_NO_FATAL_FAILURE(typeAtTheStart(words + u' '));
        ASSERT_NO_FATAL_FAILURE(back());
        expectCardShows(recordOf(sessions[road.title]), shownTitle[road.title], words, shot);
    };

    for (int n = 0; n < roads.size(); ++n) {
        const Road& road = roads[n];
        SCOPED_TRACE(road.title.toStdString());
        shownTitle[road.title] = road.title;
        const QString record = recordOf(sessions[road.title]);
        ASSERT_NO_FATAL_FAILURE(allHistory());
        ASSERT_NO_FATAL_FAILURE(openCardInView(road.title));
        ASSERT_NO_FATAL_FAILURE(typeAtTheEndOfTheTranscript(typed));
        QThread::msleep(300);
        QString saved = QString::fromUtf8(bytesOf(record));
        saved.insert(saved.indexOf(QStringLiteral("We agreed")), paragraph + QStringLiteral("\n\n"));
        if (road.way == Way::fileVersion) {
            // The other program gives the record a title of its own too.
            const QString heading = QStringLiteral("# ") + road.title + u'\n';
            ASSERT_TRUE(saved.contains(heading)) << saved.toStdString();
            saved.replace(heading, QStringLiteral("# ") + road.title + QStringLiteral(", revised\n"));
        }
        ASSERT_NO_FATAL_FAILURE(saveByAnotherProcess(record, saved.toUtf8(), road.meeting));
        ASSERT_TRUE(waitUntil(saysIt, 10000))
            << showingTree().toStdString() << app.output().right(4000).toStdString();
        ASSERT_TRUE(waitUntil([&] { return showsText(paragraph); }, 10000)) << showingTree().toStdString();
        saveScreenshot(QStringLiteral("record-roads-card-follows-%1-refused.png").arg(n + 1));
        switch (road.way) {
        case Way::fileVersion:
            ASSERT_NO_FATAL_FAILURE(takeTheFileAndType(road, n, QStringLiteral("left")));
            break;
        case Way::handMerge:
            ASSERT_NO_FATAL_FAILURE(mergeByHand(road, n));
            break;
        case Way::wordsAsCopy:
            ASSERT_NO_FATAL_FAILURE(clickNamed(LongSessionRecordTexts::saveWordsAsCopy(kEnglish)));
            ASSERT_TRUE(waitUntil([&] { return !saysIt(); }, 10000)) << showingTree().toStdString();
            ASSERT_NO_FATAL_FAILURE(typeAtTheStart(QStringLiteral("Followone ")));
            shownTitle[road.title] = pageTitle();
            ASSERT_NO_FATAL_FAILURE(back());
            expectCardShows(record, shownTitle[road.title], QStringLiteral("Followone"),
                QStringLiteral("%1-left").arg(n + 1));
            break;
        case Way::handMergeNextVisit:
        case Way::fileVersionAfterRestart:
            // Left with the refusal standing.
            ASSERT_NO_FATAL_FAILURE(back());
            saveScreenshot(QStringLiteral("record-roads-card-follows-%1-left-refused.png").arg(n + 1));
            break;
        }
    }
    for (int n = 0; n < roads.size(); ++n) {
        const Road& road = roads[n];
        SCOPED_TRACE(road.title.toStdString());
        if (road.way == Way::handMergeNextVisit) {
            ASSERT_NO_FATAL_FAILURE(allHistory());
            ASSERT_NO_FATAL_FAILURE(openCardInView(road.title));
            ASSERT_TRUE(waitUntil([&] { return showsText(paragraph); }, 10000)) << showingTree().toStdString();
            ASSERT_NO_FATAL_FAILURE(mergeByHand(road, n));
        }
        if (road.way != Way::fileVersionAfterRestart) {
            ASSERT_NO_FATAL_FAILURE(typeOnAVisit(road, QStringLiteral("Followtwo"),
                QStringLiteral("%1-reopened").arg(n + 1)));
        }
    }

    stop();
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_NO_FATAL_FAILURE(allHistory());
    for (int n = 0; n < roads.size(); ++n) {
        const Road& road = roads[n];
        SCOPED_TRACE(road.title.toStdString());
        if (road.way != Way::fileVersionAfterRestart) {
            expectCardShows(recordOf(sessions[road.title]), shownTitle[road.title], QStringLiteral("Followtwo"),
                QStringLiteral("%1-restarted").arg(n + 1));
            continue;
        }
        saveScreenshot(QStringLiteral("record-roads-card-follows-%1-restarted-refused.png").arg(n + 1));
        ASSERT_NO_FATAL_FAILURE(openCardInView(road.title));
        ASSERT_TRUE(waitUntil(saysIt, 10000)) << "the refusal is not said after the restart";
        ASSERT_NO_FATAL_FAILURE(takeTheFileAndType(road, n, QStringLiteral("restarted-left")));
        ASSERT_NO_FATAL_FAILURE(allHistory());
    }
    for (int n = 0; n < roads.size(); ++n)
        ASSERT_NO_FATAL_FAILURE(typeOnAVisit(roads[n], QStringLiteral("Followthree"),
            QStringLiteral("%1-restarted-typed").arg(n + 1)));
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

TEST(VelmoraRefusedCardFollowsRun, ARefusedRecordsCardFollowsEveryWriteOnAPrivateX11Desktop)
{
    runOnAPrivateDesktop(QStringLiteral("VelmoraRefusedCardFollows.*"), 1, 300000);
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
