#include "FolderManagerTestSupport.h"

#include "support/FakeClock.h"
#include "support/LongSessionScreenEnvironment.h"

#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"

#include "VelmoraTrovik/workbench/WorkbenchNavigation.h"
#include <QToolButton>
#include <QVBoxLayout>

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
    // The window as the router builds it: the strip's slot above the content.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* slot = new QWidget(&window);
    slot->setObjectName(QString::fromLatin1(WindowTitlebarHost::kSlotName));
    column->addWidget(slot);
    auto* view = new LongSessionWorkbenchView(std::move(dependencies));
    LongSessionWorkbenchView& workbench = *view;
    column->addWidget(view, 1);
    window.resize(1000, 800);
    window.show();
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

    // A finished record puts the document title bar into the strip, a
    // recording the recording controls.
    screen.setSessionBound(true);
    screen.setPhase(LongSessionPhase::completed);
    QCoreApplication::processEvents();
    const auto shown = [&]() -> QWidget* {
        const WindowTitlebarHost* host = WindowTitlebarHost::existingHost(&window);
        return host ? host->shownContent() : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shown() == workbench.documentTitlebar(); }));
    EXPECT_EQ(workbench.documentTitlebar()->height(), 52);
    screen.setPhase(LongSessionPhase::recording);
    ASSERT_TRUE(waitUntil([&] { return shown() == workbench.recordingControls(); }));
    EXPECT_EQ(workbench.recordingControls()->height(), 40);

    // A title from a synced file never renders as markup.
    workbench.documentTitlebar()->setTitle(QStringLiteral("<img src=\"file:///etc/hostname\">"));
    EXPECT_EQ(workbench.documentTitlebar()->titleButton()->text(),
        QStringLiteral("<img src=\"file:///etc/hostname\">"));
    EXPECT_EQ(workbench.documentTitlebar()->titleButton()->toolTip(),
        QStringLiteral("Rename record：&lt;img src=&quot;file:///etc/hostname&quot;&gt;"));
    navigation.setPage(WorkbenchPage::home);
    QCoreApplication::processEvents();
    EXPECT_TRUE(workbench.homeView()->isVisible());
}

} // namespace
} // namespace velmora::test
