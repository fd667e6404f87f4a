// Gallery sheets of the import page, the open record's empty state, the
// live chip and the running recorder, light and dark, in every language.

#include "HomeImportTestSupport.h"

#include "support/Gallery.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/workbench/document/LongSessionFileOrRecordEmptyState.h"
#include "VelmoraTrovik/workbench/document/LongSessionLiveTranscribingChip.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActiveRecorder.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportDrop.h"

#include <QPainter>

namespace velmora::test {
namespace {

// Paints the import page, an open record's empty state, the live chip and the active recorder onto
// one sheet for each pairing of two appearances and three languages, and saves each sheet as a
// PNG. Every pass first returns the shared view model to an idle file session, then grabs the
// window in four states, puts the smaller widgets on a separate board and drives the model through
// the live phases. All grabs read the same live state, so the order of the steps decides what each
// picture shows. No pixels are compared; the sheets are there to be looked at.
class ImportGalleryTest : public HomeImportTest { };

TEST_F(ImportGalleryTest, GalleryOfTheImportPageTheEmptyRecordTheChipAndTheRecorder)
{
    const QString wav = writeWav(QStringLiteral("Quarterly planning — team sync 2026-12-28.wav"));
    // Not an audio file: dropping it produces the fourth picture of the page.
    const QString text = writeText(QStringLiteral("minutes.txt"), "x");
    for (const VLAppearance look : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            SCOPED_TRACE(toString(language).toStdString());
            settings->setAppLanguageRaw(toString(language));
            // The view model outlives the window of each pass, so a staged file, an error, the
            // mode and the phase left by the last pass are all cleared before the next window is
            // built.
            viewModel.fileImport().stagedImportDropped();
            test::owners(viewModel).binding().errorCleared();
            test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
            test::drivePhase(viewModel, LongSessionPhase::idle);
            showView(language, { 900, 620 });
            VLAppKitTheme::setWindowAppearance(view.get(), look);
            // The first settle lets a state change reach the widget and start its animations;
            // waiting at once could find none running and grab the old look. The helper returns a
            // pixmap, so it uses EXPECT, as the ASSERT macros need a void function.
            const auto shot = [&](QWidget* widget) {
                settle();
                EXPECT_TRUE(waitForAnimationsToEnd(widget));
                settle();
                return widget->grab();
            };
            QList<QPixmap> pages;
            openImportPage();
            pages.append(shot(view.get()));
            setTargeted(true);
            pages.append(shot(view.get()));
            setTargeted(false);
            view->importDrop()->acceptDroppedAudioURLs({ QUrl::fromLocalFile(wav) });
            pages.append(shot(view.get()));
            view->importDrop()->acceptDroppedAudioURLs({ QUrl::fromLocalFile(text) });
            pages.append(shot(view.get()));
            view->homeActions()->closePreparation();

            // The open record's empty state: the zone, hovered, the card, the live button.
            QWidget board;
            // The board is a window of its own, so the appearance given to the view does not reach
            // it and is set here again.
            VLAppKitTheme::setWindowAppearance(&board, look);
            board.setAutoFillBackground(true);
            QPalette palette = board.palette();
            palette.setColor(QPalette::Window, VLColor::vlNotebookPage().resolve(look));
            board.setPalette(palette);
            board.resize(1800, 700);
            LongSessionFileOrRecordEmptyState::Dependencies emptyDependencies { &view->state(), &viewModel.screen(),
                coordinator.get(), view->importDrop(), [language] { return language; }, [] { } };
            // All four follow the same state and so change together. Each is grabbed only at the
            // moment meant for it: at rest, hovered, with a file staged, and in live mode.
            QList<LongSessionFileOrRecordEmptyState*> empties;
            for (int i = 0; i < 4; ++i) {
                auto* empty = new LongSessionFileOrRecordEmptyState(emptyDependencies, &board);
                // Steps of 450 put the four at 0, 450, 900 and 1350; the last one ends at 1790,
                // inside the board's 1800.
                empty->setGeometry(i * 450, 0, 440, 330);
                empties.append(empty);
            }
            board.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
            QList<QPixmap> emptyShots;
            // Clears what the drops on the import page left staged, so that the first picture
            // shows the empty zone.
            viewModel.fileImport().stagedImportDropped();
            emptyShots.append(shot(empties[0]));
            setTargeted(true);
            emptyShots.append(shot(empties[1]));
            setTargeted(false);
            view->importDrop()->acceptDroppedAudioURLs({ QUrl::fromLocalFile(wav) });
            emptyShots.append(shot(empties[2]));
            test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
            emptyShots.append(shot(empties[3]));

            // The chip and the recorder in each phase, wide and narrow.
            QList<QPixmap> chips;
            QList<QPixmap> recorders;
            auto* chip = new LongSessionLiveTranscribingChip(viewModel, [language] { return language; }, &board);
            chip->move(10, 350);
            QList<LongSessionHomeActiveRecorder*> live;
            // The wide recorder is added first, so each phase appends a wide and then a narrow
            // picture; the indexes used in painting rely on this. They stand at y 400 and 510.
            for (const int width : { 420, 170 }) {
                auto* recorder = new LongSessionHomeActiveRecorder(
                    { &viewModel.screen(), &appearance, &clock, [language] { return language; }, [] { }, [] { }, {} }, &board);
                recorder->setGeometry(10, 400 + (width == 420 ? 0 : 110), width, 96);
                recorder->show();
                live.append(recorder);
            }
            chip->show();
            // Levels, elapsed time and segment counts are fed in once, before the phase loop, and
            // not again between the phases.
            for (const float level : { 0.35f, 0.65f, 0.95f, 0.5f, 0.2f })
                test::owners(viewModel).transcript().inputLevelHeard(level, clock.wallNow(), 0);
            test::owners(viewModel).binding().elapsedMeasured(754);
            test::owners(viewModel).transcript().segmentsDone(3);
            test::owners(viewModel).transcript().segmentsWaiting(2);
            for (const LongSessionPhase phase :
                { LongSessionPhase::recording, LongSessionPhase::paused, LongSessionPhase::draining }) {
                test::drivePhase(viewModel, phase);
                chips.append(shot(chip));
                for (LongSessionHomeActiveRecorder* recorder : live)
                    recorders.append(shot(recorder));
            }
            // The live phases end here, before the window is closed, and the model goes back to
            // file mode.
            test::drivePhase(viewModel, LongSessionPhase::idle);
            test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);

            // The sheet is 1800 by 1970 logical units, held at twice that in pixels. The ratio of
            // 2 set below lets the painting code keep using logical positions.
            QImage sheet(QSize(1800, 2 * 620 + 340 + 3 * 110 + 60) * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(look));
            QPainter painter(&sheet);
            // Two pages to a row: index 3 gives column 1 and row 1, at (900, 620).
            for (int i = 0; i < pages.size(); ++i)
                painter.drawPixmap((i % 2) * 900, (i / 2) * 620, pages[i]);
            for (int i = 0; i < emptyShots.size(); ++i)
                painter.drawPixmap(i * 450, 2 * 620, emptyShots[i]);
            const int row = 2 * 620 + 340;
            // One row for each phase: for i = 2 the wide recorder is picture 4 and the narrow one
            // picture 5, both at y 1800.
            for (int i = 0; i < chips.size(); ++i) {
                painter.drawPixmap(10, row + i * 110 + 10, chips[i]);
                painter.drawPixmap(260, row + i * 110, recorders[2 * i]);
                painter.drawPixmap(700, row + i * 110, recorders[2 * i + 1]);
            }
            // The painter has to let go of the image before it is saved.
            painter.end();
            const QString name = QStringLiteral("home-import-%1-%2.png")
                                     .arg(look == VLAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                         toString(language));
            ASSERT_TRUE(sheet.save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
            view.reset();
        }
    }
}

} // namespace
} // namespace velmora::test
