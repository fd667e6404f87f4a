/*
 * Renders the workbench's simple layout in set states and saves the pictures as PNG sheets, one
 * for each appearance and language. Each test builds a new view per combination, drives the view
 * model into a state, grabs the view after events have settled, and passes the grabs to saveSheet.
 * Pixels are not compared: a test fails only when the window is not exposed, a sheet cannot be
 * saved or a helper file cannot be opened. The view model, settings and probe are shared by the
 * passes, so each pass undoes what it set before the next begins.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"

#include "support/Gallery.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "support/LongSessionStructureDrive.h"

namespace velmora::test {

namespace {

// Gives the language part of a sheet's file name.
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
    // Reached only by a value outside the three cases; the file name then has nothing after its
    // last hyphen. Without a default case the compiler can warn when an enumerator is added and
    // not handled.
    return "";
}

} // namespace

// Lays the shots out two by two and saves the sheet.
void saveSheet(const std::vector<QPixmap>& shots, QSize size, VLAppearance appearance, AppLanguage language,
    const QString& prefix)
{
    // Rounds up, so an odd last shot gets a row of its own: two shots make one row, three or four
    // make two.
    const int rows = int((shots.size() + 1) / 2);
    // Sizes are in points with 16-point gaps, doubled for pixels. Four shots of 820 by 520 need 16
    // + 2 * 836 = 1688 by 16 + 2 * 536 = 1088 points, an image of 3376 by 2176 pixels.
    QImage sheet(QSize(16 + 2 * (size.width() + 16), 16 + rows * (size.height() + 16)) * 2,
        QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter below works in points, not pixels. It must be set before the
    // painter is opened on the sheet.
    sheet.setDevicePixelRatio(2);
    sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
    QPainter painter(&sheet);
    // Fills the rows from left to right. The fourth shot (i = 3) of 820 by 520 lands in column 1,
    // row 1, at 852, 552.
    for (size_t i = 0; i < shots.size(); ++i)
        painter.drawPixmap(16 + int(i % 2) * (size.width() + 16), 16 + int(i / 2) * (size.height() + 16), shots[i]);
    // Painting is finished before the image is read for saving.
    painter.end();
    // Gives names such as simple-layout-empty-dark-zh-Hans.png. Appearance and language are both
    // in the name, so the six sheets of one test do not overwrite each other.
    const QString name = QStringLiteral("%1-%2-%3.png")
                             .arg(prefix,
                                 appearance == VLAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                 QString::fromLatin1(languageCode(language)));
    // A failed assertion leaves only this helper: the calling test is marked as failed but goes on
    // with its next combination.
    ASSERT_TRUE(sheet.save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
}

// The simple layout's empty pane: a live record still empty (the record
// button), a file record waiting for its audio (the drop zone, then hovered)
// and with its file staged (the card and the file row). Both appearances,
// the three languages.
TEST_F(WorkbenchViewTest, SimpleLayoutEmptyPaneGallery)
{
    storedDisplayMode = QStringLiteral("minimal");
    const QSize size(820, 520);
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            // Set before makeView, so the new view is built with the language already in place.
            settings->setAppLanguageRaw(toString(language));
            std::vector<QPixmap> shots;
            // Events are drained before the grab, so the picture shows the state that was just
            // set.
            const auto shoot = [&] {
                settle();
                view->repaint();
                shots.push_back(view->grab());
            };
            makeView();
            VLAppKitTheme::setWindowAppearance(view.get(), appearance);
            view->resize(size);
            navigation.setPage(WorkbenchPage::workspace);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            // The order of the four states is the order on the sheet: live and file in the top
            // row, hovered and staged below.
            test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
            shoot();
            test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
            shoot();
            view->state().update([](Fields& f) { f.isDropTargeted = true; });
            shoot();
            // The hover flag is cleared first, or it would still be set in the shot of the staged
            // file.
            view->state().update([](Fields& f) { f.isDropTargeted = false; });
            // The test creates no file at this path; it needs only the staged state and the name
            // to show.
            viewModel.fileImport().importStaged(QStringLiteral("/tmp/interview.m4a"));
            shoot();
            // Drops the staged file and returns to live mode, because the view model lives on into
            // the next pass, whose first shot expects an empty live record.
            viewModel.fileImport().stagedImportDropped();
            test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
            view.reset();
            saveSheet(shots, size, appearance, language, QStringLiteral("simple-layout-empty"));
        }
    }
}

// The simple layout over a finished record: the line under the title bar
// with the tools, then the find bar open in it.
TEST_F(WorkbenchViewTest, SimpleLayoutRecordGallery)
{
    storedDisplayMode = QStringLiteral("minimal");
    // One finished record serves all six passes; each binds it to its own view and lets it go at
    // the end.
    const Store store = finishedSession(QStringLiteral("We start with the quarterly numbers. Sales grew in "
                                                       "the north; the numbers in the south stayed flat."));
    const QSize size(820, 360);
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            settings->setAppLanguageRaw(toString(language));
            std::vector<QPixmap> shots;
            const auto shoot = [&] {
                settle();
                view->repaint();
                shots.push_back(view->grab());
            };
            makeView();
            VLAppKitTheme::setWindowAppearance(view.get(), appearance);
            view->resize(size);
            navigation.setPage(WorkbenchPage::workspace);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            bindToView(store);
            shoot();
            // The find bar comes second, as the first shot must show the line without it.
            panel().openFindFromShortcut();
            shoot();
            view.reset();
            // The record is released after the view is gone, and the next pass binds the same
            // store again.
            probe.setTranscriptStore(std::nullopt);
            saveSheet(shots, size, appearance, language, QStringLiteral("simple-layout-record"));
        }
    }
}

// The simple layout over a record with an AI draft: the Draft tab at the
// head of the line under the title bar with Replace Original, a partial
// draft with its badge, the Transcript tab, then a file record whose import
// stopped short with its resume bar.
TEST_F(WorkbenchViewTest, SimpleLayoutDraftGallery)
{
    using Tab = LongSessionWorkbenchState::MinimalDocumentTab;
    storedDisplayMode = QStringLiteral("minimal");
    const Store store = finishedSession(QStringLiteral("So um we start with the quarterly numbers, sales grew "
                                                       "in the north and uh the south stayed flat."));
    const QSize size(820, 360);
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            settings->setAppLanguageRaw(toString(language));
            std::vector<QPixmap> shots;
            // Each shot names its tab, so none depends on the tab the shot before it left
            // selected.
            const auto shoot = [&](Tab tab) {
                view->state().update([tab](Fields& f) { f.minimalDocumentTab = tab; });
                settle();
                view->repaint();
                shots.push_back(view->grab());
            };
            makeView();
            VLAppKitTheme::setWindowAppearance(view.get(), appearance);
            view->resize(size);
            navigation.setPage(WorkbenchPage::workspace);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            bindToView(store);
            const QString draft = QStringLiteral("We start with the quarterly numbers.\n\n"
                                                 "- Sales grew in the north.\n- The south stayed flat.");
            // The same text is used for the completed and the partial draft, so the first two
            // shots differ only in what the phase and the section counts change.
            test::driveStructure(viewModel.structure(), StructureUIPhase::completed, draft, 3, 3);
            shoot(Tab::structured);
            test::driveStructure(viewModel.structure(), StructureUIPhase::partial, draft, 2, 3);
            shoot(Tab::structured);
            shoot(Tab::raw);
            // A file record whose import stopped short: its bar under the
            // header line.
            QTemporaryDir session;
            QFile audio(session.filePath(QStringLiteral("source_audio.m4a")));
            // Opening and closing creates an empty file; no audio is ever written to it.
            ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
            audio.close();
            test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
            viewModel.fileImport().transcriptionStarting(QStringLiteral("interview.m4a"));
            test::owners(viewModel).binding().resumableSessionFound(session.path());
            test::drivePhase(viewModel, LongSessionPhase::incomplete);
            shoot(Tab::structured);
            // Undoes the stopped import step by step while the temporary folder still exists. The
            // folder is deleted at the end of this pass, and the view model must not go on holding
            // its path.
            test::drivePhase(viewModel, LongSessionPhase::idle);
            test::owners(viewModel).binding().resumableSessionFound(std::nullopt);
            viewModel.fileImport().sessionCleared();
            test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
            view.reset();
            // The view model and the probe outlive the view, so the structure state and the record
            // are reset on them directly.
            viewModel.structure().transcriptEdited();
            probe.setTranscriptStore(std::nullopt);
            saveSheet(shots, size, appearance, language, QStringLiteral("simple-layout-draft"));
        }
    }
}

} // namespace velmora::test
