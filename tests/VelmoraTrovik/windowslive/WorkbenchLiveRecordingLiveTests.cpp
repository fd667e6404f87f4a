// The whole application's workbench window on a private desktop, recording
// from a virtual microphone that espeak-ng speaks into, recognised through
// the whisper-server stand-in, used with xdotool as a person would: pause,
// resume and stop in the recorder, Ctrl+F, a rename in the title bar,
// Ctrl+C, then a continuation and a second stop.

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/designkit/VLDocumentTitleField.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/panel/RecordingHeaderContent.h"
#include "VelmoraTrovik/panel/RecordingHeaderMicrophoneButton.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "support/FakeExecutable.h"
#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"
#include "support/ScopedTestHome.h"
#include "support/TrovikAppTestAccess.h"
#include "support/WaitUntil.h"
#include "support/audio/HeadlessPulseAudio.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The sound server of this process, started by the test that needs it.
class SoundServer final : public HeadlessPulseAudio {
public:
    // The inherited SetUp is not public, so this opens it to the fixture that holds the server as
    // a member. GoogleTest does not run this object as a test, so nothing calls its TearDown by
    // itself.
    void start() { SetUp(); }
    QString folder() const { return workDir; }
    // GoogleTest's test class leaves TestBody pure virtual; the empty body is what lets this class
    // be created as an ordinary member.
    void TestBody() override { }
};

// Runs a program to its end and blocks up to 30 seconds. False covers a failed start, a timeout, a
// crash and a non-zero exit code.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool xdotool(const QStringList& arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

// Move and click go out in one xdotool call, so no other call of this test can move the pointer
// between them.
bool clickAt(QWidget* widget, QPoint local)
{
    const QPoint point = widget->mapToGlobal(local);
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

bool click(QWidget* widget)
{
    return clickAt(widget, widget->rect().center());
}

// The keys go to whatever has the keyboard focus, so callers first wait for the focus they need.
// At 20 ms a key, a sentence of 29 characters takes about 0.6 seconds, well inside the limit of
// run.
bool type(const QString& text)
{
    return xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text });
}

// Takes a key name or a combination such as ctrl+f and, like type, depends on the current focus.
bool key(const QString& keys)
{
    return xdotool({ QStringLiteral("key"), keys });
}

// The desktop's clipboard as xclip reads it; this process owns the
// selection, so it keeps answering while xclip asks.
QByteArray readClipboard()
{
    QProcess process;
    process.start(QStringLiteral("xclip"),
        { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard") });
    // Events are processed inside the poll because Qt answers selection requests from its event
    // loop. A blocking wait as in run would leave xclip waiting for a thread that is itself
    // waiting for xclip. A timeout gives an empty array, which the caller's own poll treats as not
    // there yet.
    if (!waitUntil([&] {
            QCoreApplication::processEvents();
            return process.state() == QProcess::NotRunning;
        }))
        return {};
    return process.readAllStandardOutput();
}

// Grabs the window's own widgets, not the screen. A failed save is recorded as a failure, but the
// assertion returns only from this helper and the calling test goes on.
void snapshot(QWidget* window, const char* name)
{
    window->repaint();
    QCoreApplication::processEvents();
    ASSERT_TRUE(
        window->grab().save(galleryFolder(QStringLiteral("workbench")) + u'/' + QString::fromUtf8(name)));
}

// What the recognition stand-in answers, one line per spoken segment, in order.
const QStringList kAnswers {
    QStringLiteral("The budget meeting starts now."),
    QStringLiteral("After the pause we move the launch to Friday."),
    QStringLiteral("A continued part about the venue."),
    QStringLiteral("One more line about the guests."),
    QStringLiteral("Another line about the music."),
    QStringLiteral("A line about the food."),
    QStringLiteral("A line about the tickets."),
    QStringLiteral("The last line."),
};

class WorkbenchLiveRecordingLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that WorkbenchLiveRecordingLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The sound server lives in a runtime folder of its own, ended with
        // the test.
        ASSERT_TRUE(serverRuntime.isValid());
        // Has to be set before the server starts, since PulseAudio puts its socket and pid file
        // below this folder; TearDown looks for the pid file there.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(serverRuntime.path()));
        server.start();
        // A skip or a fatal failure inside start() returns only from that call, so SetUp has to
        // ask for it and stop here itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        // whisper.cpp installed in the home: a whisper-cli that fails and
        // the whisper-server stand-in beside it, whose answers the model
        // file holds.
        const QString bin = home.home() + QStringLiteral("/.local/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        // This whisper-cli always exits with 1 and prints no text, so the recognised text cannot
        // come from it.
        ASSERT_FALSE(FakeExecutable::write(bin, QStringLiteral("whisper-cli"), QStringLiteral("exit 1\n")).isEmpty());
        const QString serverProgram = bin + QStringLiteral("/whisper-server");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server"), serverProgram));
        // The owner's execute bit lets the application start the copy.
        QFile(serverProgram).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Segments without speech get nothing, as from whisper.cpp, and
        // keep the answers for the spoken ones.
        modelBytes += "silence_unanswered=1\n";
        // Each answer becomes one line, such as answer=200 {"text":"The last
        // line.","segments":[]}. The text goes into the JSON without escaping, so an answer must
        // not contain a double quote or a backslash.
        for (const QString& answer : kAnswers)
            modelBytes += R"(answer=200 {"text":")" + answer.toUtf8() + R"(","segments":[]})" + "\n";
        const QString models = WhisperModelManager::defaultModelsDirectory();
        ASSERT_TRUE(QDir().mkpath(models));
        QFile model(models + u'/' + fileName(WhisperModelTier::small));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        // These have to be the finished bytes: options() derives the model's identity from the
        // same array, and a later addition would make file and identity differ.
        model.write(modelBytes);
        model.close();
        // The defaults are written before the application exists, so it finds English, the whisper
        // engine and the small tier when it starts. The tier has to be the one whose file was
        // written above.
        UserDefaults& defaults = UserDefaults::standard();
        ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")).has_value());
        ASSERT_TRUE(defaults.set(QStringLiteral("longSessionDeliveryEngine"), QStringLiteral("whisper")).has_value());
        ASSERT_TRUE(defaults.set(QStringLiteral("longSessionWhisperModelTier"), QStringLiteral("small")).has_value());
        // The records go below the test home, so recordHolding searches only what this test has
        // produced.
        ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::localRootKey, recordsRoot()).has_value());
        ASSERT_TRUE(QDir().mkpath(recordsRoot()));
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped or broken SetUp, when there may be no daemon to end.
        if (HeadlessPulseAudioDaemon::started()) {
            runTool(QStringLiteral("pulseaudio"), { QStringLiteral("--kill") });
            HeadlessPulseAudioDaemon::started() = false;
            // The pid file disappears when the daemon has ended. Waiting for that, up to 5
            // seconds, lets the daemon finish with its runtime folder before the folder is removed
            // along with the fixture.
            waitUntil([&] { return !QFile::exists(serverRuntime.filePath(QStringLiteral("pulse/pid"))); }, 5000);
        }
    }

    // Reads modelBytes, so it can be called only after SetUp has filled it.
    TrovikApp::Options options()
    {
        TrovikApp::Options options = standInAppOptions();
        options.whisperModelIdentities = standInWhisperModelIdentities(WhisperModelTier::small, modelBytes);
        return options;
    }

    QString recordsRoot() const { return home.root() + QStringLiteral("/Records"); }

    // The Markdown record that holds `text`; empty when none does.
    QString recordHolding(const QString& text) const
    {
        // Each call reads the folder tree afresh, so it can be polled while the application is
        // still saving. The first match is returned and the order of files is not fixed, so the
        // text should occur in one record only.
        QDirIterator it(recordsRoot(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text))
                return file.fileName();
        }
        return {};
    }

    // Starts espeak-ng's reading of `text` into the virtual microphone; the
    // microphone's start checks that sound flows, so someone speaks while
    // it comes up.
    void startSpeaking(QProcess& voice, const QString& text)
    {
        // The counter goes up before use, giving speech-1.wav, speech-2.wav and so on, so no
        // reading overwrites an earlier one.
        const QString path = QDir(server.folder()).filePath(QStringLiteral("speech-%1.wav").arg(++m_spoken));
        // The tool has to finish first, so that paplay gets a complete file.
        ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"), { QStringLiteral("-w"), path, text }));
        // Returns once playback has started, not when it ends; finishedSpeaking waits for the end.
        // The caller owns the process and has to keep it alive until then.
        voice.start(QStringLiteral("paplay"), { QStringLiteral("--device=feed"), path });
        ASSERT_TRUE(voice.waitForStarted(5000));
    }
    // Besides marking the end of the sound, this makes the process free for the next
    // startSpeaking, as a QProcess cannot be started while it is still running.
    static bool finishedSpeaking(QProcess& voice)
    {
        return waitUntil([&] { return voice.state() == QProcess::NotRunning; }, 30000);
    }
    int m_spoken = 0;

    ScopedTestHome home;
    // Unix socket paths may hold only about a hundred bytes, which a short folder directly under
    // /tmp stays well within.
    QTemporaryDir serverRuntime { QStringLiteral("/tmp/velmora-sound-server-XXXXXX") };
    SoundServer server;
    QByteArray modelBytes;
};

TEST_F(WorkbenchLiveRecordingLive, PauseResumeStopFindRenameCopyAndContinue)
{
    TrovikApp app(options());
    LongSessionSessionModel& screen = TrovikAppTestAccess::longSessionModel(app);
    app.windowRouter().showLongSessionWindow();
    QWidget* window = app.windowRouter().longSessionWindow();
    ASSERT_NE(window, nullptr);
    auto* workbench = window->findChild<LongSessionWorkbenchView*>();
    ASSERT_NE(workbench, nullptr);
    window->move(0, 0);
    window->resize(1200, 820);
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId()) }));

    // A live session started through the coordinator while someone speaks.
    app.workbenchNavigation().setPage(WorkbenchPage::workspace);
    QProcess voice;
    // The words only have to be sound: the text that comes back is the next line of kAnswers. That
    // is why the added "one two three" never shows up in a check.
    startSpeaking(voice, QStringLiteral("The budget meeting starts now, one two three"));
    auto starting = app.longSessionCoordinator().startLive(std::nullopt, std::nullopt, LongSessionAudioSource::microphone);
    // The task is polled with a limit first, because waitFor on its own would wait without end if
    // the start never finished. Once it is ready, waitFor returns immediately.
    ASSERT_TRUE(waitUntil([&] { return starting.isReady(); }, 30000));
    QCoro::waitFor(std::move(starting));
    ASSERT_EQ(screen.phase(), LongSessionPhase::recording) << screen.errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(finishedSpeaking(voice));
    LongSessionTitlebarRecorder* recorder = workbench->recordPage()->titlebarRecorder();
    ASSERT_NE(recorder, nullptr);
    // Two seconds on the clock show that it runs, which gives the standstill after the pause its
    // meaning.
    ASSERT_TRUE(waitUntil([&] { return recorder->pauseResumeButton()->isVisible() && screen.elapsedSeconds() >= 2; }));
    snapshot(window, "desktop-live-recording.png");

    // Pause: the last stretch is recognised and the clock stands still.
    ASSERT_TRUE(click(recorder->pauseResumeButton()));
    ASSERT_TRUE(waitUntil([&] { return screen.phase() == LongSessionPhase::paused; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return screen.rawText().contains(kAnswers[0]); }, 30000));
    // Taken only after the last text has arrived. The comparison after 1.5 seconds is exact, so
    // even a small advance of the clock fails it.
    const double pausedAt = screen.elapsedSeconds();
    QTest::qWait(1500);
    EXPECT_EQ(screen.elapsedSeconds(), pausedAt);
    snapshot(window, "desktop-live-paused.png");

    // Resume, speak again, stop with the recorder's microphone.
    startSpeaking(voice, QStringLiteral("After the pause we move the launch to Friday, one two three"));
    // The same button that paused now resumes; the reading is already playing by this time.
    ASSERT_TRUE(click(recorder->pauseResumeButton()));
    ASSERT_TRUE(waitUntil([&] { return screen.phase() == LongSessionPhase::recording; }, 20000))
        << screen.errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(finishedSpeaking(voice));
    ASSERT_TRUE(click(recorder->header()->microphoneButton()));
    ASSERT_TRUE(waitUntil([&] { return screen.phase() == LongSessionPhase::completed; }, 30000))
        << int(screen.phase());
    // The phase can reach completed before the last segment's answer is in the text, so the text
    // gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return screen.rawText().contains(kAnswers[1]); }, 30000))
        << screen.rawText().toStdString();
    LongSessionTranscriptPanel* panel = workbench->recordPage()->transcriptPanel();
    // The panel may have no editor yet, hence the null check before asking whether it is visible.
    ASSERT_TRUE(waitUntil([&] { return panel->editor() && panel->editor()->isVisible(); }, 20000));
    snapshot(window, "desktop-live-stopped.png");

    // Ctrl+F finds a spoken word.
    QWidget* text = panel->editor()->textEdit().viewport();
    // The click near the top of the text gives the editor the focus, and the wait below confirms
    // it before Ctrl+F is sent.
    ASSERT_TRUE(clickAt(text, QPoint(text->width() / 2, 20)));
    ASSERT_TRUE(waitUntil([&] { return workbench->state().fields().rawEditorFocused; }));
    ASSERT_TRUE(key(QStringLiteral("ctrl+f")));
    // Waiting for the query field's focus matters: without it the letters typed next could land in
    // the transcript.
    ASSERT_TRUE(waitUntil([&] {
        return workbench->recordPage()->findBar()->isVisible()
            && workbench->recordPage()->findBar()->queryField()->hasFocus();
    }));
    ASSERT_TRUE(type(QStringLiteral("launch")));
    // Exactly one match is expected, as "launch" occurs in the second answer and not in the first.
    ASSERT_TRUE(waitUntil([&] { return workbench->recordPage()->findBar()->matchRanges().size() == 1; }))
        << workbench->state().fields().rawFindQuery.toStdString() << " in "
        << workbench->state().fields().rawEditDraft.toStdString() << " matches "
        << workbench->recordPage()->findBar()->matchRanges().size();
    snapshot(window, "desktop-live-find.png");
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return !workbench->state().fields().rawFindOpen; }));

    // Rename in the title bar with Return.
    LongSessionDocumentTitlebar& bar = *workbench->documentTitlebar();
    ASSERT_TRUE(waitUntil([&] { return bar.titleButton()->isVisible(); }));
    ASSERT_TRUE(click(bar.titleButton()));
    ASSERT_TRUE(waitUntil([&] { return workbench->state().fields().editingSessionTitle; }));
    VelmoraIsolatedTextField* field = workbench->recordPage()->titlebarTitleField()->field();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    // Selects the old title, so the typing replaces it instead of adding to it.
    ASSERT_TRUE(key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(type(QStringLiteral("Launch review")));
    // The keys arrive one by one; Return is sent only when the field holds the whole title, so no
    // half-typed title is committed.
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("Launch review"); }));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return !workbench->state().fields().editingSessionTitle; }));
    EXPECT_EQ(screen.sessionTitle(), QStringLiteral("Launch review"));
    snapshot(window, "desktop-live-renamed.png");

    // Select the transcript, Ctrl+C: the desktop's clipboard holds it.
    ASSERT_TRUE(clickAt(text, QPoint(text->width() / 2, 20)));
    // The rename had moved the focus to the title field, so the shortcuts below have to wait until
    // the editor has it back.
    ASSERT_TRUE(waitUntil([&] { return workbench->state().fields().rawEditorFocused; }));
    ASSERT_TRUE(key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(key(QStringLiteral("ctrl+c")));
    QByteArray clipboard;
    // The copy takes effect some time after the key is sent, so each round asks xclip anew. The
    // variable lives outside the lambda so that a failure can print the last content read.
    ASSERT_TRUE(waitUntil([&] {
        clipboard = readClipboard();
        return clipboard.contains(kAnswers[1].toUtf8());
    })) << clipboard.toStdString();

    // A sentence typed at the end of the transcript, then the window
    // closed with the keyboard: the record's Markdown holds it.
    ASSERT_TRUE(clickAt(text, QPoint(text->width() / 2, 20)));
    ASSERT_TRUE(waitUntil([&] { return workbench->state().fields().rawEditorFocused; }));
    // The click put the cursor near the top; this moves it to the end, so the sentence follows the
    // recorded text.
    ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
    const QString typed = QStringLiteral("Typed after the stop.");
    ASSERT_TRUE(type(QStringLiteral(" ") + typed));
    // The draft has to hold the full sentence before the window is closed, or the last keys might
    // still be on their way.
    ASSERT_TRUE(waitUntil([&] { return workbench->state().fields().rawEditDraft.contains(typed); }));
    // With --window the key goes straight to this window instead of to the one that has the focus.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("--window"), QString::number(window->winId()),
        QStringLiteral("alt+F4") }));
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    // Hiding the window does not prove that the file is written, so the disk is polled for up to
    // 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return !recordHolding(typed).isEmpty(); }, 30000));

    // Opened again, the window shows the record with the sentence.
    app.windowRouter().showLongSessionWindow();
    // Window, workbench and panel are fetched again because the router may return another window
    // than the one closed. The viewport pointer from before is not used again until it too is
    // fetched anew below.
    window = app.windowRouter().longSessionWindow();
    ASSERT_NE(window, nullptr);
    workbench = window->findChild<LongSessionWorkbenchView*>();
    ASSERT_NE(workbench, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    panel = workbench->recordPage()->transcriptPanel();
    ASSERT_TRUE(waitUntil([&] {
        return panel->editor() && panel->editor()->isVisible()
            && workbench->state().fields().rawEditDraft.contains(typed);
    }, 20000)) << workbench->state().fields().rawEditDraft.toStdString();
    snapshot(window, "desktop-live-reopened.png");
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId()) }));

    // Continue from the title bar's microphone, speak, stop again.
    const QString firstPart = screen.rawText();
    recorder = workbench->recordPage()->titlebarRecorder();
    // Two microphone buttons take part: this one in the title bar's actions starts the
    // continuation, the one in the recorder's header stops it.
    QToolButton* microphone = workbench->documentTitlebar()->actions()->microphoneButton();
    ASSERT_NE(microphone, nullptr);
    // A click on a disabled button would do nothing, so the button has to be enabled as well as
    // visible.
    ASSERT_TRUE(waitUntil([&] { return microphone->isVisible() && microphone->isEnabled(); }));
    // Reuses the process of the earlier readings, which has ended by now.
    startSpeaking(voice, QStringLiteral("A continued part about the venue, one two three"));
    ASSERT_TRUE(click(microphone));
    ASSERT_TRUE(waitUntil([&] { return screen.phase() == LongSessionPhase::recording; }, 30000))
        << screen.errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(finishedSpeaking(voice));
    // The recorder's button is clicked only once it is visible, since the pointer hits whatever is
    // on the screen at that point.
    ASSERT_TRUE(waitUntil([&] { return recorder->header()->microphoneButton()->isVisible(); }));
    ASSERT_TRUE(click(recorder->header()->microphoneButton()));
    ASSERT_TRUE(waitUntil([&] { return screen.phase() == LongSessionPhase::completed; }, 30000));
    // The stand-in starts again for the continuation and answers from its
    // first line: the record now holds that line twice, after the sentence.
    ASSERT_TRUE(waitUntil([&] { return screen.rawText().count(kAnswers[0]) == 2; }, 30000))
        << "first: " << firstPart.toStdString() << "\nnow: " << screen.rawText().toStdString();
    // The editor's draft is waited for apart from the model's text, so that the typing below
    // starts from a draft that already holds the continuation.
    ASSERT_TRUE(waitUntil([&] { return workbench->state().fields().rawEditDraft.count(kAnswers[0]) == 2; }, 20000))
        << workbench->state().fields().rawEditDraft.toStdString();
    snapshot(window, "desktop-live-continued.png");

    // A second sentence typed after the second stop, then the window
    // closed with the keyboard: the Markdown holds both parts and both
    // sentences.
    text = workbench->recordPage()->transcriptPanel()->editor()->textEdit().viewport();
    ASSERT_TRUE(clickAt(text, QPoint(text->width() / 2, 20)));
    ASSERT_TRUE(waitUntil([&] { return workbench->state().fields().rawEditorFocused; }));
    ASSERT_TRUE(key(QStringLiteral("ctrl+End")));
    // Neither typed sentence contains the other, because of the word "second", so each search
    // finds only its own.
    const QString typedAgain = QStringLiteral("Typed after the second stop.");
    ASSERT_TRUE(type(QStringLiteral(" ") + typedAgain));
    ASSERT_TRUE(waitUntil([&] { return workbench->state().fields().rawEditDraft.contains(typedAgain); }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("--window"), QString::number(window->winId()),
        QStringLiteral("alt+F4") }));
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return !recordHolding(typedAgain).isEmpty(); }, 30000));
    QFile file(recordHolding(typedAgain));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString markdown = QString::fromUtf8(file.readAll());
    EXPECT_EQ(markdown.count(kAnswers[0]), 2) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(kAnswers[1])) << markdown.toStdString();
    // Together with the next line this fixes the order in the file: first recording, first typed
    // sentence, continuation, second typed sentence. lastIndexOf picks the continuation's copy of
    // the repeated line.
    EXPECT_TRUE(markdown.indexOf(typed) < markdown.lastIndexOf(kAnswers[0])) << markdown.toStdString();
    EXPECT_TRUE(markdown.lastIndexOf(kAnswers[0]) < markdown.indexOf(typedAgain)) << markdown.toStdString();
}

TEST(WorkbenchLiveRecordingLiveRun, ALiveRecordingInTheRoutersWorkbenchOnAPrivateX11Desktop)
{
    // The suite name up to the dot leaves out this launching test, which would otherwise start
    // itself again. The 1 stands for the single TEST_F of the fixture.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("WorkbenchLiveRecordingLive.*"), 1);
}

} // namespace
} // namespace velmora::test
