/*
 * Draws one contact sheet for each pairing of appearance and language, six PNG files in all, for
 * people to look at; no pixels are compared. Each turn builds a fresh view, then drives the shared
 * view model and the view's own state through five pane states, grabbing the pane after each. It
 * then opens five alerts one at a time through state fields and grabs their dialogs. The
 * assertions cover only the window being exposed, each dialog appearing and closing, and the file
 * being saved. The steps depend on each other, since each state is reached from the one before it.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"

#include "support/Gallery.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <QDialog>
#include <QPainter>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

// Gives the language part of the file name. The switch has no default, so a compiler can warn when
// an enumerator is added; a value outside the three would fall through to the empty string.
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

// The transcript pane live with its tail, editable, read-only with a located
// passage and with both banners, and each of the workbench's alerts, in both
// appearances and the three languages.
TEST_F(WorkbenchViewTest, TranscriptPanelAndAlertsGallery)
{
    // The blank line makes two paragraphs, and the first 35 characters are the first sentence
    // without its full stop, which is the passage highlighted further down. Changing the opening
    // words means changing that range too.
    const QString spoken = QStringLiteral(
        "We start with the quarterly numbers. Sales grew in the north and stayed flat in the south.\n\n"
        "Next week the team visits the new office; Lena books the rooms.");
    const Store store = finishedSession(spoken);
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            // The language is set before the view is built, so the view is made with it already in
            // force.
            settings->setAppLanguageRaw(toString(language));
            makeView();
            VLAppKitTheme::setWindowAppearance(view.get(), appearance);
            navigation.setPage(WorkbenchPage::workspace);
            view->resize(1100, 720);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            settle();
            // Every grab has this fixed size, which the sheet's layout arithmetic relies on.
            const QSize cell(560, 380);
            panel().setFixedSize(cell);
            std::vector<QPixmap> shots;
            // Settles first, so that the grab shows the state just set and not the one before it.
            const auto shoot = [&] {
                settle();
                shots.push_back(panel().grab());
            };
            // Live, with the tail still being recognised.
            test::drivePhase(viewModel, LongSessionPhase::recording);
            test::owners(viewModel).transcript().transcriptRead(LongSessionRawPresentation(spoken, true));
            test::drivePhase(viewModel, LongSessionPhase::recording);
            test::owners(viewModel).transcript().previewHeard(QStringLiteral("and the budget for the trip"));
            shoot();
            // Editable.
            test::owners(viewModel).transcript().previewEnded();
            // The preview tail is ended before the finished record is bound, so the live text does
            // not linger into the editable shots.
            bindToView(store);
            test::drivePhase(viewModel, LongSessionPhase::completed);
            test::owners(viewModel).transcript().editingAllowed(true);
            shoot();
            // Editable with its own tools, where no document title bar takes them.
            navigation.setPage(WorkbenchPage::home);
            shoot();
            navigation.setPage(WorkbenchPage::workspace);
            // Read-only with a located passage and the notice banner.
            test::owners(viewModel).transcript().editingAllowed(false);
            test::drivePhase(viewModel, LongSessionPhase::incomplete);
            // The incomplete phase set just before is what gives this message the notice style;
            // the same call under the completed phase below gives the error style.
            test::owners(viewModel).binding().errorReported(
                LongSessionMessage::of<&LongSessionL10n::historicalImportResumable>());
            view->state().update([](Fields& f) { f.rawHighlightRanges = { { 0, 35 } }; });
            shoot();
            // The error banner.
            test::drivePhase(viewModel, LongSessionPhase::completed);
            test::owners(viewModel).binding().errorReported(
                LongSessionMessage::of<&LongSessionL10n::fileSliceWhisperFailed>());
            view->state().update([](Fields& f) { f.rawHighlightRanges.clear(); });
            shoot();
            test::owners(viewModel).binding().errorCleared();

            // Each alert, as the kit shows it.
            std::vector<QPixmap> alerts;
            // The assertions inside return from this lambda only, not from the test, so a dialog
            // that never shows does not stop the captures after it.
            const auto capture = [&](const std::function<void(Fields&)>& open) {
                view->state().update(open);
                ASSERT_TRUE(
                    waitUntil([&] { return view->recordPage()->alerts()->shownDialog() != nullptr; }));
                QDialog* dialog = view->recordPage()->alerts()->shownDialog();
                settle();
                alerts.push_back(dialog->grab());
                // Rejecting dismisses the alert without confirming it. The wait that follows
                // matters because the next capture looks for any shown dialog and would otherwise
                // pick up this one.
                dialog->reject();
                ASSERT_TRUE(
                    waitUntil([&] { return view->recordPage()->alerts()->shownDialog() == nullptr; }));
                settle();
            };
            capture([&](Fields& f) {
                f.pendingDelete = std::make_shared<const LongSessionHistoryItem>(itemOf(store));
            });
            capture([](Fields& f) { f.pendingConfirmRecordsRootDeletion = true; });
            capture([](Fields& f) { f.isCreatingRecordFolder = true; });
            capture([&](Fields& f) {
                f.recordArchiveError = LongSessionRecordArchive::errorMessage(
                    LongSessionRecordArchive::ArchiveError::folderAlreadyExists, language);
            });
            // A refusal of records not on screen, named.
            capture([&](Fields& f) {
                f.recordArchiveError = LocalizedMessage::of<&LongSessionRecordTexts::refusedRecordsNamed>(
                    Error(LongSessionRecordArchive::ArchiveError::archivedDocumentMissing),
                    QStringList { QStringLiteral("Weekly sync"), QStringLiteral("Budget review") });
            });

            // Alerts differ in size, so the row takes the tallest height and the sum of the
            // widths, each with a gap of 16. Widths of 300 and 400 give 732.
            int alertsHeight = 0;
            int alertsWidth = 0;
            for (const QPixmap& alert : alerts) {
                alertsHeight = std::max(alertsHeight, int(alert.deviceIndependentSize().height()));
                alertsWidth += int(alert.deviceIndependentSize().width()) + 16;
            }
            // Rounds up to whole rows of two: five shots give (5 + 1) / 2 = 3.
            const int rows = int(shots.size() + 1) / 2;
            // Two cells of 560 with three margins of 16 need 1168, unless the alerts are wider.
            // With three rows the alerts start at 3 * 396 + 32 = 1220, and the extra 48 leaves 16
            // below the tallest.
            const QSize size(std::max(2 * cell.width() + 48, alertsWidth + 16),
                rows * (cell.height() + 16) + alertsHeight + 48);
            // Twice the pixels with a device pixel ratio of 2, so the painter below works in
            // logical units while the saved file is at double resolution.
            QImage sheet(size * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
            QPainter painter(&sheet);
            // Fills row by row: shot 3 lands in column 1 of row 1, at x = 16 + 576 = 592 and y =
            // 16 + 396 = 412.
            for (std::size_t i = 0; i < shots.size(); ++i)
                painter.drawPixmap(
                    16 + int(i % 2) * (cell.width() + 16), 16 + int(i / 2) * (cell.height() + 16), shots[i]);
            int x = 16;
            for (const QPixmap& alert : alerts) {
                painter.drawPixmap(x, rows * (cell.height() + 16) + 32, alert);
                x += int(alert.deviceIndependentSize().width()) + 16;
            }
            // Painting has to be finished before the image is saved.
            painter.end();
            const QString name = QStringLiteral("transcript-panel-%1-%2.png")
                                     .arg(appearance == VLAppearance::dark ? QStringLiteral("dark")
                                                                           : QStringLiteral("light"),
                                         QString::fromLatin1(languageCode(language)));
            ASSERT_TRUE(sheet.save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
            // The view is destroyed before the store is unset, and the next turn starts without
            // either.
            view.reset();
            probe.setTranscriptStore(std::nullopt);
        }
    }
}

} // namespace velmora::test
