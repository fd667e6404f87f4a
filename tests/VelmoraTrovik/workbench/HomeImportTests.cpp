// The import page and its drop zone over the real coordinator: what a drop,
// a click and the start do, and which files are never staged.

#include "HomeImportTestSupport.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/workbench/home/LongSessionImportDropZone.h"
#include "VelmoraTrovik/workbench/home/LongSessionImportFilePage.h"
#include "VelmoraTrovik/workbench/kit/LongSessionAudioDropCatcher.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFolderLabels.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportDrop.h"
#include "support/HeldAnimationTime.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"

#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

#include <optional>

namespace velmora::test {
namespace {

// Expected texts are built with the same localization calls as the app's own wording, so rewording
// a message or adding a file kind does not break these tests. They check which refusal appears,
// not its words.
QString unsupported()
{
    return LongSessionL10n::errUnsupportedType(AppLanguage::en, LongSessionL10n::openPanelFileKinds(AppLanguage::en));
}

QString busy()
{
    return LongSessionL10n::importWhileLiveActive(AppLanguage::en);
}

class ImportPageTest : public HomeImportTest {
protected:
    // Runs before every test body: the window is shown first, then the import page opened in it,
    // so a test starts with the page in view.
    ImportPageTest()
    {
        showView();
        openImportPage();
    }
    // These accessors look through `view` at each call instead of keeping references, so they
    // still hold after a test has replaced the view.
    LongSessionImportDrop& drop() const { return *view->importDrop(); }
    LongSessionImportFilePage& page() const { return *view->importFilePage(); }
    LongSessionImportDropZone& zone() const { return *page().dropZone(); }
};

// Table test of the drop, then of direct staging. A refused drop leaves the earlier file staged,
// while a refused direct staging empties the slot.
TEST_F(ImportPageTest, OnlyLocalRegularAudioFilesAreStagedAndARefusalKeepsTheStagedFile)
{
    // `kept` is the file staged before each case, `other` a second good file. A result of `kept`
    // therefore means that the drop changed nothing.
    const QString kept = writeWav(QStringLiteral("kept.wav"));
    const QString other = writeWav(QStringLiteral("other.wav"));
    // A directory behind a link whose name ends in .wav: a check of the suffix alone would accept
    // it, so the target has to be looked at.
    const QString folder = files() + QStringLiteral("/folder.wav");
    QDir().mkpath(files() + QStringLiteral("/real-folder"));
    QFile::link(files() + QStringLiteral("/real-folder"), folder);
    const QString linkedWav = files() + QStringLiteral("/linked.wav");
    QFile::link(other, linkedWav);
    // Three playlists: one shows it by its suffix, the other two carry an audio suffix and can be
    // told by their first line alone, #EXTM3U or [playlist].
    const QString playlist = writeText(QStringLiteral("list.m3u"), "#EXTM3U\n#EXTINF:1,a\nhttp://127.0.0.1:1/a.mp3\n");
    const QString disguised = writeText(QStringLiteral("song.mp3"), "#EXTM3U\nhttp://127.0.0.1:1/a.mp3\n");
    const QString pls = writeText(QStringLiteral("radio.mp3"), "[playlist]\nFile1=http://127.0.0.1:1/a\nNumberOfEntries=1\n");
    const QString text = writeText(QStringLiteral("notes.txt"), "hello");
    // Real encoded media with sound: their content must not pass for a playlist.
    const QString mp3 = files() + QStringLiteral("/talk.mp3");
    const QString mp4 = files() + QStringLiteral("/talk.mp4");
    // The two encoded files come from ffmpeg at run time, so a machine without it fails here
    // instead of skipping the two media rows.
    ASSERT_TRUE(hasFfmpeg());
    ASSERT_TRUE(encodeMedia(other, mp3, { QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                                            QStringLiteral("32k") }));
    ASSERT_TRUE(encodeMedia(other, mp4, { QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                                            QStringLiteral("32k") }));

    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::optional<QString> staged;
        QString error;
    };
    // A row with an empty error expects the file to be accepted. In the first row the second file
    // is a text file that would be refused alone; no error is expected, so nothing after the first
    // file is looked at.
    const Case cases[] = {
        { "two files: the first", { QUrl::fromLocalFile(other), QUrl::fromLocalFile(text) }, other, {} },
        { "an MP3 with sound", { QUrl::fromLocalFile(mp3) }, mp3, {} },
        { "an MP4 with sound", { QUrl::fromLocalFile(mp4) }, mp4, {} },
        { "a text file", { QUrl::fromLocalFile(text) }, kept, unsupported() },
        { "a file URL with a host", { QUrl(QStringLiteral("file://host") + other) }, kept, unsupported() },
        { "a link to a folder named as audio", { QUrl::fromLocalFile(folder) }, kept, unsupported() },
        { "a link to a WAV: the WAV", { QUrl::fromLocalFile(linkedWav) }, other, {} },
        { "a playlist", { QUrl::fromLocalFile(playlist) }, kept, unsupported() },
        { "an M3U named as MP3", { QUrl::fromLocalFile(disguised) }, kept, unsupported() },
        { "a PLS named as MP3", { QUrl::fromLocalFile(pls) }, kept, unsupported() },
        { "a web address", { QUrl(QStringLiteral("https://127.0.0.1:1/a.mp3")) }, kept, unsupported() },
        { "nothing", {}, kept, QStringLiteral("Could not read the dropped file") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Staging `kept` and clearing the error anew keeps one row's outcome from passing as the
        // next row's.
        coordinator->stageImportForConfirmation(kept);
        test::owners(viewModel).binding().errorCleared();
        // Raised by hand so that the check after the drop proves the drop itself lowers the flag,
        // for accepted and refused files alike.
        setTargeted(true);
        drop().acceptDroppedAudioURLs(c.urls);
        EXPECT_FALSE(targeted());
        EXPECT_EQ(viewModel.pendingImportURL(), c.staged);
        // No error and an empty expected string count as equal here, which lets accepted rows
        // leave the field blank.
        EXPECT_EQ(viewModel.errorMessage().value_or(QString()), c.error);
        EXPECT_EQ(viewModel.mode(), LongSessionMode::file);
        // The view model is right as soon as the drop returns, but the error line is checked after
        // the pending events have run. isVisibleTo asks about the line within its page, whatever
        // the window's own state.
        settle();
        EXPECT_EQ(page().errorLine()->isVisibleTo(&page()), !c.error.isEmpty());
    }

    // The staging road refuses the same files when they come from the chooser.
    for (const QString& path : { disguised, pls, folder, playlist }) {
        SCOPED_TRACE(path.toStdString());
        coordinator->stageImportForConfirmation(kept);
        // The good file staged just before is given up here: after the refusal nothing is pending,
        // unlike a refused drop, which keeps it.
        coordinator->stageImportForConfirmation(path);
        EXPECT_EQ(viewModel.pendingImportURL(), std::nullopt);
        EXPECT_EQ(viewModel.errorMessage(), unsupported());
    }
    // And takes a link to a WAV as the drop does: the WAV is staged.
    coordinator->stageImportForConfirmation(linkedWav);
    // The loop above ended in a refusal, so this also shows that a good file clears the old error.
    // The display name is the target's, other.wav, not linked.wav.
    EXPECT_EQ(viewModel.pendingImportURL(), other);
    EXPECT_EQ(viewModel.pendingImportDisplayName(), QStringLiteral("other.wav"));
    EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
}

// The returned bool tells whether the drop was taken. A refusal sets an error and leaves the file
// staged before it.
TEST_F(ImportPageTest, ADropOfURLsOrAURLTypeIsTakenAndPlainTextIsRefused)
{
    const QString first = writeWav(QStringLiteral("first.wav"));
    const QString second = writeWav(QStringLiteral("second.wav"));

    QMimeData list;
    list.setUrls({ QUrl::fromLocalFile(first), QUrl::fromLocalFile(second) });
    EXPECT_TRUE(drop().handleAudioDrop(list));
    EXPECT_EQ(viewModel.pendingImportURL(), first);

    // Two drops one after the other: the later one stays.
    QMimeData moz;
    // This type carries the address on its first line and the page title on the next, so the title
    // must be cut off before the address can name a file.
    moz.setData(QStringLiteral("text/x-moz-url"), (QUrl::fromLocalFile(second).toString() + "\nsecond").toUtf8());
    EXPECT_TRUE(drop().handleAudioDrop(moz));
    EXPECT_EQ(viewModel.pendingImportURL(), second);
    EXPECT_EQ(viewModel.pendingImportDisplayName(), QStringLiteral("second.wav"));

    QMimeData plain;
    plain.setText(QStringLiteral("just words"));
    EXPECT_FALSE(drop().handleAudioDrop(plain));
    EXPECT_EQ(viewModel.errorMessage(),
        QStringLiteral("Could not accept that drop — click the dashed box to choose a file"));
    EXPECT_EQ(viewModel.pendingImportURL(), second);
    // The queued reset lands after the drop's own targeting updates.
    state().update([](LongSessionWorkbenchState::Fields& f) { f.isDropTargeted = true; });
    EXPECT_FALSE(drop().handleAudioDrop(plain));
    // Raised again after the refusal has returned. A reset done only inside handleAudioDrop would
    // be undone by this, and targeted() would still be true after settle().
    state().update([](LongSessionWorkbenchState::Fields& f) { f.isDropTargeted = true; });
    settle();
    EXPECT_FALSE(targeted());
}

TEST_F(ImportPageTest, WhileASessionIsPausedDropsAreBusyAndTheZoneTakesNoClick)
{
    const QString wav = writeWav(QStringLiteral("talk.wav"));
    // The mode is set to live before the phase is driven, so the pause belongs to a live session
    // and not to a file import.
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    test::drivePhase(viewModel, LongSessionPhase::paused);
    settle();
    // The file is a good one, so the session is the sole reason for the refusal. The mode must
    // stay live, since a switch to file would pull the paused session out of view.
    drop().acceptDroppedAudioURLs({ QUrl::fromLocalFile(wav) });
    EXPECT_EQ(viewModel.errorMessage(), busy());
    EXPECT_EQ(viewModel.pendingImportURL(), std::nullopt);
    EXPECT_EQ(viewModel.mode(), LongSessionMode::live);
    QMimeData list;
    list.setUrls({ QUrl::fromLocalFile(wav) });
    EXPECT_FALSE(drop().handleAudioDrop(list));

    EXPECT_FALSE(zone().catcher()->isEnabled());
    // The click goes straight to the catcher. A disabled QWidget ignores mouse events, so no
    // chooser may be asked for and chooserMessages stays empty.
    QTest::mouseClick(zone().catcher(), Qt::LeftButton, {}, zone().catcher()->rect().center() + QPoint(-100, 0));
    settle();
    EXPECT_TRUE(chooserMessages.isEmpty());
    test::drivePhase(viewModel, LongSessionPhase::idle);
}

TEST_F(ImportPageTest, TheStartWaitsForAFileThenOpensTheRecordAndStarts)
{
    const LongSessionImportStartButton& start = *page().startButton();
    EXPECT_FALSE(start.isEnabled());
    // Colours are resolved against the button itself, so the comparison holds in light and dark
    // alike.
    EXPECT_EQ(start.tint(), VLColor::vlControlTrack().resolve(&start));
    EXPECT_EQ(start.toolTip(), QStringLiteral("Choose an audio or video file first"));
    // Return on the page is a second way to start, so it has to be held back by the missing file
    // just as the disabled button is.
    QTest::keyClick(&page(), Qt::Key_Return);
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::importFile);

    // A click on the zone opens the chooser; its answer is staged.
    QTest::mouseClick(zone().catcher(), Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_TRUE(waitUntil([&] { return bool(pendingChoice); }));
    const QString wav = writeWav(QStringLiteral("lecture.wav"));
    // The callback is moved out before it is called, so the slot is already empty while the answer
    // is handled. The wait above guards against calling an empty std::function, which would throw.
    std::exchange(pendingChoice, {})(wav);
    settle();
    EXPECT_EQ(zone().look(), LongSessionImportDropZone::Look::fileReady);
    EXPECT_EQ(zone().title(), QStringLiteral("lecture.wav"));
    EXPECT_EQ(zone().detail(), QStringLiteral("File ready"));
    EXPECT_EQ(zone().chooseButton()->text(), QStringLiteral("Change file"));
    EXPECT_TRUE(start.isEnabled());
    EXPECT_EQ(start.tint(), VLColor::vlPrimary().resolve(&start));
    EXPECT_EQ(start.toolTip(), QStringLiteral("Start"));

    // Back home and in again: the file is still there.
    view->homeActions()->closePreparation();
    settle();
    openImportPage();
    EXPECT_EQ(zone().title(), QStringLiteral("lecture.wav"));

    // Focus goes to the page, not to a button, so Return is tested as the page's own key.
    page().setFocus();
    QTest::keyClick(&page(), Qt::Key_Return);
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_EQ(viewModel.mode(), LongSessionMode::file);
    // Starting uses up the pending file, so a later visit to the import page does not offer it
    // again.
    EXPECT_EQ(viewModel.pendingImportURL(), std::nullopt);
    EXPECT_FALSE(navigation.showingHistory());
    coordinator->cancelFileTranscription();
}

TEST_F(ImportPageTest, TheImportIsFiledUnderTheFolderThePageShows)
{
    // The default folder hidden and the remembered folder gone: the page
    // offers the starter folder, and the import goes there.
    // An engine ready to take the file, so the import starts for real.
    view.reset();
    LongSessionRecognitionConfiguration ready;
    // A ready configuration with a model path is handed out by a fixed engine. It has to be in
    // fileImportSeams before makeLiveCoordinator builds the new coordinator.
    ready.engine = LongSessionEngine::whisper;
    ready.whisperModelURL = QUrl::fromLocalFile(home.root() + QStringLiteral("/ggml-small.bin"));
    ready.isReady = true;
    fileImportSeams.engine = std::make_shared<FixedFileImportEngine>(ready);
    coordinator = makeLiveCoordinator();
    ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    ASSERT_NO_FATAL_FAILURE(showView());
    // Written before the page opens, so it finds them on opening. "Gone" is not in the list and
    // the default is hidden, which leaves the starter folder: Work, although Personal comes first.
    folders = { QStringLiteral("Personal"), QStringLiteral("Work") };
    LongSessionSettings(settings->defaults()).setShowsDefaultRecordFolder(false);
    LongSessionSettings(settings->defaults()).setRecordFolderNameStorage(QStringLiteral("Gone"));
    openImportPage();
    EXPECT_EQ(page().folderPicker()->text(),
        LongSessionFolderLabels::folderPickerTitle(*settings, QStringLiteral("Work"), AppLanguage::en));
    coordinator->stageImportForConfirmation(writeWav(QStringLiteral("talk.wav")));
    settle();
    page().startButton()->click();
    std::optional<LongSessionTranscriptStore::Manifest> manifest;
    // The manifest is read from disk, not from the view model. A directory not yet known or a load
    // that fails counts as not yet, and the next poll tries again.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QString> directory = viewModel.activeSessionDirectory();
        if (directory)
            if (const Result<LongSessionTranscriptStore::Manifest> read = storeAt(*directory).load())
                manifest = *read;
        return manifest.has_value();
    }));
    EXPECT_EQ(manifest->recordFolderName, QStringLiteral("Work"));
    // Starting also replaces the remembered "Gone" with the folder in use, so settings and
    // manifest agree.
    EXPECT_EQ(LongSessionSettings(settings->defaults()).recordFolderNameStorage(), QStringLiteral("Work"));
    coordinator->cancelFileTranscription();
    // Cancelling may pass through draining, so the test waits for that to end before the fixture
    // is taken down.
    EXPECT_TRUE(waitUntil([&] { return viewModel.phase() != LongSessionPhase::draining; }));
}

TEST_F(ImportPageTest, RemovingTheFileKeepsTheErrorAndTheHoverLookFollowsTheDrag)
{
    // A good file followed by a refused drop leaves both a staged file and an error. Removing the
    // file must then clear just the first of the two.
    coordinator->stageImportForConfirmation(writeWav(QStringLiteral("a.wav")));
    drop().acceptDroppedAudioURLs({ QUrl::fromLocalFile(writeText(QStringLiteral("b.txt"), "x")) });
    settle();
    ASSERT_TRUE(zone().removeButton()->isVisibleTo(&zone()));
    EXPECT_EQ(zone().removeButton()->toolTip(), QStringLiteral("Remove selected file"));
    zone().removeButton()->click();
    settle();
    EXPECT_EQ(zone().look(), LongSessionImportDropZone::Look::empty);
    EXPECT_EQ(zone().title(), QStringLiteral("Choose or drop audio or video"));
    EXPECT_FALSE(zone().removeButton()->isVisibleTo(&zone()));
    EXPECT_FALSE(page().startButton()->isEnabled());
    EXPECT_EQ(viewModel.errorMessage(), unsupported());
    EXPECT_TRUE(page().errorLine()->isVisibleTo(&page()));

    // The hover blends in over time, or at once under reduced motion. Its
    // first frame is looked at with animation time held, so that a loaded
    // machine's event rounds cannot carry it to its end first.
    std::optional<HeldAnimationTime> held(std::in_place);
    setTargeted(true);
    // Title and outline width switch at once when the drag arrives; hoverProgress alone is eased
    // and is still under 1.
    EXPECT_EQ(zone().title(), QStringLiteral("Release to select file"));
    EXPECT_EQ(zone().outlineWidth(), 1.5);
    EXPECT_LT(zone().hoverProgress(), 1.0);
    held.reset();
    EXPECT_TRUE(waitUntil([&] { return zone().hoverProgress() == 1.0; }));
    setTargeted(false);
    EXPECT_EQ(zone().title(), QStringLiteral("Choose or drop audio or video"));
    EXPECT_EQ(zone().outlineWidth(), 1.0);
    EXPECT_TRUE(zone().outlineDashed());
    appearance.setReduceMotion(true);
    // With time held, an animation could not get from 0 to 1. Progress of exactly 1 therefore
    // proves a jump, and the same goes for the way back.
    held.emplace();
    setTargeted(true);
    EXPECT_EQ(zone().hoverProgress(), 1.0);
    setTargeted(false);
    EXPECT_EQ(zone().hoverProgress(), 0.0);
}

} // namespace
} // namespace velmora::test
