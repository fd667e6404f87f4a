#include "VelmoraTrovik/applive/RecordRoadsLiveSupport.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "support/FakeModelServer.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

// The built application used as a person uses it, by every road that once
// damaged a record: a record opened from the idea museum after a note was
// written, a record another program edits while it is open or closed, in
// place or by a rename, a paragraph appended after the record's marker,
// words typed on through another program's save, a record file removed
// while open, a record opened after a restart, and a meeting whose analysis
// failed at the stop. After each road every record file and session folder
// is compared byte for byte with what it should hold.

namespace velmora::test {
namespace {

// Another program's save of `path`: `paragraph` put before the transcript
// and a phrase changed, written in place or beside it and renamed over it.
// What the file holds after it.
QByteArray editOutside(
    const QString& path, const QString& paragraph, const QString& from, const QString& to, bool byRename)
{
    QString text = QString::fromUtf8(bytesOf(path));
    const qsizetype transcript = text.indexOf(QStringLiteral("We agreed"));
    EXPECT_GE(transcript, 0) << text.toStdString();
    text.insert(transcript, paragraph + QStringLiteral("\n\n"));
    text.replace(from, to);
    const QString target = byRename ? path + QStringLiteral(".tmp") : path;
    QFile out(target);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text.toUtf8());
    out.close();
    if (byRename) {
        EXPECT_EQ(::rename(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    }
    return text.toUtf8();
}

// A note written and left, then a record opened from a keyword's reading
// in the idea museum: the window shows that record's own text, and nothing
// under the records folder or the session folders changes, on opening or
// on leaving.
TEST_F(VelmoraRecordRoads, TheMuseumRoadShowsTheRecordsOwnTextAndWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(writeRules({ QStringLiteral("alpha"), QStringLiteral("beta") }));
    ASSERT_NO_FATAL_FAILURE(writeFolder(QStringLiteral("Zeta")));
    ASSERT_NO_FATAL_FAILURE(writeNotes(QStringLiteral("Zeta"),
        { { QStringLiteral("Cache planning"), QStringLiteral("alpha and beta meet here.") } }));
    const QString book
        = QStringLiteral("The import of the book reads beta on every page and ends with a long "
                         "chapter on beta and its tenants.");
    const QString session = writeSession(QStringLiteral("Import book"), book, 40, true, false,
        QStringLiteral("Zeta"), QStringLiteral("reads beta on every page"));
    // A second record of beta's, so that the keyword has connections.
    const QString shelf = QStringLiteral("The reading list puts beta on the second shelf.");
    const QString other = writeSession(QStringLiteral("Reading list"), shelf, 35, true, false,
        QStringLiteral("Zeta"), QStringLiteral("puts beta on the second shelf"));
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(waitUntil([&] { return !recordOf(session).isEmpty() && !recordOf(other).isEmpty(); }, 30000))
        << "the records of the sessions are written at start\n"
        << app.output().right(3000).toStdString();

    // A note written on the home page and left by the back button. The
    // note's editor takes the focus as it opens; the words typed show in it.
    test::FocusAnnouncements focus;
    ASSERT_TRUE(focus.registered());
    ASSERT_NO_FATAL_FAILURE(clickNamed(LongSessionHomeTexts::noteCardTitle(kEnglish), {}));
    ASSERT_TRUE(waitUntil([&] { return focus.last() && focus.last()->roleName() == QStringLiteral("text"); }))
        << "focused last: "
        << (focus.last() ? focus.last()->roleName().value_or(QString()).toStdString() : "none");
    const QString note = QStringLiteral("A note of my own about lunch.");
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), note }));
    ASSERT_TRUE(waitUntil([&] { return shownTextWith(note).contains(note); })) << showingTree().toStdString();
    saveScreenshot(QStringLiteral("record-roads-note.png"));
    ASSERT_NO_FATAL_FAILURE(back());

    // Zeta's page, its museum, beta's reading, and the card's source link.
    const QImage homeScreen = test::screenNow();
    ASSERT_TRUE(click(QPoint(window.x() + 33, window.y() + 106 + 82)));
    ASSERT_TRUE(test::screenChangedFrom(homeScreen)) << "zeta's page";
    ASSERT_TRUE(click(QPoint(window.x() + window.width() - 80, window.y() + 44)));
    ASSERT_TRUE(app.waitFor(QStringLiteral("DiziRedizoView: page opened"))) << app.output().toStdString();
    ASSERT_TRUE(app.waitFor(QStringLiteral("DiziRedizoStore: scanned"))) << app.output().toStdString();
    const AtspiElementRef beta
        = shown(MuseumL10n::format(MuseumL10n::Key::keywordNode, kEnglish) + QStringLiteral("beta"), kButton);
    ASSERT_TRUE(beta);
    ASSERT_TRUE(test::clickOnceAtRest(beta));
    // The source link of the imported record's card.
    const QString sourceName = MuseumL10n::format(MuseumL10n::Key::sourceLinkShort, kEnglish);
    AtspiElementRef source;
    ASSERT_TRUE(waitUntil([&] {
        // Any showing element of that title: the card's is the one a few
        // levels below a source link.
        const AtspiElementRef reading
            = test::showingNamed(pid(), MuseumL10n::format(MuseumL10n::Key::relatedReading, kEnglish));
        const AtspiElementRef title = reading
            ? test::findShowing(reading,
                [](const AtspiElement& element) {
                    return element.name().value_or(QString()).contains(QStringLiteral("Import book"))
                        || element.text().value_or(QString()).contains(QStringLiteral("Import book"));
                })
            : nullptr;
        int levels = 0;
        for (AtspiElementRef up = title ? title->parent() : nullptr; up && !source && levels < 5;
             up = up->parent(), ++levels)
            source = test::findShowing(up, [&](const AtspiElement& element) {
                return element.name() == sourceName && element.roleName() == kButton;
            });
        return source != nullptr;
    })) << showingTree().toStdString();
    saveScreenshot(QStringLiteral("record-roads-reading.png"));
    const Tree before = settledFiles();
    ASSERT_TRUE(recordOf(session).size() > 0);
    const qsizetype opened = openedCount();
    ASSERT_TRUE(test::clickOn(source));
    ASSERT_TRUE(waitUntil([&] { return openedCount() > opened; })) << app.output().right(3000).toStdString();

    // The record's own text, not the note's; nothing written.
    EXPECT_TRUE(waitUntil([&] { return showsText(QStringLiteral("its tenants")) || showsText(shelf); }))
        << showingTree().toStdString();
    EXPECT_FALSE(showsText(QStringLiteral("about lunch")));
    saveScreenshot(QStringLiteral("record-roads-museum-opened.png"));
    EXPECT_EQ(changedPaths(before, settledFiles()), QStringList());
    ASSERT_NO_FATAL_FAILURE(back());
    EXPECT_EQ(changedPaths(before, settledFiles()), QStringList());
    EXPECT_TRUE(QString::fromUtf8(bytesOf(recordOf(session))).contains(book));
    EXPECT_TRUE(QString::fromUtf8(bytesOf(recordOf(other))).contains(shelf));
}

// A session's record edited by another program, closed in place and by a
// rename, and open in place: left without an edit, the record holds exactly
// the other program's bytes; the window shows its text, the open record's
// while the person stays on it; a word typed goes on top of it, with the
// summary and insights nobody touched kept.
TEST_F(VelmoraRecordRoads, AnOutsideEditToAClosedOrOpenRecordIsShownAndKeptWithItsSections)
{
    const QString session = writeSession(QStringLiteral("Release planning"), kTranscript, 30, true);
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(waitUntil([&] { return !recordOf(session).isEmpty(); }, 30000))
        << app.output().right(3000).toStdString();
    const QString record = recordOf(session);
    ASSERT_TRUE(waitUntil([&] { return QString::fromUtf8(bytesOf(record)).contains(kSummary); }))
        << bytesOf(record).toStdString();
    (void)settledFiles();

    // Closed, in place; the history list, where the person finds the
    // record, reads it back.
    const QString first = QStringLiteral("A paragraph another program wrote.");
    const QByteArray outside = editOutside(
        record, first, QStringLiteral("end of the month"), QStringLiteral("first of next month"), false);
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
    ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("Release planning")));
    saveScreenshot(QStringLiteral("record-roads-outside-closed.png"));
    EXPECT_TRUE(waitUntil([&] { return showsText(first); }, 20000))
        << shownTextWith(QStringLiteral("We agreed")).toStdString() << "\nthe record:\n"
        << bytesOf(record).toStdString() << app.output().right(3000).toStdString();
    // Laid out as the other program wrote it.
    EXPECT_FALSE(showsText(QStringLiteral("wrote.We agreed")))
        << shownTextWith(QStringLiteral("We agreed")).toStdString();
    ASSERT_NO_FATAL_FAILURE(back());
    (void)settledFiles();
    EXPECT_EQ(bytesOf(record), outside);
    const auto transcript
        = [&] { return QString::fromUtf8(bytesOf(LongSessionTranscriptStore::preferredRawURL(session))); };

    // Opened again, a word typed at its end is saved beside it all.
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("Release planning")));
    AtspiElementRef text;
    ASSERT_TRUE(waitUntil([&] { return (text = test::showingTextWith(pid(), first)) != nullptr; }))
        << shownTextWith(QStringLiteral("We agreed")).toStdString();
    ASSERT_TRUE(test::clickOn(text, QPoint(20, 10)));
    ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral(" Typed in the window.") }));
    ASSERT_TRUE(waitUntil([&] { return showsText(QStringLiteral("Typed in the window.")); }))
        << showingTree().toStdString();
    saveScreenshot(QStringLiteral("record-roads-outside-typed.png"));
    ASSERT_NO_FATAL_FAILURE(back());
    (void)settledFiles();
    const QString saved = QString::fromUtf8(bytesOf(record));
    for (const QString& part : { first, QStringLiteral("first of next month"),
             QStringLiteral("Typed in the window."), kSummary, kInsight })
        EXPECT_TRUE(saved.contains(part)) << part.toStdString() << " is missing from\n"
                                          << saved.toStdString();
    EXPECT_TRUE(transcript().contains(QStringLiteral("Typed in the window."))) << transcript().toStdString();

    // Closed, by a rename, then opened and left: the second edit is shown,
    // the word typed before it with it, and nothing written over it.
    const QString second = QStringLiteral("A second paragraph, saved by a rename.");
    const QByteArray renamed
        = editOutside(record, second, QStringLiteral("first version"), QStringLiteral("first release"), true);
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
    ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("Release planning")));
    EXPECT_TRUE(waitUntil([&] { return showsText(second); }, 20000))
        << shownTextWith(QStringLiteral("We agreed")).toStdString() << "\nthe record:\n"
        << bytesOf(record).toStdString();
    EXPECT_TRUE(showsText(QStringLiteral("Typed in the window.")))
        << shownTextWith(QStringLiteral("We agreed")).toStdString();
    saveScreenshot(QStringLiteral("record-roads-outside-second.png"));
    ASSERT_NO_FATAL_FAILURE(back());
    (void)settledFiles();
    EXPECT_EQ(bytesOf(record), renamed);

    // Open, in place: the window shows it while the person stays on the
    // record, and leaving without an edit writes nothing over it.
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("Release planning")));
    const QString third = QStringLiteral("A third paragraph, written while it was open.");
    const QByteArray whileOpen
        = editOutside(record, third, QStringLiteral("first release"), QStringLiteral("first build"), false);
    EXPECT_TRUE(
        waitUntil([&] { return showsText(third) && showsText(QStringLiteral("first build")); }, 20000))
        << shownTextWith(QStringLiteral("We agreed")).toStdString();
    saveScreenshot(QStringLiteral("record-roads-outside-open.png"));
    ASSERT_NO_FATAL_FAILURE(back());
    (void)settledFiles();
    EXPECT_EQ(bytesOf(record), whileOpen);
}

// A note written and left for the home page, then saved by another program
// while the person stays there: a word changed in place (as `sed -i` does),
// then a paragraph appended after the marker (as `echo >>` does). Opened
// from the home list's card, with no page change since the save, the window
// shows the other program's text, and a word typed then reaches the record
// with it, with no conflict.
TEST_F(VelmoraRecordRoads, AClosedNoteSavedElsewhereOpensFromTheHomeListAsItStands)
{
    ASSERT_NO_FATAL_FAILURE(startApp());
    const QStringList earlier = QDir(sessionsBase()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    test::FocusAnnouncements focus;
    ASSERT_TRUE(focus.registered());
    ASSERT_NO_FATAL_FAILURE(clickNamed(LongSessionHomeTexts::noteCardTitle(kEnglish), {}));
    ASSERT_TRUE(waitUntil([&] { return focus.last() && focus.last()->roleName() == QStringLiteral("text"); }));
    const QString note = QStringLiteral("Quarterly planning notes. The budget meeting moved to Friday.");
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), note }));
    ASSERT_TRUE(waitUntil([&] { return shownTextWith(note).contains(note); })) << showingTree().toStdString();
    ASSERT_NO_FATAL_FAILURE(back());
    QString session;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString& name : QDir(sessionsBase()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (!earlier.contains(name))
                    session = QDir(sessionsBase()).filePath(name);
            return !session.isEmpty() && QString::fromUtf8(bytesOf(recordOf(session))).contains(note);
        },
        30000))
        << app.output().right(3000).toStdString();
    const QString record = recordOf(session);
    (void)settledFiles();

    struct OutsideSave {
        const char* name;
        QString command;
        QString shown;
    };
    const QList<OutsideSave> saves {
        { "edited in place", QStringLiteral("sed -i s/Friday/Monday/ \"$1\""), QStringLiteral("moved to Monday.") },
        { "appended after the marker", QStringLiteral("echo 'A paragraph.' >> \"$1\""),
            QStringLiteral("A paragraph.") },
    };
    int round = 0;
    for (const OutsideSave& save : saves) {
        SCOPED_TRACE(save.name);
        ++round;
        QProcess program;
        program.start(QStringLiteral("sh"), { QStringLiteral("-c"), save.command, QStringLiteral("sh"), record });
        ASSERT_TRUE(program.waitForFinished(10000));
        ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        const QByteArray outside = bytesOf(record);
        // On the home page all the while; the card is pressed a moment later.
        ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("New note")));
        AtspiElementRef text;
        EXPECT_TRUE(waitUntil([&] { return (text = test::showingTextWith(pid(), save.shown)) != nullptr; }, 10000))
            << shownTextWith(QStringLiteral("Quarterly")).toStdString() << "\nthe record:\n"
            << bytesOf(record).toStdString() << app.output().right(3000).toStdString();
        EXPECT_FALSE(showsText(QStringLiteral("Friday"))) << shownTextWith(QStringLiteral("Quarterly")).toStdString();
        saveScreenshot(QStringLiteral("record-roads-closed-note-%1.png").arg(round));
        EXPECT_EQ(bytesOf(record), outside) << "the open writes nothing over the other program's save";
        ASSERT_TRUE(text);
        ASSERT_TRUE(test::clickOn(text, QPoint(20, 10)));
        ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
        const QString typed = QStringLiteral(" Typedround%1.").arg(round);
        ASSERT_TRUE(xdotool({ QStringLiteral("type"), typed }));
        ASSERT_TRUE(waitUntil([&] { return showsText(typed); }));
        ASSERT_NO_FATAL_FAILURE(back());
        (void)settledFiles();
        const QString saved = QString::fromUtf8(bytesOf(record));
        for (const QString& part : { QStringLiteral("moved to Monday."), save.shown, typed })
            EXPECT_TRUE(saved.contains(part)) << part.toStdString() << " is missing from\n" << saved.toStdString();
        EXPECT_FALSE(saved.contains(QStringLiteral("Friday"))) << saved.toStdString();
        EXPECT_TRUE(saved.endsWith(QStringLiteral(" -->\n"))) << saved.toStdString();
    }
    EXPECT_FALSE(app.output().contains(QStringLiteral("kept the record changed outside")))
        << app.output().right(4000).toStdString();
}

// A person types a word into the open record's transcript; another process
// saves the record's file 300 ms later, in place or by a rename, and the
// person goes on typing. The typed words stay on screen, where they were
// typed, and reach the session's transcript. Where the other program changed
// the transcript too, the window says within two seconds that the record was
// updated elsewhere and the file keeps the other program's version (the
// words are in the conflict recovery copy); where it changed the summary,
// the file gets both.
TEST_F(VelmoraRecordRoads, TextTypedThroughAnOutsideSaveStaysOnScreenAndInTheSession)
{
    struct Row {
        const char* name;
        QString title;
        bool byRename;
        // The other program changed the transcript, as the person did.
        bool sameSection;
    };
    const QList<Row> rows {
        { "the transcript saved in place", QStringLiteral("Release planning"), false, true },
        { "the transcript saved by a rename", QStringLiteral("Budget planning"), true, true },
        { "the summary saved by a rename", QStringLiteral("Launch planning"), true, false },
    };
    QStringList titles;
    for (const Row& row : rows)
        titles.append(row.title);
    std::map<QString, QString> sessions = startWithRecordsOf(titles);
    ASSERT_FALSE(HasFailure());
    const QString said = Error(RecordLibraryError::conflict()).message(kEnglish);
    const QString paragraph = QStringLiteral("A paragraph another program wrote.");
    const QString outsideSummary = QStringLiteral("A summary another program wrote.");
    const QString typed = QStringLiteral(" Typedword.");
    const QString later = QStringLiteral(" Laterword.");
    int shot = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++shot;
        const QString session = sessions[row.title];
        const QString record = recordOf(session);
        ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
        ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
        ASSERT_NO_FATAL_FAILURE(openCard(row.title));
        AtspiElementRef text;
        ASSERT_TRUE(waitUntil([&] {
            return (text = test::showingTextWith(pid(), QStringLiteral("We agreed"))) != nullptr;
        })) << showingTree().toStdString();
        ASSERT_TRUE(test::clickOn(text, QPoint(20, 10)));
        ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
        ASSERT_TRUE(xdotool({ QStringLiteral("type"), typed }));
        ASSERT_TRUE(waitUntil([&] { return showsText(typed); })) << showingTree().toStdString();

        QThread::msleep(300);
        QString saved = QString::fromUtf8(bytesOf(record));
        if (row.sameSection) {
            saved.insert(saved.indexOf(QStringLiteral("We agreed")), paragraph + QStringLiteral("\n\n"));
            saved.replace(QStringLiteral("end of the month"), QStringLiteral("first of next month"));
        } else {
            saved.replace(kSummary, outsideSummary);
        }
        const QByteArray outside = saved.toUtf8();
        ASSERT_NO_FATAL_FAILURE(saveByAnotherProcess(record, outside, row.byRename));
        QElapsedTimer sinceTheSave;
        sinceTheSave.start();
        // Said, or merged into the file.
        const bool met = waitUntil(
            [&] {
                return row.sameSection ? test::showingNamed(pid(), said) || showsText(said)
                                       : QString::fromUtf8(bytesOf(record)).contains(typed);
            },
            10000);
        const qint64 metAfterMs = sinceTheSave.elapsed();
        saveScreenshot(QStringLiteral("record-roads-typing-through-%1-met.png").arg(shot));
        ASSERT_TRUE(met) << showingTree().toStdString() << app.output().right(4000).toStdString();
        if (row.sameSection) {
            EXPECT_LT(metAfterMs, 2000) << "the notice came after " << metAfterMs << " ms";
        }
        std::printf("[ FIGURE ] %s: outside save -> %s %lld ms\n", row.name,
            row.sameSection ? "notice" : "merged file", static_cast<long long>(metAfterMs));

        // The person goes on typing where they were.
        ASSERT_TRUE(xdotool({ QStringLiteral("type"), later }));
        EXPECT_TRUE(waitUntil([&] { return showsText(typed + later); }))
            << shownTextWith(QStringLiteral("We agreed")).toStdString();
        EXPECT_TRUE(
            app.keepsStateThroughout(2000, [&](const test::AppState&) { return showsText(typed + later); }))
            << "the typed words were replaced: " << shownTextWith(QStringLiteral("We agreed")).toStdString();
        saveScreenshot(QStringLiteral("record-roads-typing-through-%1-typed-on.png").arg(shot));
        if (row.sameSection) {
            EXPECT_EQ(bytesOf(record), outside);
            // (The page shows the file's version beside the editor.)
            EXPECT_FALSE(shownTextWith(typed + later).contains(paragraph))
                << "the other program's text was put under the cursor";
        }
        ASSERT_NO_FATAL_FAILURE(back());
        (void)settledFiles();

        const QString transcript
            = QString::fromUtf8(bytesOf(LongSessionTranscriptStore::preferredRawURL(session)));
        EXPECT_TRUE(transcript.contains(typed + later)) << transcript.toStdString();
        const QString file = QString::fromUtf8(bytesOf(record));
        if (!row.sameSection) {
            for (const QString& part : { outsideSummary, typed + later, kInsight })
                EXPECT_TRUE(file.contains(part)) << part.toStdString() << " is missing from\n"
                                                 << file.toStdString();
            continue;
        }
        EXPECT_EQ(file.toStdString(), QString::fromUtf8(outside).toStdString())
            << "the other program's version is not written over";
        // The file's version that turned the words down keeps one copy, of
        // the words it met; those typed on against it are the session's.
        EXPECT_TRUE(aRecoveryCopyHolds(typed))
            << "no recovery copy under " << recoveryFolder().toStdString() << " holds the words";
    }
}

// Another program removes the open record's Markdown file; the person goes
// on typing. The record says the archive's message under its transcript
// while the person stays on it, also after the word is saved; the word
// reaches the session's transcript and the submission journal, the file is
// not made again, and once the person leaves the record (its publication
// refused) the message is said on the record's card on the home list.
TEST_F(VelmoraRecordRoads, ARecordFileRemovedWhileOpenIsSaidOnItsCard)
{
    const QString session = writeSession(QStringLiteral("Release planning"), kTranscript, 30, true);
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(waitUntil([&] { return !recordOf(session).isEmpty(); }, 30000))
        << app.output().right(3000).toStdString();
    const QString record = recordOf(session);
    (void)settledFiles();
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("Release planning")));
    AtspiElementRef text;
    ASSERT_TRUE(waitUntil([&] {
        return (text = test::showingTextWith(pid(), QStringLiteral("We agreed"))) != nullptr;
    })) << showingTree().toStdString();

    ASSERT_EQ(QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-f"), record }), 0);
    ASSERT_FALSE(QFileInfo::exists(record));
    const QString said
        = Error(LongSessionRecordArchive::ArchiveError::archivedDocumentMissing).message(kEnglish);
    EXPECT_TRUE(waitUntil([&] { return test::showingNamed(pid(), said) != nullptr; }, 20000))
        << "on the open record; showing:\n"
        << showingTree().toStdString() << app.output().right(4000).toStdString();
    saveScreenshot(QStringLiteral("record-roads-removed-open.png"));
    ASSERT_TRUE(test::clickOn(text, QPoint(20, 10)));
    ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
    const QString word = QStringLiteral("Removedword.");
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral(" ") + word }));
    ASSERT_TRUE(waitUntil([&] { return showsText(word); })) << showingTree().toStdString();

    saveScreenshot(QStringLiteral("record-roads-removed-typed.png"));
    const QString journal
        = QDir(AppFolders(AppFolderRoots::fromSystem()).applicationDataFolderPath())
              .filePath(QStringLiteral("Records Submit/Long/%1.json").arg(LongRecordSubmitter::key(session)));
    EXPECT_TRUE(waitUntil([&] { return bytesOf(journal).contains(word.toUtf8()); }, 20000))
        << journal.toStdString() << " never held the word";
    EXPECT_NE(test::showingNamed(pid(), said), nullptr) << "the open record no longer says it";

    ASSERT_NO_FATAL_FAILURE(back());
    EXPECT_TRUE(waitUntil([&] { return test::showingNamed(pid(), said) != nullptr; }, 30000))
        << "on the card; showing:\n"
        << showingTree().toStdString() << app.output().right(4000).toStdString();
    saveScreenshot(QStringLiteral("record-roads-removed-card.png"));
    (void)settledFiles();
    EXPECT_TRUE(
        QString::fromUtf8(bytesOf(LongSessionTranscriptStore::preferredRawURL(session))).contains(word))
        << bytesOf(LongSessionTranscriptStore::preferredRawURL(session)).toStdString();
    EXPECT_FALSE(QFileInfo::exists(record)) << "the removed record was made again";
    QDirIterator records(
        recordsRoot(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
    while (records.hasNext()) {
        const QString other = records.next();
        EXPECT_FALSE(bytesOf(other).contains(QFileInfo(session).fileName().toUtf8()))
            << other.toStdString() << " is the removed record made again";
    }
}

// Another program appends a paragraph to the open record's file, after its
// session marker, as `echo ... >> record.md` does. The window shows the
// paragraph at the transcript's end; leaving without an edit writes nothing;
// a word typed later reaches the file with the paragraph, and the marker
// closes the file again.
TEST_F(VelmoraRecordRoads, AParagraphAppendedAfterTheMarkerIsShownAndALaterWordReachesTheRecord)
{
    const QString session = writeSession(QStringLiteral("Release planning"), kTranscript, 30, true);
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(waitUntil([&] { return !recordOf(session).isEmpty(); }, 30000))
        << app.output().right(3000).toStdString();
    const QString record = recordOf(session);
    ASSERT_TRUE(waitUntil([&] { return QString::fromUtf8(bytesOf(record)).contains(kSummary); }))
        << bytesOf(record).toStdString();
    (void)settledFiles();
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
    ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("Release planning")));
    ASSERT_TRUE(waitUntil([&] { return showsText(QStringLiteral("We agreed")); }));

    const QString paragraph = QStringLiteral("A paragraph appended from outside.");
    {
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_GT(file.write((paragraph + u'\n').toUtf8()), 0);
    }
    const QByteArray appended = bytesOf(record);
    EXPECT_TRUE(waitUntil([&] { return showsText(paragraph); }, 20000))
        << shownTextWith(QStringLiteral("We agreed")).toStdString() << app.output().right(3000).toStdString();
    EXPECT_TRUE(shownTextWith(paragraph).contains(QStringLiteral("end of the month.\n\n") + paragraph))
        << shownTextWith(paragraph).toStdString();
    saveScreenshot(QStringLiteral("record-roads-appended-shown.png"));
    ASSERT_NO_FATAL_FAILURE(back());
    (void)settledFiles();
    EXPECT_EQ(bytesOf(record), appended);

    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("Release planning")));
    AtspiElementRef text;
    ASSERT_TRUE(waitUntil([&] { return (text = test::showingTextWith(pid(), paragraph)) != nullptr; }))
        << shownTextWith(QStringLiteral("We agreed")).toStdString();
    ASSERT_TRUE(test::clickOn(text, QPoint(20, 10)));
    ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral(" Laterword.") }));
    ASSERT_TRUE(waitUntil([&] { return showsText(QStringLiteral("Laterword.")); }));
    saveScreenshot(QStringLiteral("record-roads-appended-typed.png"));
    ASSERT_NO_FATAL_FAILURE(back());
    (void)settledFiles();
    const QString saved = QString::fromUtf8(bytesOf(record));
    for (const QString& part : { paragraph + QStringLiteral(" Laterword."), kSummary, kInsight })
        EXPECT_TRUE(saved.contains(part)) << part.toStdString() << " is missing from\n" << saved.toStdString();
    EXPECT_TRUE(saved.endsWith(QStringLiteral("<!-- velmora-session:") + QFileInfo(session).fileName()
        + QStringLiteral(" -->\n")))
        << saved.toStdString();
    EXPECT_EQ(saved.count(QStringLiteral("<!-- velmora-session:")), 1);
    EXPECT_FALSE(app.output().contains(QStringLiteral("archived document missing")))
        << app.output().right(3000).toStdString();
}

// A record written once, then opened and left after a restart: neither the
// record nor the session's files change, byte for byte, whatever line ends
// another program saved the record with.
TEST_F(VelmoraRecordRoads, ARecordOpenedAfterARestartWritesNothing)
{
    const QString session = writeSession(QStringLiteral("Release planning"), kTranscript, 30, true);
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(waitUntil([&] { return !recordOf(session).isEmpty(); }, 30000))
        << app.output().right(3000).toStdString();
    const QString record = recordOf(session);
    (void)settledFiles();
    stop();
    // Saved again by another program with CRLF line ends, nothing else.
    QByteArray crlf = bytesOf(record);
    crlf.replace("\n", "\r\n");
    {
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(crlf), crlf.size());
    }
    // The first start reads the outside save back once.
    ASSERT_NO_FATAL_FAILURE(startApp());
    (void)settledFiles();
    EXPECT_EQ(bytesOf(record), crlf);
    stop();
    const Tree before = settledFiles();

    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
    ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("Release planning")));
    EXPECT_TRUE(waitUntil([&] { return showsText(QStringLiteral("We agreed")); }));
    // The title bar's microphone tells a screen reader what it does.
    EXPECT_TRUE(waitUntil([&] {
        return test::showingNamed(pid(), QStringLiteral("Continue recording"), kButton) != nullptr;
    })) << showingTree().toStdString();
    saveScreenshot(QStringLiteral("record-roads-restart-opened.png"));
    ASSERT_NO_FATAL_FAILURE(back());
    QStringList changed;
    for (const QString& path : changedPaths(before, settledFiles())) {
        if (path.endsWith(QStringLiteral(".md")) || path.contains(session))
            changed << path;
    }
    EXPECT_EQ(changed, QStringList());
    EXPECT_EQ(bytesOf(record), crlf);
}

// A meeting whose analysis failed whole at the stop (its live card kept, no
// final notes), the application started again over a local model server:
// the record its start writes opens with the failure's "Extract again",
// never a "Generate overview" that has nothing to start from, and the press
// asks the model.
TEST_F(VelmoraRecordRoads, AMeetingWhoseAnalysisFailedAtTheStopOffersExtractAgainAfterARestart)
{
    test::FakeModelServer server;
    server.answerAlways(test::ModelAnswer::failure(500));
    {
        UserDefaults defaults(
            QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(QStringLiteral("structureLocalHTTPBaseURL"), server.localURL().toString()));
        ASSERT_TRUE(defaults.set(QStringLiteral("structureLocalHTTPModel"), QStringLiteral("qwen3:4b")));
    }
    const QString session = writeSession(QStringLiteral("Release planning"), kTranscript, 30, true);
    {
        static GateFileManager files([] { return AppLanguage::en; });
        static LongSessionNoRecordPresentation records;
        const LongSessionTranscriptStore::Environment environment { Clock::system(), files, records };
        const LongSessionTranscriptStore store(session, environment);
        Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
        ASSERT_TRUE(manifest && manifest->insights);
        LongSessionInsightState& insights = *manifest->insights;
        insights.phase = QStringLiteral("failed");
        insights.error = QStringLiteral("Ollama HTTP 500");
        insights.finalItems.reset();
        insights.finalNotesGenerated = false;
        insights.summary.reset();
        insights.overview
            = LongSessionOverviewState { LongSessionOverviewState::Status::failed, 0, 0, std::nullopt };
        ASSERT_TRUE(store.writeManifest(*manifest));
    }
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(waitUntil(
        [&] { return QString::fromUtf8(bytesOf(recordOf(session))).contains(kInsight); }, 30000))
        << app.output().right(3000).toStdString();

    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
    ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("Release planning")));
    // The insights stand beside the transcript in the standard layout.
    if (test::showingNamed(pid(), LongSessionFrameTexts::standardMode(kEnglish), kButton)) {
        ASSERT_NO_FATAL_FAILURE(clickNamed(LongSessionFrameTexts::standardMode(kEnglish)));
    }
    ASSERT_TRUE(waitUntil([&] {
        return test::showingNamed(pid(), QStringLiteral("Extract again"), kButton) != nullptr;
    })) << showingTree().toStdString();
    EXPECT_FALSE(test::showingNamed(pid(), QStringLiteral("Generate overview"), kButton));
    saveScreenshot(QStringLiteral("record-roads-failed-stop-reopened.png"));
    const std::size_t before = server.requests().size();
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("Extract again")));
    EXPECT_TRUE(waitUntil([&] { return server.requests().size() > before; }, 30000))
        << app.output().right(3000).toStdString();
}

// The cases of VelmoraRecordRoads here and in RecordNotesLiveTests.cpp, and
// the long notes of VelmoraLongNote there.
TEST(VelmoraRecordRoadsRun, EveryRoadLeavesTheRecordsWholeOnAPrivateX11Desktop)
{
    runOnAPrivateDesktop(QStringLiteral("VelmoraRecordRoads.*:VelmoraLongNote.*"), 14, 900000);
}

} // namespace
} // namespace velmora::test
