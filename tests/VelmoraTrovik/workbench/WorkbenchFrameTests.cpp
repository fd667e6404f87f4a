#include "FolderManagerTestSupport.h"

#include "support/FakeClock.h"
#include "support/LongSessionScreenEnvironment.h"

#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"
#include "VelmoraTrovik/workbench/WorkbenchNavigation.h"

#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerView.h"

#include <QLabel>
#include <QTest>

namespace velmora::test {
namespace {

using WorkbenchFrame = FolderManagerTest;

TEST_F(WorkbenchFrame, OverlaysLieOverThePageInTheirOrderAndBlockIt)
{
    int managersBuilt = 0;
    LongSessionWorkbenchView::Dependencies dependencies;
    dependencies.settings = settings.get();
    dependencies.makeFolderManager = [&](LongSessionFolderManagerModel::Start start) {
        ++managersBuilt;
        return makeModel(std::move(start));
    };
    LongSessionWorkbenchView workbench(std::move(dependencies));
    workbench.resize(1000, 760);
    workbench.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&workbench));
    // Building it started nothing.
    EXPECT_EQ(managersBuilt, 0);
    EXPECT_EQ(workbench.state().fields().workspaceSplitLeft, 0.54);
    EXPECT_EQ(workbench.rawFormatBridge().textView(), nullptr);
    EXPECT_FALSE(workbench.isPageBlocked());
    EXPECT_EQ(workbench.pageArea()->geometry(), workbench.rect());

    workbench.showEmbeddedFolderManagerOverlay({ u"A"_qs, { "A" }, {}, false }, {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(workbench.state().fields().isFolderManagerPresented);
    EXPECT_TRUE(workbench.isPageBlocked());
    EXPECT_TRUE(workbench.pageArea()->testAttribute(Qt::WA_TransparentForMouseEvents));

    QWidget* manager = workbench.embeddedFolderManagerOverlay()->parentWidget();
    const QObjectList& layers = workbench.children();
    EXPECT_LT(layers.indexOf(workbench.pageArea()), layers.indexOf(manager));

    // The notices take no clicks.
    workbench.setUpdateNotice(QStringLiteral("<b>Updated</b>"));
    EXPECT_TRUE(workbench.updateNotice()->isVisible());
    EXPECT_EQ(workbench.updateNotice()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(workbench.updateNotice()->testAttribute(Qt::WA_TransparentForMouseEvents));
    workbench.state().update(
        [](LongSessionWorkbenchState::Fields& f) { f.moveCompletedToast = QStringLiteral("Moved"); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(workbench.moveNotice()->isVisible());
    EXPECT_TRUE(workbench.moveNotice()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(WorkbenchFrame, TheWorkspacePageShowsTheTwoColumns)
{
    FakeClock clock;
    QTemporaryDir history;
    LongSessionViewModel screen(history.path(), longSessionScreenEnvironment(*settings, clock));
    WorkbenchNavigation navigation;
    LongSessionWorkbenchView::Dependencies dependencies;
    dependencies.settings = settings.get();
    dependencies.screen = &screen;
    dependencies.navigation = &navigation;
    dependencies.language = [] { return AppLanguage::en; };
    LongSessionWorkbenchView workbench(std::move(dependencies));
    workbench.resize(1000, 760);
    workbench.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(workbench.homeView()->isVisible());
    EXPECT_FALSE(workbench.workspaceColumns()->isVisible());
    navigation.setPage(WorkbenchPage::workspace);
    QCoreApplication::processEvents();
    EXPECT_TRUE(workbench.workspaceColumns()->isVisible());
    EXPECT_FALSE(workbench.homeView()->isVisible());
    // The history browser is no open record.
    screen.setShowingHistory(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(workbench.workspaceColumns()->isVisible());
    screen.setShowingHistory(false);
    navigation.setPage(WorkbenchPage::home);
    QCoreApplication::processEvents();
    EXPECT_TRUE(workbench.homeView()->isVisible());
}

} // namespace
} // namespace velmora::test
