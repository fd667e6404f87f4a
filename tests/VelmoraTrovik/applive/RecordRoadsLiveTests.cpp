#include "VelmoraTrovik/applive/AccessibleLiveSupport.h"
#include "VelmoraTrovik/applive/MuseumLiveSupport.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "support/CloudDriveRootVariable.h"
#include "support/FakeModelServer.h"
#include "support/ScopedTestHome.h"
#include "support/ShareStandIn.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <cstdio>
#include <map>
#include <optional>

#include <sys/stat.h>

// The built application used as a person uses it, by every road that once
// damaged a record: a record opened from the idea museum after a note was
// written, a record another program edits while it is open or closed, in
// place or by a rename, a paragraph appended after the record's marker,
// words typed on through another program's save, a new note's word typed
// before the application was killed, a record opened after a restart, the batch organising of a list that
// holds a person's own note, and Markdown files put into the records folder
// by hand, with records sync off and on. After each road every record file
// and session folder is compared byte for byte with what it should hold.

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::RunningApplication;
using test::waitUntil;
using test::xdotool;

constexpr AppLanguage kEnglish = AppLanguage::en;
const QString kButton = QStringLiteral("push button");

// What a file holds and when it was last written.
struct FileState {
    QByteArray bytes;
    qint64 modifiedNs = 0;
    bool operator==(const FileState&) const = default;
};
using Tree = std::map<QString, FileState>;

Tree filesUnder(const QStringList& roots)
{
    Tree tree;
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            struct stat st { };
            if (!file.open(QIODevice::ReadOnly) || ::stat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            tree[path] = { file.readAll(), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
        }
    }
    return tree;
}

// "new", "changed" or "gone" and the path, for every difference.
QStringList changedPaths(const Tree& before, const Tree& after)
{
    QStringList changed;
    for (const auto& [path, state] : after) {
        const auto found = before.find(path);
        if (found == before.end())
            changed << QStringLiteral("new ") + path;
        else if (!(found->second == state))
            changed << QStringLiteral("changed ") + path;
    }
    for (const auto& [path, state] : before) {
        if (!after.contains(path))
            changed << QStringLiteral("gone ") + path;
    }
    return changed;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder the records' conflict copies go to.
QString recoveryFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("VelmoraRecords/ConflictRecovery"));
}

// Whether a Markdown copy in the conflict recovery folder holds `words`.
bool aRecoveryCopyHolds(const QString& words)
{
    QDirIterator copies(recoveryFolder(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
    while (copies.hasNext()) {
        if (bytesOf(copies.next()).contains(words.toUtf8()))
            return true;
    }
    return false;
}

QString sessionsBase()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Velmora/LongSessions"));
}

const QString kTranscript = QStringLiteral("We agreed to ship the first version on Wednesday. "
                                           "The budget review moves to the end of the month.");
const QString kSummary = QStringLiteral("The release date and the budget review were settled.");
const QString kInsight = QStringLiteral("Ship on Wednesday");

class VelmoraRecordRoads : public test::MuseumLiveHome {
protected:
    // Each case starts from a home of its own.
    test::ScopedTestHome home;
    RunningApplication app;

    void SetUp() override
    {
        MuseumLiveHome::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(PrivateX11Desktop::enableAccessibility()) << "the accessibility bus launcher answers";
        ASSERT_TRUE(AtspiAccessibility::isEnabled());
        AtspiAccessibility::setTimeout(std::chrono::seconds(3));
        UserDefaults defaults(
            QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")));
        ASSERT_TRUE(
            defaults.set(LongSessionCoachmarks::completedCoachmarkFlowsKey(), QStringLiteral("homeActions")));
        ASSERT_TRUE(test::markUsageGuideSeen(defaults));
    }

    void TearDown() override
    {
        stop();
        MuseumLiveHome::TearDown();
    }

    void stop()
    {
        if (app.process().state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(app.process().processId()), SIGTERM);
        if (!app.process().waitForFinished(15000))
            ADD_FAILURE() << "the application did not end on SIGTERM";
    }

    // Types `word` at the end of the open record's transcript, as a person
    // does: a click into it, Ctrl+End, the keys; until the page shows it.
    void typeAtTheEndOfTheTranscript(const QString& word)
    {
        AtspiElementRef text;
        ASSERT_TRUE(waitUntil([&] {
            return (text = test::showingTextWith(pid(), QStringLiteral("We agreed"))) != nullptr;
        })) << showingTree().toStdString();
        ASSERT_TRUE(test::clickOn(text, QPoint(20, 10)));
        ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
        ASSERT_TRUE(xdotool({ QStringLiteral("type"), word }));
        ASSERT_TRUE(waitUntil([&] { return showsText(word); })) << showingTree().toStdString();
    }

    // A new note from home's note card with `word` typed into it; `session`
    // gets the note's session folder.
    void writeANewNote(const QString& word, QString& session)
    {
        const QStringList earlier = QDir(sessionsBase()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        test::FocusAnnouncements focus;
        ASSERT_TRUE(focus.registered());
        ASSERT_NO_FATAL_FAILURE(clickNamed(LongSessionHomeTexts::noteCardTitle(kEnglish), {}));
        ASSERT_TRUE(waitUntil([&] { return focus.last() && focus.last()->roleName() == QStringLiteral("text"); }));
        ASSERT_TRUE(xdotool({ QStringLiteral("type"), word }));
        ASSERT_TRUE(waitUntil([&] { return showsText(word); })) << showingTree().toStdString();
        ASSERT_TRUE(waitUntil([&] {
            for (const QString& name : QDir(sessionsBase()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (!earlier.contains(name))
                    session = QDir(sessionsBase()).filePath(name);
            return !session.isEmpty();
        })) << app.output().right(3000).toStdString();
    }

    // Finished sessions of today with these titles, each with its summary,
    // the application started over them and their records written: each
    // session's folder by its title.
    std::map<QString, QString> startWithRecordsOf(const QStringList& titles)
    {
        std::map<QString, QString> sessions;
        int minutes = 30;
        for (const QString& title : titles)
            sessions[title] = writeSession(title, kTranscript, minutes++, true);
        startApp();
        if (::testing::Test::HasFatalFailure())
            return sessions;
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const auto& [title, session] : sessions)
                    if (!QString::fromUtf8(bytesOf(recordOf(session))).contains(kSummary))
                        return false;
                return true;
            },
            30000))
            << app.output().right(3000).toStdString();
        (void)settledFiles();
        return sessions;
    }

    // A finished session of today; with `insights`, a summary and one
    // insight as a finished analysis leaves them; `note`: a note a person
    // wrote. Its folder.
    static QString writeSession(const QString& title, const QString& raw, int minutesAgo,
        bool insights = false, bool note = false, const std::optional<QString>& folder = std::nullopt,
        const QString& point = kInsight)
    {
        static GateFileManager files([] { return AppLanguage::en; });
        static LongSessionNoRecordPresentation records;
        const LongSessionTranscriptStore::Environment environment { Clock::system(), files, records };
        const QString directory
            = QDir(sessionsBase()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        const LongSessionTranscriptStore store(directory, environment);
        const QDateTime started = Clock::system().wallNow().addSecs(-60 * minutesAgo);
        EXPECT_TRUE(store.create(started, std::nullopt, LongSessionAudioSource::microphone));
        EXPECT_TRUE(store.replaceTextFile(store.rawURL(), raw));
        EXPECT_TRUE(store.markTerminal(started.addSecs(120), 120, raw.size(), QStringLiteral("complete")));
        Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
        EXPECT_TRUE(manifest);
        if (!manifest)
            return directory;
        manifest->displayTitle = title;
        manifest->displayTitleSource = LongSessionDisplayTitleSource::user;
        if (note)
            manifest->isManualNote = true;
        if (folder)
            manifest->recordFolderName = *folder;
        if (insights) {
            LongSessionInsightItem item;
            item.seq = 1;
            item.point = point;
            item.detail = point + QStringLiteral(", as the record says.");
            // What it stands on, in the transcript's own words.
            if (raw.contains(point))
                item.sourceQuote = point;
            item.createdAt = started.addSecs(120);
            item.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
            LongSessionInsightState state;
            state.version = 6;
            state.enabled = true;
            state.phase = QStringLiteral("completed");
            state.finalNotesGenerated = true;
            state.digestedCharCount = raw.size();
            state.items = { item };
            state.finalItems = QList<LongSessionInsightItem> { item };
            state.summary = kSummary;
            state.promptPurpose = LongSessionPromptPurpose::meeting;
            state.promptPurposeSelectedByUser = true;
            state.updatedAt = started.addSecs(120);
            manifest->insights = state;
        }
        EXPECT_TRUE(store.writeManifest(*manifest));
        return directory;
    }

    // The Markdown record the archive keeps for the session, once written.
    static QString recordOf(const QString& session)
    {
        const auto state = LongSessionRecordArchive::loadState(session);
        return state && QFileInfo::exists(state->filePath) ? state->filePath : QString();
    }

    // Every record file and session folder, once two looks a second apart
    // find them the same: the window's own saves after a step have landed.
    static Tree settledFiles()
    {
        const std::function<Tree()> look = [] { return filesUnder({ recordsRoot(), sessionsBase() }); };
        if (std::optional<Tree> settled = test::waitUntilSteady(look, 1000, 20000))
            return *settled;
        ADD_FAILURE() << "the files never came to rest";
        return look();
    }

    // The workbench shows `page` ("home", "workspace"; any when null) with
    // its history read, and the screen is quiet, so that a click by position
    // lands.
    void waitForPage(const char* page)
    {
        ASSERT_TRUE(app.waitForState([page](const test::AppState& state) {
            return (!page || state.is("workbench.page", QString::fromLatin1(page)))
                && state.is("longSession.history.loading", false);
        })) << app.story();
        test::waitForQuietScreen();
    }

    void startApp()
    {
        ASSERT_TRUE(app.start({}));
        std::optional<QRect> frame;
        ASSERT_TRUE(waitUntil([&] { return (frame = test::visibleWorkbench(pid())).has_value(); }))
            << app.output().toStdString();
        window = test::shownWorkbench(*frame);
        ASSERT_NO_FATAL_FAILURE(waitForPage("home"));
    }

    qint64 pid() { return app.process().processId(); }

    QString showingTree()
    {
        QString tree;
        test::describeShowing(test::application(pid()), tree);
        return tree;
    }

    AtspiElementRef shown(const QString& name, const QString& role = {})
    {
        return shownIn(pid(), name, role, nullptr, QStringLiteral("record-roads-missing.png"));
    }

    void clickNamed(const QString& name, const QString& role = kButton)
    {
        const AtspiElementRef found = shown(name, role);
        ASSERT_TRUE(found) << name.toStdString();
        ASSERT_TRUE(test::clickOn(found)) << name.toStdString();
    }

    // A record's card in a list, by its title.
    void openCard(const QString& title)
    {
        const qsizetype opened = openedCount();
        AtspiElementRef card;
        ASSERT_TRUE(waitUntil([&] {
            card = test::findShowing(test::application(pid()), [&](const AtspiElement& element) {
                const QString role = element.roleName().value_or(QString());
                return element.name() == title && role != QStringLiteral("label")
                    && role != QStringLiteral("text");
            });
            return card != nullptr;
        })) << title.toStdString()
            << " has no card; showing:\n"
            << showingTree().toStdString();
        ASSERT_TRUE(test::clickOn(card, QPoint(24, 12)));
        ASSERT_TRUE(waitUntil([&] { return openedCount() > opened; }))
            << app.output().right(3000).toStdString();
        ASSERT_NO_FATAL_FAILURE(waitForPage("workspace"));
    }

    qsizetype openedCount()
    {
        return app.output().count(QStringLiteral("LongSession: opened history record"));
    }

    void back()
    {
        ASSERT_NO_FATAL_FAILURE(clickNamed(LongSessionFrameTexts::backToHome(kEnglish)));
        ASSERT_TRUE(waitUntil([&] {
            return !test::showingNamed(pid(), LongSessionFrameTexts::backToHome(kEnglish));
        })) << "the back button leaves the record; showing:\n"
            << showingTree().toStdString() << app.output().right(4000).toStdString();
        ASSERT_NO_FATAL_FAILURE(waitForPage("home"));
    }

    // The text of the showing text field that holds `words`; empty when none.
    QString shownTextWith(const QString& words)
    {
        const AtspiElementRef element = test::showingTextWith(pid(), words);
        return element ? element->text().value_or(QString()) : QString();
    }

    // Whether a showing text of the window holds `words`.
    bool showsText(const QString& words) { return test::showingTextWith(pid(), words) != nullptr; }

    QRect window;
};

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

// Another process's save of `record` with `text`: `cat` into the file
// itself, or `mv` of a file written beside it.
void saveByAnotherProcess(const QString& record, const QByteArray& text, bool byRename)
{
    const QString beside = record + QStringLiteral(".saving");
    QFile out(beside);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(text), text.size());
    out.close();
    QProcess program;
    if (byRename)
        program.start(QStringLiteral("mv"), { beside, record });
    else
        program.start(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral("cat \"$1\" > \"$2\" && rm \"$1\""), QStringLiteral("sh"),
                beside, record });
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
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

// The person types into a record and another program saves its transcript
// 300 ms later; the window says so. Back at home the card says it. Opened
// again, or after the application is started anew, the record shows the
// person's words with the message and opening writes nothing; left again,
// the file still keeps the other program's version and the message stays.
// Once the other program takes its change back, the words are written and
// the message goes.
class VelmoraRefusedSaveReopen : public VelmoraRecordRoads { };

TEST_F(VelmoraRefusedSaveReopen, TheTypedWordsAndTheMessageComeBackAfterLeavingAndARestart)
{
    const QStringList titles { QStringLiteral("Release planning"), QStringLiteral("Budget planning") };
    std::map<QString, QString> sessions = startWithRecordsOf(titles);
    ASSERT_FALSE(HasFailure());
    const QString said = Error(RecordLibraryError::conflict()).message(kEnglish);
    const QString paragraph = QStringLiteral("A paragraph another program wrote.");
    const QString typed = QStringLiteral(" Typedword.");
    const auto saysIt = [&] { return test::showingNamed(pid(), said) || showsText(said); };
    std::map<QString, QByteArray> outside;

    int shot = 0;
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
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
class VelmoraRefusalWayOut : public VelmoraRecordRoads { };

TEST_F(VelmoraRefusalWayOut, TheRefusedRecordsPageShowsBothVersionsAndEachWayOutKeepsTheWords)
{
    const QStringList titles { QStringLiteral("Release planning"), QStringLiteral("Budget planning") };
    std::map<QString, QString> sessions = startWithRecordsOf(titles);
    ASSERT_FALSE(HasFailure());
    const QString said = Error(RecordLibraryError::conflict()).message(kEnglish);
    const QString paragraph = QStringLiteral("A paragraph another program wrote.");
    const QString typed = QStringLiteral(" Typedword.");
    const auto saysIt = [&] { return test::showingNamed(pid(), said) || showsText(said); };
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
        ASSERT_NO_FATAL_FAILURE(clickNamed(QStringLiteral("All history")));
        ASSERT_NO_FATAL_FAILURE(waitForPage(nullptr));
        ASSERT_NO_FATAL_FAILURE(openCard(title));
        ASSERT_NO_FATAL_FAILURE(typeAtTheEndOfTheTranscript(typed));
        QThread::msleep(300);
        QString saved = QString::fromUtf8(bytesOf(record));
        saved.insert(saved.indexOf(QStringLiteral("We agreed")), paragraph + QStringLiteral("\n\n"));
        const QByteArray outside = saved.toUtf8();
        ASSERT_NO_FATAL_FAILURE(saveByAnotherProcess(record, outside, false));
        ASSERT_TRUE(waitUntil(saysIt, 10000))
            << showingTree().toStdString() << app.output().right(4000).toStdString();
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

// Another program appends a paragraph to the open record's file, after its
// session marker, as `echo ... >> record.md` does. The window shows the
// paragraph at the transcript's end; leaving without an edit writes nothing;
// a word typed later reaches the file with the paragraph, and the marker
// closes the file again.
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
        const LongSessionTranscriptStore store(session, { Clock::system(), files, records });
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
}

// Runs the cases `filter` names inside a private desktop and expects
// `expected` of them to pass, within `timeoutMs`; skipped where trayer or
// xdotool is not installed, or where `cannot` (asked after them) gives why the
// run cannot be had here.
void runOnAPrivateDesktop(const QString& filter, int expected, int timeoutMs,
    const std::function<const char*()>& cannot = {})
{
    for (const char* tool : { "trayer", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    if (const char* why = cannot ? cannot() : nullptr)
        GTEST_SKIP() << why;
    PrivateX11Desktop::expectAllPassInside(filter, expected, timeoutMs);
}

TEST(VelmoraNoteAfterAKillRun, ANewNotesJournaledWordOutlivesAKillOnAPrivateX11Desktop)
{
    runOnAPrivateDesktop(QStringLiteral("VelmoraNoteAfterAKill.*"), 1, 180000);
}

TEST(VelmoraRecordRoadsRun, EveryRoadLeavesTheRecordsWholeOnAPrivateX11Desktop)
{
    runOnAPrivateDesktop(QStringLiteral("VelmoraRecordRoads.*:VelmoraLongNote.*"), 14, 900000);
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
} // namespace velmora
