/*
 * Checks the update control's texts, when it is visible, and what a click on it does before the
 * install begins. The first two tests build the control directly over a rigged update controller.
 * The others put that controller into the whole workbench view, where a click must save the raw
 * draft, then commit the title, and only then call the installer. The install callback only
 * records the state it finds, which is how that order is proved.
 */
#include "VelmoraTrovik/workbench/LongSessionReleaseDownloadControl.h"

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/updater/UpdateControllerRig.h"
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/designkit/VelmoraUpdateButton.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "support/LongSessionOwnersFixture.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

using Control = LongSessionReleaseDownloadControl;

TEST(ReleaseDownloadControl, WorkingWinsOverReadyInTheTooltipAndTheCaption)
{
    struct Case {
        bool working;
        bool ready;
        AppLanguage language;
        Control::Texts texts;
    };
    // The first text is the tooltip and the second the caption. With both flags set the result
    // equals the row with `working` alone, "Downloading update" and "Updating". The version
    // appears only in tooltips of rows that are not working.
    const Case cases[] = {
        { false, false, AppLanguage::en, { "Update to 1.5.0", "Update" } },
        { true, false, AppLanguage::en, { "Downloading update", "Updating" } },
        { false, true, AppLanguage::en, { "Restart to 1.5.0", "Restart" } },
        { true, true, AppLanguage::en, { "Downloading update", "Updating" } },
        { false, true, AppLanguage::zhCN, { "重启升级至 1.5.0", "待重启" } },
        { false, true, AppLanguage::zhTW, { "重啟升級至 1.5.0", "待重啟" } },
        { true, false, AppLanguage::zhTW, { "正在下載更新", "更新中" } },
        { false, false, AppLanguage::zhCN, { "升级至 1.5.0", "更新" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Control::texts(c.working, c.ready, QStringLiteral("1.5.0"), c.language), c.texts)
            << c.working << c.ready << int(c.language);
}

TEST(ReleaseDownloadControl, ShowsOnlyWithAReleaseAndNeverInACapturePreview)
{
    // No release has been offered yet, so the control is hidden with and without the preview flag.
    // The second argument decides whether there is a caption; without it caption() is null.
    UpdateControllerRig rig;
    for (const bool preview : { false, true }) {
        Control rail(rig.c(), true, preview, [] { return AppLanguage::en; }, rig.clock, {});
        Control plain(rig.c(), false, preview, [] { return AppLanguage::en; }, rig.clock, {});
        EXPECT_TRUE(rail.isHidden());
        EXPECT_EQ(plain.caption(), nullptr);
        ASSERT_NE(rail.caption(), nullptr);
    }
    // Offered before the next two controls are built, so they must read the controller's state
    // when constructed and not wait for a change.
    rig.offer(release("1.5.0", std::nullopt));
    Control rail(rig.c(), true, false, [] { return AppLanguage::en; }, rig.clock, {});
    Control preview(rig.c(), true, true, [] { return AppLanguage::en; }, rig.clock, {});
    EXPECT_FALSE(rail.isHidden());
    EXPECT_TRUE(preview.isHidden());
    EXPECT_EQ(rail.caption()->text(), QStringLiteral("Update"));
    EXPECT_EQ(rail.button()->toolTip(), QStringLiteral("Update to 1.5.0"));
}

class WorkbenchUpdateControl : public WorkbenchViewTest {
protected:
    WorkbenchUpdateControl()
    {
        updates = &rig.c();
        // Takes its snapshot at the moment of the install. Checked after the click instead, the
        // fields would not show whether the save and the commit came before or after it.
        installAvailableUpdate = [this](AppLanguage language) {
            calls.push_back({ fields().editingSessionTitle, journaled(), language });
        };
    }
    // The view reads the rig's controller up to its last redraw, so it goes
    // before the rig, which would otherwise free the controller under it.
    ~WorkbenchUpdateControl() override
    {
        finishWindowWork();
        view.reset();
    }

    struct Call {
        bool titleStillEditing;
        bool draftJournaled;
        AppLanguage language;
    };

    // The save moved the baseline to the typed draft and journaled it.
    bool journaled() const
    {
        // `store` is empty until a test sets it, so it is tested before it is dereferenced. Both
        // signs are needed: the baseline shows that the view took the save, the journal that it
        // reached the disk.
        return store && fields().rawEditBaseline == QStringLiteral("Typed.")
            && journal(store->directory()).contains(QStringLiteral("draft"));
    }

    UpdateControllerRig rig;
    std::optional<Store> store;
    std::vector<Call> calls;
};

TEST_F(WorkbenchUpdateControl, theRawDraftIsSavedAndTheTitleCommittedBeforeTheInstall)
{
    store = finishedSession(QStringLiteral("Spoken."));
    shownView();
    bindToView(*store);
    rig.offer(release("1.5.0", std::nullopt));
    settle();
    auto* control = view->workspaceHeader()->findChild<LongSessionReleaseDownloadControl*>();
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->isHidden());
    EXPECT_NE(view->historyToolbar()->findChild<LongSessionReleaseDownloadControl*>(), nullptr);

    // A failed save starts nothing and leaves the title edit open.
    test::owners(viewModel).binding().deletionBegan();
    typeInView(QStringLiteral("Typed."));
    // Only the flag is set, which is enough to see whether the commit ran, since a commit clears
    // it.
    view->state().update([](Fields& f) { f.editingSessionTitle = true; });
    control->button()->click();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fields().editingSessionTitle);

    // With the deletion over, the same draft and the same button now go all the way through.
    test::owners(viewModel).binding().deletionEnded();
    control->button()->click();
    // The save finishes after the click returns, so the recorded call can be counted only after
    // this wait.
    waitForActionSaves();
    // Stops the test if there was no call, as calls[0] below would then be out of range. It also
    // catches a second install from the refused click.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].draftJournaled) << "the draft is saved first";
    EXPECT_FALSE(calls[0].titleStillEditing) << "the title edit is committed before the updater is called";
    EXPECT_EQ(calls[0].language, settings->appLanguage());
}

TEST_F(WorkbenchUpdateControl, aCapturePreviewShowsNoControlEvenWithARelease)
{
    rig.offer(release("1.5.0", std::nullopt));
    shownView(true);
    const QList<LongSessionReleaseDownloadControl*> controls
        = view->findChildren<LongSessionReleaseDownloadControl*>();
    // Without this check the loop would pass on an empty list. The controls do exist in a preview,
    // but hidden.
    EXPECT_FALSE(controls.isEmpty());
    for (const LongSessionReleaseDownloadControl* control : controls)
        EXPECT_TRUE(control->isHidden());
}

} // namespace
} // namespace velmora::test
