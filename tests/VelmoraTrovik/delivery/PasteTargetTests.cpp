/*
 * Checks how the writer picks the text field to paste into, and how it later confirms, focuses and
 * activates it. The scenes are built from fake applications, each with a window and a field, on a
 * fake desktop. Focus is found in two places, the system-wide element and the application's own
 * element, so a test that moves focus must say which of them changes. Tests of the waiting
 * resolution count the recorded pauses instead of waiting, and a hook that runs in each pause
 * plays the part of an application that changes meanwhile.
 */
#include "DeliveryFakes.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using W = AccessibilityWriter;

namespace {

constexpr qint32 kEditorPID = 200;
constexpr qint32 kOtherPID = 300;

std::shared_ptr<FakeElement> textField(qint32 pid, AccessibleRole role = AccessibleRole::textField)
{
    auto e = FakeElement::make(pid);
    e->as(role);
    return e;
}

// One running application with a focused text field inside a window.
struct FakeApp {
    qint32 pid;
    std::shared_ptr<FakeElement> app;
    std::shared_ptr<FakeElement> window;
    std::shared_ptr<FakeElement> field;
};

class PasteTargetTest : public ::testing::Test {
protected:
    // The writer gets its desktop and clock before any test uses ->, which builds a writer from
    // them.
    PasteTargetTest()
    {
        desktop = std::make_shared<FakeDesktop>();
        writer.desktop = desktop;
        writer.clock = &clock;
        useFakeTime(writer.providers, clock, &sleeps);
    }

    // Registers an application without bringing it to the front; focus() does that. With
    // editableFocus false the field is still the focused element but has the role `other`, so a
    // test can turn it into a real field later by changing its role.
    FakeApp addApp(qint32 pid, const QString& bundle, bool editableFocus = true)
    {
        FakeApp a{pid, FakeElement::make(pid), FakeElement::make(pid), textField(pid)};
        a.app->as(AccessibleRole::application);
        a.window->as(AccessibleRole::window);
        // The field names its own window, while the application has no focusedWindow relation. A
        // capture must therefore get the window from the field.
        a.field->relate(AccessibleRelation::window, a.window);
        if (!editableFocus)
            a.field->as(AccessibleRole::other);
        a.app->relate(AccessibleRelation::focusedElement, a.field);
        desktop->apps[pid] = RunningApplicationInfo{pid, bundle, bundle + " app", false, false};
        desktop->appElements[pid] = a.app;
        return a;
    }
    void focus(const FakeApp& a)
    {
        // Sets both the front process and the system-wide focus. Together with the application's
        // own focus from addApp, the two sources of focus then agree.
        desktop->frontPID = a.pid;
        static_cast<FakeElement&>(*desktop->systemWide).relate(AccessibleRelation::focusedElement, a.field);
    }

    // The clock and the list of pauses are declared before the writer, so they are destroyed after
    // it; its providers refer to both.
    FakeClock clock;
    QList<quint64> sleeps;
    std::shared_ptr<FakeDesktop> desktop;
    RebuiltWriter writer;
};

} // namespace

TEST(EditableElement, DecidesByEditableFlagThenSettableRangeThenRoleThenSubrole)
{
    struct Row {
        const char* name;
        std::function<void(FakeElement&)> setup;
        bool editable;
    };
    // Each row starts from an enabled text field, which is editable by its role, and changes just
    // what its name says. Rows that test a later rule first switch the role to `other`, so that
    // the role can't give the answer.
    const Row rows[] = {
        { "text field", [](FakeElement&) {}, true },
        { "editable flag false beats text role", [](FakeElement& e) { e.states.isEditable = false; }, false },
        { "disabled is never editable",
            [](FakeElement& e) {
                // Both flags are set against each other: being disabled must outweigh even an
                // explicit editable flag.
                e.states.isEnabled = false;
                e.states.isEditable = true;
            },
            false },
        { "unreadable enabled counts as enabled", [](FakeElement& e) { e.states.isEnabled.reset(); }, true },
        { "settable selection makes any role editable",
            [](FakeElement& e) { e.as(AccessibleRole::other).states.isSelectionSettable = true; }, true },
        { "secure field by subrole",
            [](FakeElement& e) {
                e.as(AccessibleRole::other).states.subrole = AccessibleSubrole::secureTextField;
            },
            true },
        { "search field by subrole",
            [](FakeElement& e) {
                e.as(AccessibleRole::other).states.subrole = AccessibleSubrole::searchField;
            },
            true },
        { "plain group", [](FakeElement& e) { e.as(AccessibleRole::other); }, false },
        { "role unreadable",
            [](FakeElement& e) {
                // Without a role the whole target is unreadable, so the element answers an error
                // and counts as not editable.
                e.kind.reset();
                e.roleError = AXError::cannotComplete;
            },
            false },
    };
    for (const Row& row : rows) {
        // A new element for each row, so changes from one row can't leak into the next.
        auto e = textField(kEditorPID);
        row.setup(*e);
        EXPECT_EQ(W::isEditableElement(e, kEditorPID), row.editable) << row.name;
    }
    // The element is a perfectly good text field; the pid alone makes the answer false.
    EXPECT_FALSE(W::isEditableElement(textField(kOtherPID), kEditorPID)) << "other process";
}

TEST(EditableElement, FoundThroughAncestorsOfTheSameProcessOnly)
{
    auto field = textField(kEditorPID, AccessibleRole::textArea);
    auto inner = FakeElement::make(kEditorPID);
    // The inner element is not editable itself, and the answer is the ancestor that is, not the
    // element the search began at.
    inner->as(AccessibleRole::other).relate(AccessibleRelation::parent, field);
    EXPECT_EQ(W::editableElement(inner, kEditorPID), field);

    auto foreignParent = textField(kOtherPID);
    auto orphan = FakeElement::make(kEditorPID);
    // The parent would qualify by its role, so nothing but its foreign pid can stop it from being
    // returned.
    orphan->as(AccessibleRole::other).relate(AccessibleRelation::parent, foreignParent);
    EXPECT_EQ(W::editableElement(orphan, kEditorPID), nullptr);

    // A chain longer than 16 parents is not searched to its end.
    AXElementRef top = field;
    // Seventeen links put the field at the 17th parent of `top`, one step past the limit. The
    // limit also ends the search should parents form a loop.
    for (int i = 0; i < 17; ++i) {
        auto step = FakeElement::make(kEditorPID);
        step->as(AccessibleRole::other).relate(AccessibleRelation::parent, top);
        top = step;
    }
    EXPECT_EQ(W::editableElement(top, kEditorPID), nullptr);
}

TEST_F(PasteTargetTest, CaptureRecordsFieldWindowAndFrame)
{
    const FakeApp editor = addApp(kEditorPID, "org.example.editor");
    focus(editor);
    // The two unfit windows come first in the list, so taking the first window of the process
    // would give the wrong bounds.
    desktop->windows = QList<OnScreenWindowInfo>{
        {kEditorPID, 0, 1.0, QRectF(0, 0, 80, 300)},       // too narrow
        {kEditorPID, 3, 1.0, QRectF(0, 0, 500, 300)},      // not a normal layer
        {kEditorPID, 0, 1.0, QRectF(10, 20, 640, 480)},
    };
    // Created before the capture, since it has to be listening when the line is logged.
    LogCapture log;
    const auto target = writer->captureFrontmostEditableTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->bundleIdentifier, "org.example.editor");
    EXPECT_EQ(target->focusedElement, editor.field);
    EXPECT_EQ(target->windowElement, editor.window);
    EXPECT_EQ(target->windowBounds, QRectF(10, 20, 640, 480));
    EXPECT_TRUE(log.contains("AccessibilityWriter: captured target app=org.example.editor pid=200 window=1 field=true"));
}

TEST_F(PasteTargetTest, CaptureOfOwnWindowAnswersNothingAndPreparesNothing)
{
    const FakeApp self = addApp(desktop->ownPID, "org.velmora.trovik");
    focus(self);
    EXPECT_FALSE(writer->captureFrontmostEditableTarget());
    // The application's tree must not even be asked to open up when the front window is our own.
    EXPECT_TRUE(self.app->requests.isEmpty());
    // The fixture sets no such provider, so this is the writer's default one, and it too must
    // leave out our own process.
    EXPECT_EQ(writer->providers().currentApplicationPIDProvider(), std::nullopt);
}

TEST_F(PasteTargetTest, CaptureWithoutEditableFocusAsksTheAppToExposeItsTree)
{
    const FakeApp viewer = addApp(kEditorPID, "org.example.viewer", false);
    focus(viewer);
    LogCapture log;
    EXPECT_FALSE(writer->captureFrontmostEditableTarget());
    EXPECT_TRUE(log.contains("rejected target without editable focus app=org.example.viewer pid=200"));
    // Exactly one request, so a failed capture asks for the tree but does not try to focus or
    // raise anything.
    EXPECT_EQ(viewer.app->requests, QList<ElementRequest> { ElementRequest::exposeElementTree });
    EXPECT_TRUE(log.contains("AccessibilityWriter: prepare input tree pid=200 result=0"));
    // Already exposed: answered without another write.
    EXPECT_TRUE(writer->prepareAccessibilityTree(kEditorPID));
    // A new writer is built for each call, so the knowledge that the tree is open must come from
    // the element and not from the writer's memory.
    EXPECT_EQ(viewer.app->requests.size(), 1);
}

TEST_F(PasteTargetTest, CaptureWithoutPermissionAnswersNothing)
{
    focus(addApp(kEditorPID, "org.example.editor"));
    // Everything else is in place for a capture, so the missing permission is the sole reason for
    // the empty answer.
    desktop->trusted = false;
    EXPECT_FALSE(writer->captureFrontmostEditableTarget());
}

TEST_F(PasteTargetTest, ResolutionPrefersCurrentFocusThenRefreshedStartThenOldStart)
{
    const FakeApp editor = addApp(kEditorPID, "org.example.editor");
    focus(editor);
    // Holds the editor's original field. The steps below change the scene one after another and
    // keep resolving against this same target.
    const auto atStart = writer->captureFrontmostEditableTarget();
    ASSERT_TRUE(atStart);

    // The user moved to another app with a field: that field wins.
    const FakeApp mail = addApp(kOtherPID, "org.example.mail");
    focus(mail);
    auto selection = writer->resolvePreferredPasteTarget(atStart);
    EXPECT_EQ(selection.source, W::PasteTargetSource::currentFocus);
    EXPECT_EQ(selection.target->bundleIdentifier, "org.example.mail");

    // The user moved to an app without a field: the start app is re-captured
    // and its new focus wins over the old one.
    const FakeApp viewer = addApp(400, "org.example.viewer", false);
    focus(viewer);
    // The system-wide focus stays in the viewer, so the editor's new field can be found only
    // through the editor's own application element.
    auto newField = textField(kEditorPID);
    editor.app->relate(AccessibleRelation::focusedElement, newField);
    selection = writer->resolvePreferredPasteTarget(atStart);
    EXPECT_EQ(selection.source, W::PasteTargetSource::recordingStart);
    EXPECT_EQ(selection.target->focusedElement, newField);

    // Re-capture fails: the old target is used while it still takes text.
    editor.app->relations.erase(AccessibleRelation::focusedElement);
    // The application now names no focused element, but the original field still exists and is
    // still editable, so it is good enough.
    selection = writer->resolvePreferredPasteTarget(atStart);
    EXPECT_EQ(selection.source, W::PasteTargetSource::recordingStart);
    EXPECT_EQ(selection.target->focusedElement, editor.field);

    // Its pid now belongs to another bundle: nothing.
    desktop->apps[kEditorPID].bundleIdentifier = "org.example.impostor";
    // Created this late so that the log holds just this last resolution and not the three before
    // it.
    LogCapture log;
    // The pid and the old field are unchanged; the different bundle is enough to reject them.
    // Process IDs are reused, so the pid alone doesn't identify an application.
    selection = writer->resolvePreferredPasteTarget(atStart);
    EXPECT_EQ(selection, W::PasteTargetSelection{});
    EXPECT_TRUE(log.contains("AccessibilityWriter: selected paste target source=none app=nil"));
}

TEST_F(PasteTargetTest, DeliveryWaitEndsOnceTheFreshTreeShowsAField)
{
    const FakeApp late = addApp(kEditorPID, "org.example.electron", false);
    focus(late);
    int pausesUntilField = 3;
    // Replaces the time providers of the fixture with ones that have a hook. The counter goes from
    // 3 to 0, so the field becomes editable during the third pause.
    useFakeTime(writer.providers, clock, &sleeps, [&] {
        if (--pausesUntilField == 0)
            late.field->as(AccessibleRole::textArea);
    });
    const auto selection = finished(writer->resolvePreferredPasteTargetForDelivery(std::nullopt));
    EXPECT_EQ(selection.source, W::PasteTargetSource::currentFocus);
    // The field is noticed right after the pause in which it appeared. A loop that slept out its
    // budget would give more pauses.
    EXPECT_EQ(sleeps.size(), 3);
}

TEST_F(PasteTargetTest, DeliveryWaitIsBoundedByPausesAndBudget)
{
    focus(addApp(kEditorPID, "org.example.electron", false));
    // Nothing ever turns editable here, so the time limit has to end the wait. The fake clock
    // moves with each pause; if it stood still, the budget could not run out.
    const auto selection = finished(writer->resolvePreferredPasteTargetForDelivery(std::nullopt));
    EXPECT_EQ(selection.source, W::PasteTargetSource::none);
    // 450 ms budget at 50 ms a pause: the ninth pause reaches it.
    EXPECT_EQ(sleeps, QList<quint64>(9, 50'000'000));
}

TEST_F(PasteTargetTest, DeliveryWaitEndsAtOnceWhenTheFrontAppChanges)
{
    focus(addApp(kEditorPID, "org.example.electron", false));
    // The second application is registered so that the front process remains a known one after the
    // switch. It has no editable field that could end the wait for another reason.
    addApp(kOtherPID, "org.example.other", false);
    useFakeTime(writer.providers, clock, &sleeps, [&] { desktop->frontPID = kOtherPID; });
    finished(writer->resolvePreferredPasteTargetForDelivery(std::nullopt));
    // One pause instead of the nine of a full wait: the front process is checked again after each
    // pause, since waiting for the tree of an application the user has left is pointless.
    EXPECT_EQ(sleeps.size(), 1);
}

TEST_F(PasteTargetTest, NoWaitWhenTheTreeCannotBeExposed)
{
    const FakeApp app = addApp(kEditorPID, "org.example.locked", false);
    // Refusing the request means no field can be expected to appear later, so a wait would just
    // delay the delivery.
    app.app->results[ElementRequest::exposeElementTree] = AXError::attributeUnsupported;
    focus(app);
    finished(writer->resolvePreferredPasteTargetForDelivery(std::nullopt));
    EXPECT_TRUE(sleeps.isEmpty());
}

TEST_F(PasteTargetTest, CancelledOrUntrustedResolutionAnswersNoneSilently)
{
    // The focused field is editable, so without the cancellation and the missing permission both
    // calls would find a target.
    focus(addApp(kEditorPID, "org.example.editor"));
    CancellationToken cancelled;
    cancelled.cancel();
    LogCapture log;
    EXPECT_EQ(finished(writer->resolvePreferredPasteTargetForDelivery(std::nullopt, cancelled)), W::PasteTargetSelection{});
    desktop->trusted = false;
    EXPECT_EQ(finished(writer->resolvePreferredPasteTargetForDelivery(std::nullopt)), W::PasteTargetSelection{});
    // The log spans both calls. An ordinary resolution that finds nothing does log a line with
    // source=none, so a silent one can be told apart from it.
    EXPECT_FALSE(log.contains("selected paste target"));
}

TEST_F(PasteTargetTest, FocusMatchesTheFieldOrAChildOfItButNotItsParent)
{
    const FakeApp editor = addApp(kEditorPID, "org.example.editor");
    focus(editor);
    const auto target = writer->captureFrontmostEditableTarget();
    ASSERT_TRUE(target);
    EXPECT_TRUE(writer->exactFocusMatches(*target));

    auto child = FakeElement::make(kEditorPID);
    child->relate(AccessibleRelation::parent, editor.field);
    // Both sources of focus are moved to the child. If one still named the field itself, the match
    // could succeed without looking at parents.
    editor.app->relate(AccessibleRelation::focusedElement, child);
    static_cast<FakeElement&>(*desktop->systemWide).relate(AccessibleRelation::focusedElement, child);
    EXPECT_TRUE(writer->exactFocusMatches(*target));

    auto parent = FakeElement::make(kEditorPID);
    // The match goes from the focused element up to the field and not the other way. Focus on a
    // container of the field says nothing about which of its children would receive the text.
    editor.field->relate(AccessibleRelation::parent, parent);
    editor.app->relate(AccessibleRelation::focusedElement, parent);
    static_cast<FakeElement&>(*desktop->systemWide).relate(AccessibleRelation::focusedElement, parent);
    EXPECT_FALSE(writer->exactFocusMatches(*target));
}

// A focus lookup searches the application's element tree, so the second
// source of focus is asked only when the first does not settle it.
TEST_F(PasteTargetTest, EachSourceOfFocusIsAskedOnlyWhenTheOneBeforeDoesNotSettleIt)
{
    const FakeApp editor = addApp(kEditorPID, "org.example.editor");
    focus(editor);
    auto& systemWide = static_cast<FakeElement&>(*desktop->systemWide);
    // The counters are mutable, so [] works on a const element and gives 0 for a relation that was
    // never asked for.
    const auto focusLookups = [](const FakeElement& e) { return e.lookups[AccessibleRelation::focusedElement]; };

    // Capture: the system-wide focus first.
    const auto target = writer->captureFrontmostEditableTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(focusLookups(systemWide), 1);
    // Zero, although the application could have named the same field: the first source settled it,
    // so the second search must not happen.
    EXPECT_EQ(focusLookups(*editor.app), 0);
    EXPECT_EQ(editor.app->lookups[AccessibleRelation::focusedWindow], 0) << "the field names its window";

    // The focus check: the application's own focus first.
    systemWide.lookups.clear();
    EXPECT_TRUE(writer->exactFocusMatches(*target));
    EXPECT_EQ(focusLookups(*editor.app), 1);
    EXPECT_EQ(focusLookups(systemWide), 0);

    // Where the first answer does not settle it, the second is asked.
    editor.app->lookups.clear();
    // The application is still asked, and counted, but now names no element, which leaves the
    // question open for the system-wide element.
    editor.app->relate(AccessibleRelation::focusedElement, nullptr);
    EXPECT_TRUE(writer->exactFocusMatches(*target));
    EXPECT_EQ(focusLookups(*editor.app), 1);
    EXPECT_EQ(focusLookups(systemWide), 1);

    systemWide.lookups.clear();
    editor.app->lookups.clear();
    // The reverse for a capture: the application names the field again while the system-wide
    // element names nothing.
    editor.app->relate(AccessibleRelation::focusedElement, editor.field);
    systemWide.relate(AccessibleRelation::focusedElement, nullptr);
    const auto fromApplication = writer->captureFrontmostEditableTarget();
    ASSERT_TRUE(fromApplication);
    EXPECT_EQ(fromApplication->focusedElement, editor.field);
    EXPECT_EQ(focusLookups(systemWide), 1);
    EXPECT_EQ(focusLookups(*editor.app), 1);
}

TEST_F(PasteTargetTest, FocusRequestToleratesAppsThatCannotSetFocus)
{
    const FakeApp editor = addApp(kEditorPID, "org.example.editor");
    focus(editor);
    const auto target = writer->captureFrontmostEditableTarget();
    ASSERT_TRUE(target);
    struct Row {
        AXError code;
        bool answer;
    };
    // Unsupported and incomplete requests pass as well as success, because some applications can't
    // set focus and may have it in the right place anyway. A plain failure doesn't pass.
    for (Row row : {Row{AXError::success, true}, Row{AXError::attributeUnsupported, true},
             Row{AXError::cannotComplete, true}, Row{AXError::failure, false}}) {
        // The new result replaces that of the row before, so one field serves all four rows.
        editor.field->results[ElementRequest::focus] = row.code;
        EXPECT_EQ(W::requestExactFocus(*target), row.answer) << int(row.code);
    }
    // The field's window is raised too, not just the field focused.
    EXPECT_TRUE(editor.window->requests.contains(ElementRequest::raise));
}

TEST_F(PasteTargetTest, ActivationChecksIdentityAndSkipsAFrontmostTarget)
{
    const FakeApp editor = addApp(kEditorPID, "org.example.editor");
    focus(editor);
    auto target = writer->captureFrontmostEditableTarget();
    ASSERT_TRUE(target);
    EXPECT_TRUE(writer->activateTarget(*target));
    EXPECT_TRUE(desktop->activations.isEmpty()) << "already in front";

    // This pid has no entry in `apps`, so the desktop reports no application in front at all, and
    // the target can no longer count as being there already.
    desktop->frontPID = kOtherPID;
    desktop->apps[kEditorPID].isHidden = true;
    // The desktop refuses to activate, while the fake elements still answer success to raise and
    // similar requests. Those must be enough for a true answer.
    desktop->activationSucceeds = false;
    EXPECT_TRUE(writer->activateTarget(*target)) << "accessibility raise still counts";
    // The application was marked hidden above, so it has to be made visible as well. One entry in
    // each list also shows that the earlier call, with the target already in front, asked for
    // nothing.
    EXPECT_EQ(desktop->unhidden, QList<qint32>{kEditorPID});
    EXPECT_EQ(desktop->activations, QList<qint32>{kEditorPID});

    // The pid still runs, but under another bundle than the target now names, so the text must not
    // go there.
    target->bundleIdentifier = "org.example.other";
    EXPECT_FALSE(writer->activateTarget(*target));
}
