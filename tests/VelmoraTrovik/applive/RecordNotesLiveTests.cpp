#include "VelmoraTrovik/applive/RecordRoadsLiveSupport.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "support/CloudDriveRootVariable.h"

// The built application used as a person uses it with notes and records
// of their own: a long note kept whole over a restart, the batch organising
// of a list that holds a person's note, Markdown files put into the records
// folder by hand with records sync off and on, and a new note's word typed
// before the application was killed.

namespace velmora::test {
namespace {

// A record another computer's Velmora wrote, placed by hand at `relative`
// under `root`: a title, a transcript and the session marker of `id`.
struct MarkedRecord {
    QString id;
    QString relative;
    QString title;
    QByteArray bytes;
};

QList<MarkedRecord> placeMarkedRecords(const QString& root)
{
    QList<MarkedRecord> placed;
    for (const auto& [relative, title] :
        { std::pair { QStringLiteral("Lisbon trip.md"), QStringLiteral("Lisbon trip") },
            std::pair { QStringLiteral("Work/Supplier call.md"), QStringLiteral("Supplier call") } }) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QByteArray bytes = (QStringLiteral("# ") + title + QStringLiteral("\n\n## Transcript\n\n")
            + title + QStringLiteral(", written on another computer.\n\n<!-- velmora-session:") + id
            + QStringLiteral(" -->\n"))
                                     .toUtf8();
        const QString path = QDir(root).filePath(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        placed.append({ id, relative, title, bytes });
    }
    return placed;
}

// A long note pasted into a new note, the application quit and started
// again, and the note opened from the home list: the window shows the whole
// note, and a word typed at its end reaches the record with every line of it.
class VelmoraLongNote : public VelmoraRecordRoads {
protected:
    // About `characters` characters in numbered lines of Chinese and English.
    static QStringList noteLines(qsizetype characters)
    {
        QStringList lines;
        qsizetype length = 0;
        for (int n = 1; length < characters; ++n) {
            const QString line = QStringLiteral("第%1行 Line %1 of the long note, 会议记录与计划。")
                                     .arg(n, 6, 10, QLatin1Char('0'));
            lines << line;
            length += line.size() + 1;
        }
        return lines;
    }

    // Whether the clipboard now offers `text`.
    static bool copyToClipboard(const QString& text)
    {
        QProcess copy;
        copy.start(QStringLiteral("xclip"),
            { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                QStringLiteral("UTF8_STRING") });
        if (!copy.waitForStarted(5000))
            return false;
        copy.write(text.toUtf8());
        copy.closeWriteChannel();
        return copy.waitForFinished(10000) && copy.exitCode() == 0;
    }

    // The lines of `lines` missing from `text`, or out of order in it.
    static QStringList missingLines(const QString& text, const QStringList& lines)
    {
        QStringList missing;
        qsizetype from = 0;
        for (const QString& line : lines) {
            const qsizetype at = text.indexOf(line, from);
            if (at < 0)
                missing << line;
            else
                from = at + line.size();
        }
        return missing;
    }

    void writeReopenAndType(qsizetype characters, bool quitWhileOpen, const QString& separator = QStringLiteral("\n"))
    {
        const QStringList lines = noteLines(characters);
        const QString note = lines.join(separator);
        ASSERT_NO_FATAL_FAILURE(startApp());
        const QStringList earlier = QDir(sessionsBase()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        test::FocusAnnouncements focus;
        ASSERT_TRUE(focus.registered());
        ASSERT_NO_FATAL_FAILURE(clickNamed(LongSessionHomeTexts::noteCardTitle(kEnglish), {}));
        ASSERT_TRUE(waitUntil([&] { return focus.last() && focus.last()->roleName() == QStringLiteral("text"); }));
        ASSERT_TRUE(copyToClipboard(note));
        ASSERT_TRUE(key(QStringLiteral("ctrl+v")));
        ASSERT_TRUE(waitUntil([&] { return shownTextWith(lines.first()).contains(lines.last()); }, 60000))
            << shownTextWith(lines.first()).size() << " characters shown";
        QString session;
        if (quitWhileOpen) {
            stop();
        } else {
            ASSERT_NO_FATAL_FAILURE(back());
            ASSERT_TRUE(waitUntil(
                [&] {
                    for (const QString& name : QDir(sessionsBase()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                        if (!earlier.contains(name))
                            session = QDir(sessionsBase()).filePath(name);
                    return !session.isEmpty()
                        && QString::fromUtf8(bytesOf(recordOf(session))).contains(lines.last());
                },
                60000))
                << app.output().right(3000).toStdString();
            (void)settledFiles();
            stop();
        }
        for (const QString& name : QDir(sessionsBase()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (!earlier.contains(name))
                session = QDir(sessionsBase()).filePath(name);
        ASSERT_FALSE(session.isEmpty());

        ASSERT_NO_FATAL_FAILURE(startApp());
        ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("New note")));
        const QString record = recordOf(session);
        AtspiElementRef text;
        const bool whole = waitUntil(
            [&] {
                text = test::showingTextWith(pid(), lines.first());
                return text && text->text().value_or(QString()).contains(lines.last());
            },
            60000);
        saveScreenshot(QStringLiteral("record-roads-long-note-%1.png").arg(characters));
        const QString shown = text ? text->text().value_or(QString()) : QString();
        EXPECT_TRUE(whole) << shown.size() << " characters shown of " << note.size() << "; they end with "
                           << shown.right(200).toStdString();
        EXPECT_EQ(missingLines(shown, lines).size(), 0);
        ASSERT_TRUE(text);
        ASSERT_TRUE(test::clickOn(text, QPoint(20, 10)));
        ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
        const QString typed = QStringLiteral(" Typedafterrestart.");
        ASSERT_TRUE(xdotool({ QStringLiteral("type"), typed }));
        ASSERT_TRUE(waitUntil([&] { return showsText(typed); }, 30000));
        ASSERT_NO_FATAL_FAILURE(back());
        ASSERT_TRUE(waitUntil([&] { return QString::fromUtf8(bytesOf(record)).contains(typed); }, 60000))
            << app.output().right(3000).toStdString();
        (void)settledFiles();
        const QString saved = QString::fromUtf8(bytesOf(record));
        const QStringList missing = missingLines(saved, lines);
        EXPECT_EQ(missing.size(), 0) << "the record misses " << missing.size() << " lines, from "
                                     << missing.value(0).toStdString();
        EXPECT_TRUE(saved.contains(lines.last() + typed)) << saved.right(300).toStdString();
        // Every character of the note and of the word, in order, whatever
        // line breaks the record writes between the lines.
        const QString written = visibleCharacters(saved);
        const QString expected = visibleCharacters(note + typed);
        EXPECT_TRUE(written.contains(expected))
            << "the record holds " << written.size() << " visible characters for the note's " << expected.size();
    }

    // The text without its white space.
    static QString visibleCharacters(const QString& text)
    {
        QString kept;
        kept.reserve(text.size());
        for (const QChar c : text)
            if (!c.isSpace())
                kept.append(c);
        return kept;
    }
};

TEST_F(VelmoraLongNote, ANoteOf130000CharactersIsWholeAfterARestartAndTakesAWord)
{
    writeReopenAndType(130000, false);
}

// Quit with the note still open, its text in paragraphs.
TEST_F(VelmoraLongNote, ANoteOf130000CharactersQuitWhileOpenIsWholeAfterARestart)
{
    writeReopenAndType(130000, true, QStringLiteral("\n\n"));
}

TEST_F(VelmoraLongNote, ANoteOfAMillionCharactersIsWholeAfterARestartAndTakesAWord)
{
    writeReopenAndType(1000000, false);
}

// The list's batch organising asks first; cancelled it changes nothing, and
// confirmed with the person's own note left out it never touches the note.
TEST_F(VelmoraRecordRoads, BatchOrganisingAsksFirstAndLeavesAPersonsNoteAsItIs)
{
    const QString guide = QStringLiteral("## Getting started\n\n1. Press record.\n2. Speak.\n\n"
                                         "![](guide.png)\n\n---\n\n### 2.\n\nWrite your own notes here.\n");
    const QString note = writeSession(QStringLiteral("My guide"), guide, 50, false, true);
    const QString session = writeSession(QStringLiteral("Team sync"), kTranscript, 20);
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(waitUntil([&] { return !recordOf(note).isEmpty() && !recordOf(session).isEmpty(); }, 30000))
        << app.output().right(3000).toStdString();
    const Tree before = settledFiles();
    const QString noteRecord = recordOf(note);

    const QString batch = QStringLiteral("Batch organize");
    ASSERT_NO_FATAL_FAILURE(clickNamed(batch));
    const AtspiElementRef question = shown(QStringLiteral("Regenerate the viewpoints of all 1 records?"));
    ASSERT_TRUE(question) << showingTree().toStdString();
    EXPECT_TRUE(shown(QStringLiteral("Also organize the 1 notes I wrote"), QStringLiteral("check box")));
    saveScreenshot(QStringLiteral("record-roads-batch-question.png"));
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("Cancel")));
    EXPECT_EQ(changedPaths(before, settledFiles()), QStringList());

    ASSERT_NO_FATAL_FAILURE(clickNamed(batch));
    ASSERT_TRUE(shown(QStringLiteral("Regenerate the viewpoints of all 1 records?")));
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("Organize")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return test::showingNamed(pid(), QStringLiteral("Batch organize finished"))
                || test::showingNamed(pid(), QStringLiteral("Batch organize stopped"))
                || showsText(QStringLiteral("Batch organize finished"));
        },
        60000))
        << showingTree().toStdString();
    saveScreenshot(QStringLiteral("record-roads-batch-done.png"));
    const Tree after = settledFiles();
    // The note's record and folder as they were, byte for byte.
    for (const auto& [path, state] : before) {
        if (path == noteRecord || path.startsWith(note + u'/')) {
            const auto found = after.find(path);
            EXPECT_TRUE(found != after.end() && found->second == state) << path.toStdString();
        }
    }
    EXPECT_EQ(bytesOf(noteRecord), before.at(noteRecord).bytes);
}

// Markdown files put into the records folder by hand are left as they are:
// not adopted, moved or rewritten, over a start, a look at their folders
// and a second start.
TEST_F(VelmoraRecordRoads, RecordsPlacedByHandAreLeftAsTheyAre)
{
    ASSERT_NO_FATAL_FAILURE(writeFolder(QStringLiteral("Work")));
    ASSERT_NO_FATAL_FAILURE(writeFolder(QStringLiteral("Personal")));
    const QList<std::pair<QString, QByteArray>> placed {
        { QStringLiteral("Work/Budget review Q4.md"), "# Budget review Q4\n\nThe budget holds.\n" },
        { QStringLiteral("Personal/Hiking trip plan.md"), "# Hiking trip plan\n\n- boots\n- tent\n" },
        { QStringLiteral("Search cache design.md"), "Search cache design\r\n\r\nKeep one layer.\r\n" },
    };
    for (const auto& [path, bytes] : placed) {
        QFile file(QDir(recordsRoot()).filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // Marked ones too: while the records stay local (records sync off), a
    // marked record no session owns is not adopted either.
    const QList<MarkedRecord> marked = placeMarkedRecords(recordsRoot());
    (void)writeSession(QStringLiteral("Team sync"), kTranscript, 20);
    const Tree placedFiles = filesUnder({ recordsRoot() });

    ASSERT_NO_FATAL_FAILURE(startApp());
    // The Work folder's page and back home.
    const QImage homeScreen = test::screenNow();
    ASSERT_TRUE(click(QPoint(window.x() + 33, window.y() + 106 + 82)));
    ASSERT_TRUE(test::screenChangedFrom(homeScreen)) << "the Work folder's page";
    saveScreenshot(QStringLiteral("record-roads-placed-folder.png"));
    EXPECT_FALSE(test::showingNamed(pid(), QStringLiteral("Budget review Q4")));
    stop();
    ASSERT_NO_FATAL_FAILURE(startApp());
    (void)settledFiles();
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
    ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
    ASSERT_TRUE(waitUntil([&] { return test::showingNamed(pid(), QStringLiteral("Team sync")) != nullptr; }))
        << showingTree().toStdString();
    for (const MarkedRecord& record : marked)
        EXPECT_FALSE(test::showingNamed(pid(), record.title))
            << record.title.toStdString() << " is listed with records sync off";
    stop();
    for (const MarkedRecord& record : marked) {
        EXPECT_FALSE(QFileInfo::exists(QDir(sessionsBase()).filePath(record.id)))
            << record.relative.toStdString() << " was adopted with records sync off";
        EXPECT_EQ(bytesOf(QDir(recordsRoot()).filePath(record.relative)), record.bytes)
            << record.relative.toStdString();
    }
    const Tree after = filesUnder({ recordsRoot() });
    for (const auto& [path, bytes] : placed) {
        const QString full = QDir(recordsRoot()).filePath(path);
        const auto found = after.find(full);
        ASSERT_TRUE(found != after.end()) << path.toStdString();
        EXPECT_TRUE(found->second == placedFiles.at(full)) << path.toStdString() << " changed";
    }
    // Nothing else was made of them.
    for (const auto& [path, state] : after) {
        for (const auto& [placedPath, bytes] : placed)
            EXPECT_FALSE(path != QDir(recordsRoot()).filePath(placedPath) && state.bytes.contains(bytes))
                << path.toStdString();
    }
}

// With records sync on (a cloud drive is there and the person never said
// no, so the first start switches it on), marked records that no session
// owns, put into the synced records folder by hand while the application
// was closed (as another computer's records arrive), each become a
// text-only session listed with the others after the next start; the files
// stay as they were.
TEST_F(VelmoraRecordRoads, MarkedRecordsPlacedByHandBecomeListedSessionsWithRecordsSyncOn)
{
    const QString drive = QDir::home().filePath(QStringLiteral("Drive"));
    test::CloudDriveRootVariable variable(drive);
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(app.waitForState(test::states::recordsSyncEnabled, 60000)) << app.story();
    stop();
    const UserDefaults defaults(
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
        Clock::system());
    const QString cloudRecords = defaults.string(RecordsSyncConfiguration::cloudRootKey).value_or(QString());
    ASSERT_TRUE(cloudRecords.startsWith(drive + u'/')) << cloudRecords.toStdString();
    ASSERT_TRUE(QDir().mkpath(cloudRecords + QStringLiteral("/Work")));
    {
        QFile folderMarker(cloudRecords + QStringLiteral("/Work/.velmora-record-folder"));
        ASSERT_TRUE(folderMarker.open(QIODevice::WriteOnly));
        folderMarker.write("velmora-configured-folder-v1\n");
    }
    const QList<MarkedRecord> marked = placeMarkedRecords(cloudRecords);

    ASSERT_NO_FATAL_FAILURE(startApp());
    for (const MarkedRecord& record : marked) {
        const QString session = QDir(sessionsBase()).filePath(record.id);
        EXPECT_TRUE(
            waitUntil([&] { return QFileInfo::exists(session + QStringLiteral("/manifest.json")); }, 60000))
            << record.relative.toStdString() << " became no session\n"
            << app.output().right(4000).toStdString();
        EXPECT_TRUE(bytesOf(session + QStringLiteral("/raw.txt")).contains("written on another computer"))
            << record.relative.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
    ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
    for (const MarkedRecord& record : marked)
        EXPECT_TRUE(waitUntil([&] { return test::showingNamed(pid(), record.title) != nullptr; }))
            << record.title.toStdString() << " is not listed; showing:\n"
            << showingTree().toStdString();
    saveScreenshot(QStringLiteral("record-roads-adopted-listed.png"));
    (void)settledFiles();
    stop();
    for (const MarkedRecord& record : marked)
        EXPECT_EQ(bytesOf(QDir(cloudRecords).filePath(record.relative)), record.bytes)
            << record.relative.toStdString();
}

// The application ended by SIGKILL while a new note's typed word was only in
// the submission's journal: the next start lists the note, opening it shows
// the word, and leaving it writes the word into the note's record.
class VelmoraNoteAfterAKill : public VelmoraRecordRoads { };

TEST_F(VelmoraNoteAfterAKill, ANewNotesWordTypedBeforeTheKillIsListedShownAndWrittenAfterTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(startApp());
    const QString word = QStringLiteral("Killedword");
    QString session;
    ASSERT_NO_FATAL_FAILURE(writeANewNote(word, session));

    // The journal holds the word as the editor's draft; the session's own
    // files do not.
    const QString journal = QDir(AppFolders(AppFolderRoots::fromSystem()).applicationDataFolderPath())
                                .filePath(QStringLiteral("Records Submit/Long/%1.json")
                                        .arg(LongRecordSubmitter::key(session)));
    ASSERT_TRUE(waitUntil([&] { return bytesOf(journal).contains(word.toUtf8()); }, 20000))
        << journal.toStdString() << " never held the word\n"
        << app.output().right(3000).toStdString();
    ASSERT_EQ(::kill(pid_t(pid()), SIGKILL), 0);
    ASSERT_TRUE(app.process().waitForFinished(15000));

    ASSERT_NO_FATAL_FAILURE(startApp());
    saveScreenshot(QStringLiteral("record-roads-killed-note-listed.png"));
    ASSERT_NO_FATAL_FAILURE(openCard(QStringLiteral("New note")));
    EXPECT_TRUE(waitUntil([&] { return showsText(word); }, 10000))
        << showingTree().toStdString() << app.output().right(3000).toStdString();
    saveScreenshot(QStringLiteral("record-roads-killed-note-opened.png"));
    ASSERT_NO_FATAL_FAILURE(back());
    EXPECT_TRUE(waitUntil([&] { return QString::fromUtf8(bytesOf(recordOf(session))).contains(word); }, 30000))
        << "the record: " << recordOf(session).toStdString() << "\n"
        << bytesOf(recordOf(session)).toStdString() << app.output().right(3000).toStdString();
    (void)settledFiles();
    EXPECT_TRUE(QString::fromUtf8(bytesOf(LongSessionTranscriptStore::preferredRawURL(session))).contains(word));
}

TEST(VelmoraNoteAfterAKillRun, ANewNotesJournaledWordOutlivesAKillOnAPrivateX11Desktop)
{
    runOnAPrivateDesktop(QStringLiteral("VelmoraNoteAfterAKill.*"), 1, 180000);
}

} // namespace
} // namespace velmora::test
