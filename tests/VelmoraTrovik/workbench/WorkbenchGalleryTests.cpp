/*
 * Renders the workbench into PNG contact sheets, one per pairing of light or dark appearance with
 * English, Simplified Chinese or Traditional Chinese. One test assembles the columns and the
 * selection bar by hand around shared state; the other drives a full workbench view through its
 * pages by way of navigation, the session owners and the view's state. In both, a change is made,
 * events are drained or a condition is awaited, the window is grabbed, and the grabs are painted
 * onto one double-density image. No pixels are compared: the assertions cover only the awaited
 * conditions and the saving of each sheet.
 */
#include "FolderManagerTestSupport.h"

#include "support/FakeClock.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionHistorySelectionBar.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchStyles.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "support/Gallery.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A page placeholder: its name on the panel surface.
QWidget* pane(const QString& name)
{
    // Created without a parent, so the caller has to hand it to something that takes ownership.
    auto* label = new QLabel(name);
    label->setAlignment(Qt::AlignCenter);
    // A label does not fill its own background by default, and whatever lies behind it would show
    // through in the grab.
    label->setAutoFillBackground(true);
    return label;
}

// The result becomes part of the sheet's file name, so each language needs a distinct tag or one
// sheet would overwrite another.
const char* languageName(AppLanguage language)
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

// Each sheet stacks two grabs of the same frame, before and after the divider is toggled, above a
// strip of history cards painted directly.
TEST(WorkbenchGalleryTest, ColumnsRailAndSelectionBarInBothAppearancesAndThreeLanguages)
{
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            // Declared before the frame because locals are destroyed in reverse order: the widgets
            // built on this state go first.
            LongSessionWorkbenchState state;
            QWidget frame;
            VLAppKitTheme::setWindowAppearance(&frame, appearance);
            auto* column = new QVBoxLayout(&frame);
            auto* columns = new LongSessionWorkspaceColumns(
                state, [language] { return language; }, pane(QStringLiteral("观点 · Insights")),
                pane(QStringLiteral("原文 · Transcript")));
            column->addWidget(columns, 1);
            // The row source returns an empty list, so the selected ids set below are random and
            // match no row; they only give the bar a selection of three.
            auto* bar = new LongSessionHistorySelectionBar(state,
                { [] { return QList<LongSessionHistoryRow> {}; }, [] { return false; }, {},
                    [language] { return language; } });
            column->addWidget(bar, 0, Qt::AlignHCenter);
            frame.resize(1000, 520);
            frame.show();
            state.update([](LongSessionWorkbenchState::Fields& f) {
                f.isHistorySelecting = true;
                f.selectedHistoryIDs = { QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid() };
            });
            // Lets the posted layout and update events run, so the grab shows the state just set.
            velmora::test::drainEvents();
            const QPixmap open = frame.grab();
            columns->divider()->toggle();
            ASSERT_TRUE(test::waitUntil([&] { return columns->rail()->isVisible(); }));
            const QPixmap rail = frame.grab();
            // In logical units the sheet is 1000 by 1130: two frames of 520 make 1040, and 90 more
            // hold the cards. Doubled, that is 2000 by 2260 pixels, and the device pixel ratio of
            // 2 lets the painting below keep using logical coordinates.
            QImage sheet(QSize(1000, 1040 + 90) * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
            QPainter painter(&sheet);
            painter.drawPixmap(0, 0, open);
            painter.drawPixmap(0, 520, rail);
            int x = 16;
            // Gives four cards in the order plain, hovered, selected, selected and hovered. They
            // start at x 16, 256, 496 and 736, so the last ends at 956, inside the 1000 width.
            for (const bool selected : { false, true }) {
                for (const bool hovered : { false, true }) {
                    LongSessionWorkbenchStyles::paintHistoryCard(painter, QRectF(x, 1056, 220, 60), 11,
                        LongSessionWorkbenchStyles::historyCardLook(selected, hovered, true, false),
                        appearance);
                    x += 240;
                }
            }
            // The painter is still in scope, so it is ended by hand to finish the drawing before
            // the image is saved.
            painter.end();
            const QString name = QStringLiteral("frame-%1-%2.png")
                                     .arg(appearance == VLAppearance::dark ? QStringLiteral("dark")
                                                                           : QStringLiteral("light"),
                                         QString::fromLatin1(languageName(language)));
            // A failed save ends the whole test, so the remaining combinations are not rendered.
            ASSERT_TRUE(sheet.save(test::galleryFolder(QStringLiteral("workbench")) + u'/' + name));
        }
    }
}

using WorkbenchGallery = test::FolderManagerTest;

// The whole frame in the window as the router builds it, the strip's slot
// above the content: each page, and the strip with the document title bar
// and with the recording controls.
TEST_F(WorkbenchGallery, FramePagesAndStripInBothAppearancesAndThreeLanguages)
{
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            // The clock, history folder, screen model and navigation are declared ahead of the
            // window, so they outlive the view that is given pointers to the screen and
            // navigation.
            test::FakeClock clock;
            QTemporaryDir history;
            test::ProjectedLongSessionModel screen(
                history.path(), test::longSessionScreenEnvironment(*settings, clock));
            WorkbenchNavigation navigation;
            LongSessionWorkbenchView::Dependencies dependencies { .language
                = [language] { return language; } };
            dependencies.settings = settings.get();
            dependencies.screen = &screen.screen();
            dependencies.navigation = &navigation;
            QWidget window;
            VLAppKitTheme::setWindowAppearance(&window, appearance);
            auto* column = new QVBoxLayout(&window);
            // Without margins or spacing the strip and the content meet edge to edge and fill the
            // whole 1000 by 700 grab.
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            auto* slot = new QWidget(&window);
            slot->setObjectName(QString::fromLatin1(WindowTitlebarHost::kSlotName));
            column->addWidget(slot);
            // The dependencies are moved from here and must not be read afterwards; adding the
            // view to the layout makes the window its owner.
            auto* workbench = new LongSessionWorkbenchView(std::move(dependencies));
            column->addWidget(workbench, 1);
            window.resize(1000, 700);
            window.show();
            const auto settle = [] { velmora::test::drainEvents(); };
            QList<QPixmap> shots;
            settle();
            shots.append(window.grab());
            navigation.setPage(WorkbenchPage::workspace);
            test::owners(screen).transcript().titleShown(QStringLiteral("周会 · Weekly sync"));
            navigation.setShowingHistory(true);
            settle();
            shots.append(window.grab());
            navigation.setShowingHistory(false);
            test::owners(screen).binding().openBegan();
            // The update notice at the bottom of the opening page.
            workbench->setUpdateNotice(QStringLiteral("Velmora 1.4.2 · 正在下载更新…"));
            settle();
            shots.append(window.grab());
            // The notice is cleared and the opening ended before recording starts, so neither
            // carries over into the next shot.
            workbench->setUpdateNotice(std::nullopt);
            test::owners(screen).binding().openEnded();
            test::drivePhase(screen, LongSessionPhase::recording);
            settle();
            // The host may not exist yet, hence the null check. Waiting for the exact widget in
            // the strip keeps the shot from catching the previous content.
            ASSERT_TRUE(test::waitUntil([&] {
                const WindowTitlebarHost* host = WindowTitlebarHost::existingHost(&window);
                return host && host->shownContent() == workbench->recordingControls();
            }));
            settle();
            shots.append(window.grab());
            test::owners(screen).binding().sessionShownBound(
                QStringLiteral("/tmp/velmora-record"), std::nullopt);
            test::drivePhase(screen, LongSessionPhase::completed);
            workbench->documentTitlebar()->setTitle(QStringLiteral("周会 · Weekly sync"));
            ASSERT_TRUE(test::waitUntil([&] {
                const WindowTitlebarHost* host = WindowTitlebarHost::existingHost(&window);
                return host && host->shownContent() == workbench->documentTitlebar();
            }));
            // The move notice at the bottom.
            workbench->state().update([](LongSessionWorkbenchState::Fields& f) {
                f.moveCompletedToast = QStringLiteral("已移到「周会」 · Moved to “Weekly”");
            });
            // Visibility alone is not enough: while a graphics effect is attached, the grab would
            // show the notice as that effect draws it.
            ASSERT_TRUE(test::waitUntil([&] {
                return workbench->moveNotice()->isVisible() && workbench->moveNotice()->graphicsEffect() == nullptr;
            }));
            settle();
            shots.append(window.grab());
            workbench->state().update([](LongSessionWorkbenchState::Fields& f) { f.moveCompletedToast.reset(); });
            // The history list in multi-select: the selection bar over the page.
            navigation.setShowingHistory(true);
            workbench->state().update([](LongSessionWorkbenchState::Fields& f) {
                f.isHistorySelecting = true;
                f.selectedHistoryIDs = { QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid() };
            });
            ASSERT_TRUE(test::waitUntil([&] {
                return workbench->selectionBar()->isVisible() && workbench->selectionBar()->graphicsEffect() == nullptr;
            }));
            settle();
            shots.append(window.grab());

            // Two columns and three rows of 1000 by 700 hold exactly the six shots taken above; a
            // seventh would start at y 2100, below the sheet, so more shots need more rows.
            QImage sheet(QSize(2000, 700 * 3) * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
            QPainter painter(&sheet);
            // Fills row by row: shot 3 goes to x 1000, y 700.
            for (int i = 0; i < shots.size(); ++i)
                painter.drawPixmap((i % 2) * 1000, (i / 2) * 700, shots[i]);
            painter.end();
            // The longer prefix keeps these sheets apart from the other test's, which are saved to
            // the same folder.
            const QString name = QStringLiteral("frame-pages-%1-%2.png")
                                     .arg(appearance == VLAppearance::dark ? QStringLiteral("dark")
                                                                           : QStringLiteral("light"),
                                         QString::fromLatin1(languageName(language)));
            ASSERT_TRUE(sheet.save(test::galleryFolder(QStringLiteral("workbench")) + u'/' + name));
        }
    }
}

} // namespace
} // namespace velmora
