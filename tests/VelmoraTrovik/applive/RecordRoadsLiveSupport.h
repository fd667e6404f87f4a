#pragma once

// What the desktop cases of the roads that once damaged a record share: the
// built application started over finished sessions written for the case,
// the records and session folders compared byte for byte, another process's
// save of a record, and the run of a case group on a private desktop.

#include "VelmoraTrovik/applive/AccessibleLiveSupport.h"
#include "VelmoraTrovik/applive/MuseumLiveSupport.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "support/FinishedInsightState.h"
#include "support/ScopedTestHome.h"

#include <QDirIterator>
#include <QProcess>

#include <csignal>
#include <functional>
#include <map>
#include <optional>

#include <sys/stat.h>

namespace velmora::test {

// What a file holds and when it was last written.
struct FileState {
    QByteArray bytes;
    qint64 modifiedNs = 0;
    bool operator==(const FileState&) const = default;
};
using Tree = std::map<QString, FileState>;

inline Tree filesUnder(const QStringList& roots)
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
inline QStringList changedPaths(const Tree& before, const Tree& after)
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

inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder the records' conflict copies go to.
inline QString recoveryFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("VelmoraRecords/ConflictRecovery"));
}

// Whether a Markdown copy in the conflict recovery folder holds `words`.
inline bool aRecoveryCopyHolds(const QString& words)
{
    QDirIterator copies(recoveryFolder(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
    while (copies.hasNext()) {
        if (bytesOf(copies.next()).contains(words.toUtf8()))
            return true;
    }
    return false;
}

inline QString sessionsBase()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Velmora/LongSessions"));
}

inline const QString kTranscript = QStringLiteral("We agreed to ship the first version on Wednesday. "
                                           "The budget review moves to the end of the month.");
inline const QString kSummary = QStringLiteral("The release date and the budget review were settled.");
inline const QString kInsight = QStringLiteral("Ship on Wednesday");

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
            manifest->insights = finishedInsightState(item, raw.size(), kSummary, started.addSecs(120));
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

// Another process's save of `record` with `text`: `cat` into the file
// itself, or `mv` of a file written beside it.
inline void saveByAnotherProcess(const QString& record, const QByteArray& text, bool byRename)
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

// Runs the cases `filter` names inside a private desktop and expects
// `expected` of them to pass, within `timeoutMs`; skipped where trayer or
// xdotool is not installed, or where `cannot` (asked after them) gives why the
// run cannot be had here.
inline void runOnAPrivateDesktop(const QString& filter, int expected, int timeoutMs,
    const std::function<const char*()>& cannot = {})
{
    for (const char* tool : { "trayer", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    if (const char* why = cannot ? cannot() : nullptr)
        GTEST_SKIP() << why;
    PrivateX11Desktop::expectAllPassInside(filter, expected, timeoutMs);
}

} // namespace velmora::test
