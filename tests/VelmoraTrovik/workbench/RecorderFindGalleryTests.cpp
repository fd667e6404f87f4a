/*
 * Draws the recorder strip, title bar, find bar and file row in many states and saves them as
 * picture sheets, one for each pairing of two appearances and three languages, six in all. The
 * pictures are not compared with anything: the direct checks are that the window is exposed and
 * that the sheet can be saved. Each pass builds a new view, collects its shots in order and paints
 * them below one another. The view model outlives the view, so a pass ends by putting the changed
 * mode, import and phase state back for the next.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionFileOperationRow.h"
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"

#include "support/Gallery.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::test {

namespace {

// Used for the sheets' file names only; the setting takes its value from toString(). The return
// after the switch covers a value outside the enumerators, and leaving out a default lets the
// compiler warn when a language is added.
const char* languageCode(AppLanguage language)
{
    switch (language) {
    case AppLanguage::en:
        return "en";
    case AppLanguage::zhCN:
        return "zh-Hans";
    case AppLanguage::zhTW:
        return "zh-Hant";
    }
    return "";
}

} // namespace

// The strip's recorder recording, paused, draining and with the synthetic
// wave; the document title bar and its rename field; the find bar wide and
// stacked. Both appearances, the three languages.
TEST_F(WorkbenchViewTest, RecorderTitleBarAndFindBarGallery)
{
    // Contains the searched word "numbers" twice, so the find bar has more than one match to show.
    const Store store = finishedSession(QStringLiteral("We start with the quarterly numbers. Sales grew in "
                                                       "the north; the numbers in the south stayed flat."));
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            // Set before the view is made, so that its widgets are built in this language.
            settings->setAppLanguageRaw(toString(language));
            makeView();
            VLAppKitTheme::setWindowAppearance(view.get(), appearance);
            navigation.setPage(WorkbenchPage::workspace);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            bindToView(store);
            std::vector<QPixmap> shots;
            // The resize comes before settle() so that the layout has run at the new size when the
            // picture is grabbed. The appearance is set on the widget's own window each time, just
            // before that.
            const auto shoot = [&](QWidget* widget, QSize size) {
                VLAppKitTheme::setWindowAppearance(widget->window(), appearance);
                widget->resize(size);
                settle();
                shots.push_back(widget->grab());
            };
            LongSessionTitlebarRecorder& recorder = *view->recordPage()->titlebarRecorder();
            VLAppKitTheme::setWindowAppearance(recorder.window(), appearance);
            // Fills the wave with levels that rise and fall between 0.1 and 0.7: i = 0 gives 0.1,
            // and i = 4 gives 0.1 + 0.6 * |sin(1.48)|, about 0.7. They carry the current time and
            // so count as fresh.
            for (int i = 0; i < 120; ++i)
                test::owners(viewModel).transcript().inputLevelHeard(
                    float(0.1 + 0.6 * std::abs(std::sin(i * 0.37))), clock.wallNow(), 0);
            test::owners(viewModel).binding().elapsedMeasured(754);
            for (const LongSessionPhase phase :
                { LongSessionPhase::recording, LongSessionPhase::paused, LongSessionPhase::draining }) {
                test::drivePhase(viewModel, phase);
                recorder.refresh();
                shoot(&recorder, QSize(640, 40));
            }
            // Stale levels: the synthetic wave.
            test::drivePhase(viewModel, LongSessionPhase::recording);
            test::owners(viewModel).transcript().inputLevelHeard(0.3f, clock.wallNow().addSecs(-5), 0);
            recorder.refresh();
            shoot(&recorder, QSize(640, 40));
            test::drivePhase(viewModel, LongSessionPhase::completed);
            recorder.refresh();
            shoot(&recorder, QSize(640, 40));

            LongSessionDocumentTitlebar& bar = *view->documentTitlebar();
            shoot(&bar, QSize(640, 52));
            // The bar is taken once with its title and once with the rename field. Cancelling
            // afterwards keeps the record's title the same for the passes to come.
            view->recordPage()->titleEditing()->beginSessionTitleEdit();
            settle();
            shoot(&bar, QSize(640, 52));
            view->recordPage()->titleEditing()->cancelSessionTitleEdit();

            LongSessionFindBar& find = *view->recordPage()->findBar();
            find.setQuery(QStringLiteral("numbers"));
            view->state().update([](Fields& f) { f.rawFindReplacement = QStringLiteral("figures"); });
            panel().toggleRawFind();
            settle();
            // From here the widths handed to setAvailableWidth() decide the bar's layout, not the
            // width it happens to have.
            find.setTracksOwnWidth(false);
            // The bar's height for a width, as the pane's layout gives it.
            const auto barSize = [&](int width) {
                // heightForWidth() gives -1 when a widget's height does not depend on its width;
                // the size hint's height is used then.
                const int forWidth = find.heightForWidth(width);
                return QSize(width, forWidth > 0 ? forWidth : find.sizeHint().height());
            };
            find.setAvailableWidth(640);
            shoot(&find, barSize(640));
            find.setAvailableWidth(300);
            // barSize() is worked out before shoot() gets to its own settle(), so the narrow
            // layout must be in place already or the height would belong to the wide one.
            settle();
            shoot(&find, barSize(300));
            find.setQuery(QString());
            settle();
            find.setAvailableWidth(900);
            shoot(&find, barSize(900));

            // The file session's row: transcribing with a notice, then a
            // staged file.
            find.setQuery(QString());
            // The second toggle closes the find that was opened above.
            panel().toggleRawFind();
            LongSessionFileOperationRow& row = *view->recordPage()->fileOperationRow();
            // Out of the page's layout for its picture.
            row.setFixedWidth(640);
            test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
            test::drivePhase(viewModel, LongSessionPhase::draining);
            viewModel.fileImport().transcriptionCounted(2, 3);
            viewModel.fileImport().sliceRetried(LongSessionMessage::of<&LongSessionL10n::fileSliceAbnormalRetry>());
            row.refresh();
            shoot(&row, QSize(640, row.sizeHint().height()));
            test::drivePhase(viewModel, LongSessionPhase::idle);
            viewModel.fileImport().importStaged(QStringLiteral("/tmp/interview.m4a"));
            row.refresh();
            shoot(&row, QSize(640, row.sizeHint().height()));
            // Undoes the file session's state in the shared view model. Without it the next pass
            // would start in file mode with a staged import.
            viewModel.fileImport().stagedImportDropped();
            viewModel.fileImport().sliceStarted();
            test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
            // Setting a fixed width sets both the minimum and the maximum, so both are released.
            row.setMinimumWidth(0);
            row.setMaximumWidth(QWIDGETSIZE_MAX);

            // A top margin of 16, then each shot's height plus a gap of 12. The five recorder
            // strips of 40 alone give 16 + 5 * 52 = 276. Heights are in logical units, because a
            // grabbed pixmap may hold more pixels than that.
            int height = 16;
            for (const QPixmap& shot : shots)
                height += int(shot.deviceIndependentSize().height()) + 12;
            // 932 is the widest shot, 900, with 16 on either side. The image has twice the pixels
            // and a ratio of 2, so the painter goes on using logical coordinates.
            QImage sheet(QSize(932, height) * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
            QPainter painter(&sheet);
            int y = 16;
            for (const QPixmap& shot : shots) {
                painter.drawPixmap(16, y, shot);
                y += int(shot.deviceIndependentSize().height()) + 12;
            }
            // The painter must let go of the image before it is saved.
            painter.end();
            const QString name = QStringLiteral("recorder-find-%1-%2.png")
                                     .arg(appearance == VLAppearance::dark ? QStringLiteral("dark")
                                                                           : QStringLiteral("light"),
                                         QString::fromLatin1(languageCode(language)));
            ASSERT_TRUE(sheet.save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
            view.reset();
            probe.setTranscriptStore(std::nullopt);
        }
    }
}

} // namespace velmora::test
