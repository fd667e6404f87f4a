/*
 * Drives a single-line text field with keys, input-method events, focus changes and refresh()
 * calls, and compares what it shows with an owner's model reached through bindings. Typed text
 * goes to the model through the setter, which may trim it; the model's text comes back when the
 * field reads the getter again, for example on refresh, after a submit or when editing ends. Focus
 * asked for through the binding is applied later, so the tests call flush() before checking it.
 * The last tests cover field heights, clearing focus across windows, and the document title field.
 */
#include "VelmoraTrovik/designkit/VLDocumentTitleField.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <type_traits>

namespace velmora {
namespace {

using Field = VelmoraIsolatedTextField;

void flush()
{
    velmora::test::drainEvents();
}

// The owner's model of one field. A limit stands for a binding that trims
// what it is given.
struct Model {
    QString text;
    bool focused = false;
    // Counts setter calls, including those that leave the text as it was, so a test can tell an
    // echoed write from silence.
    int textWrites = 0;
    // A negative value means no limit, while 0 would trim every text to nothing.
    int maxLength = -1;

    VLBinding<QString> textBinding()
    {
        // The closures capture this, so the model has to stay in place and outlive the field that
        // holds the binding.
        return { [this] { return text; },
            [this](const QString& value) {
                ++textWrites;
                text = maxLength >= 0 ? value.left(maxLength) : value;
            } };
    }
    VLBinding<bool> focusBinding()
    {
        return { [this] { return focused; }, [this](const bool& value) { focused = value; } };
    }
};

// A shown, active window with a neighbouring line edit before the field.
class IsolatedFieldTest : public ::testing::Test {
protected:
    // The field reads this through a closure, so a test can change the language after the field is
    // built.
    AppLanguage language = AppLanguage::en;

    // Meant for one call per test, since it gives the window its layout and sets the member
    // pointers. The window is the parent of both line edits and deletes them.
    Field* makeField(Field::Configuration configuration, bool show = true)
    {
        auto* layout = new QVBoxLayout(&window);
        neighbour = new QLineEdit(&window);
        layout->addWidget(neighbour);
        field = new Field(
            std::move(configuration), [this] { return language; }, &window);
        layout->addWidget(field);
        if (show)
            showWindow();
        return field;
    }
    void showWindow()
    {
        window.show();
        window.activateWindow();
        // A failed ASSERT returns from this helper alone: the failure is recorded, but makeField()
        // still hands back its field and the test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    Field::Configuration configuration(bool trackFocus = true)
    {
        Field::Configuration c;
        c.placeholder = QStringLiteral("Title");
        c.text = model.textBinding();
        // Without this the configuration carries no focus binding at all, which is a different
        // state from a binding that reads false.
        if (trackFocus)
            c.isFocused = model.focusBinding();
        return c;
    }
    void focusField()
    {
        // The mouse reason imitates a click, the way into the field that Tab does not offer.
        field->setFocus(Qt::MouseFocusReason);
        flush();
        ASSERT_EQ(QApplication::focusWidget(), field);
    }
    void sendPreedit(const QString& preedit)
    {
        // Preedit text without a commit string starts or updates a composition. sendEvent()
        // delivers it before returning.
        QInputMethodEvent event(preedit, {});
        QApplication::sendEvent(field, &event);
    }
    void sendCommit(const QString& commit)
    {
        // The preedit text is empty here, so this event ends a running composition as it inserts
        // the committed text.
        QInputMethodEvent event;
        event.setCommitString(commit);
        QApplication::sendEvent(field, &event);
    }

    // Declared before the window, so it is destroyed after it: the window deletes the field, whose
    // bindings point into this model.
    Model model;
    QWidget window;
    QLineEdit* neighbour = nullptr;
    Field* field = nullptr;
};

TEST_F(IsolatedFieldTest, ReturnWritesTheTextBeforeSubmitAndShowsWhatTheActionLeaves)
{
    QString seenBySubmit;
    auto c = configuration();
    c.onSubmit = [&] {
        seenBySubmit = model.text;
        model.text.clear(); // the action clears the input
    };
    makeField(std::move(c));
    focusField();
    QTest::keyClicks(field, QStringLiteral("draft"));
    QTest::keyClick(field, Qt::Key_Return);

    EXPECT_EQ(seenBySubmit, QStringLiteral("draft"));
    // The action emptied the model while the field still had focus, so the field must read the
    // binding again after a submit even though editing goes on.
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(IsolatedFieldTest, ReturnWithoutSubmitActionIsLeftToTheLineEdit)
{
    makeField(configuration());
    QSignalSpy returnPressed(field, &QLineEdit::returnPressed);
    focusField();
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(model.text, QStringLiteral("abc"));
    EXPECT_EQ(returnPressed.count(), 1);
}

TEST_F(IsolatedFieldTest, EscapeTabAndShiftTabLeaveFocusNowhere)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab, so it needs a
    // case of its own.
    const Case cases[] = { { "escape", Qt::Key_Escape, Qt::NoModifier },
        { "tab", Qt::Key_Tab, Qt::NoModifier }, { "shift-tab", Qt::Key_Backtab, Qt::ShiftModifier } };
    makeField(configuration());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key of the previous round ended editing, so the field is focused afresh. The model
        // must hear of that first, or the check for false below would prove nothing.
        focusField();
        ASSERT_TRUE(model.focused);
        QTest::keyClick(field, c.key, c.modifiers);
        flush();
        // The window's own focus widget must be null too. If it still named the field, Qt would
        // hand the focus back when the window is next activated.
        EXPECT_EQ(window.focusWidget(), nullptr);
        EXPECT_FALSE(neighbour->hasFocus());
        EXPECT_FALSE(model.focused);
    }
}

TEST_F(IsolatedFieldTest, EscapeWithCancelActionOnlyRunsTheAction)
{
    int cancels = 0;
    auto c = configuration();
    c.onCancel = [&] { ++cancels; };
    makeField(std::move(c));
    focusField();
    QTest::keyClick(field, Qt::Key_Escape);
    flush();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(model.focused);
}

TEST_F(IsolatedFieldTest, TabFromANeighbourNeverEntersTheField)
{
    makeField(configuration());
    neighbour->setFocus();
    flush();
    QTest::keyClick(neighbour, Qt::Key_Tab);
    // Only the field is ruled out; where the focus goes instead is left open.
    EXPECT_NE(QApplication::focusWidget(), field);
}

TEST_F(IsolatedFieldTest, ModelChangesWaitWhileEditingAndShowWhenEditingEnds)
{
    model.text = QStringLiteral("old");
    makeField(configuration());
    EXPECT_EQ(field->text(), QStringLiteral("old"));
    focusField();
    QTest::keyClicks(field, QStringLiteral("!"));
    EXPECT_EQ(model.text, QStringLiteral("old!"));

    // The model changes behind a focused field. Showing that at once would replace text under the
    // user's cursor, so refresh() leaves "old!" in place.
    model.text = QStringLiteral("from elsewhere");
    field->refresh();
    EXPECT_EQ(field->text(), QStringLiteral("old!"));

    QTest::keyClick(field, Qt::Key_Tab);
    // "old!" reached the model earlier and has since been replaced there. Ending editing must
    // therefore read the model, not write the field's text once more, or the newer value would be
    // lost.
    EXPECT_EQ(field->text(), QStringLiteral("from elsewhere"));

    // Not editing: model changes are pushed, and the push is not echoed back.
    const int writes = model.textWrites;
    model.text = QStringLiteral("pushed");
    field->refresh();
    EXPECT_EQ(field->text(), QStringLiteral("pushed"));
    EXPECT_EQ(model.textWrites, writes);
}

TEST_F(IsolatedFieldTest, RefusedEditsSnapBackPerKeystrokeOnlyWhenAskedAndOtherwiseAtTheEnd)
{
    for (bool immediate : { true, false }) {
        SCOPED_TRACE(immediate);
        // Declared before host, so the bindings outlive the field that host deletes. A fresh model
        // and window in each round keep the two modes apart.
        Model limited;
        limited.maxLength = 3;
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        Field::Configuration c;
        c.text = limited.textBinding();
        c.rejectRejectedEditsImmediately = immediate;
        auto* limitedField = new Field(c, [this] { return language; }, &host);
        layout->addWidget(limitedField);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        limitedField->setFocus();
        QTest::keyClicks(limitedField, QStringLiteral("abcd"));
        EXPECT_EQ(limited.text, QStringLiteral("abc"));
        // The fourth key offers "abcd" and the setter keeps "abc". In immediate mode the field
        // reads that back at once; otherwise it shows "abcd" until Tab ends editing.
        EXPECT_EQ(limitedField->text(), immediate ? QStringLiteral("abc") : QStringLiteral("abcd"));
        QTest::keyClick(limitedField, Qt::Key_Tab);
        EXPECT_EQ(limitedField->text(), QStringLiteral("abc"));
    }
}

TEST_F(IsolatedFieldTest, InputMethodCompositionKeepsItsKeysAndDefersTheSnapBack)
{
    int submits = 0;
    int cancels = 0;
    // With a limit of one character, a longer commit is an edit that the model trims, which makes
    // the moment of the snap-back visible.
    model.maxLength = 1;
    auto c = configuration();
    c.rejectRejectedEditsImmediately = true;
    c.onSubmit = [&] { ++submits; };
    c.onCancel = [&] { ++cancels; };
    makeField(std::move(c));
    focusField();

    sendPreedit(QStringLiteral("ni"));
    ASSERT_TRUE(field->isComposing());
    // Preedit text is provisional and not yet part of the field's text, so the binding must not
    // hear of it.
    EXPECT_EQ(model.textWrites, 0);
    // During a composition these keys belong to the input method, for instance to confirm or drop
    // a candidate. Acting on them would submit or cancel half-typed text, or take the focus away
    // from the composition.
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_Tab);
    flush();
    EXPECT_EQ(submits, 0);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(QApplication::focusWidget(), field);

    // A commit that opens a new composition: the binding hears the text, the
    // snap-back waits for the composition to end.
    QInputMethodEvent commitAndCompose(QStringLiteral("hao"), {});
    // One event commits 你你 and opens the composition "hao". The model trims the commit to 你, but
    // resetting the field now would disturb the new composition, so the two differ for a while.
    commitAndCompose.setCommitString(QStringLiteral("你你"));
    QApplication::sendEvent(field, &commitAndCompose);
    EXPECT_EQ(model.text, QStringLiteral("你"));
    EXPECT_EQ(field->text(), QStringLiteral("你你"));

    // The commit makes the field's text 你你好, which the model again trims to 你. No composition is
    // left, so the field now takes over the trimmed text, and the Return below submits as usual.
    sendCommit(QStringLiteral("好"));
    EXPECT_FALSE(field->isComposing());
    EXPECT_EQ(field->text(), QStringLiteral("你"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(submits, 1);
}

TEST_F(IsolatedFieldTest, FocusRequestedBeforeShowingTakesEffectOnceOnScreen)
{
    model.focused = true;
    makeField(configuration(), /*show=*/false);
    flush();
    // A field that is not on screen cannot hold the focus. This flush must not use up the request,
    // which has to last until the window is shown.
    EXPECT_FALSE(field->hasFocus());
    showWindow();
    flush();
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(IsolatedFieldTest, DisabledFieldNeverTakesFocusFromTheBinding)
{
    auto c = configuration();
    c.isDisabled = true;
    makeField(std::move(c));
    model.focused = true;
    field->refresh();
    flush();
    EXPECT_NE(QApplication::focusWidget(), field);
}

TEST_F(IsolatedFieldTest, BindingSetToFalseWhileTypingEndsEditing)
{
    makeField(configuration());
    focusField();
    QTest::keyClicks(field, QStringLiteral("ab"));
    model.focused = false;
    field->refresh();
    EXPECT_EQ(QApplication::focusWidget(), field) << "the focus change is deferred";
    flush();
    // The focus ends nowhere instead of passing to the neighbour, the same result as leaving with
    // Escape or Tab.
    EXPECT_EQ(window.focusWidget(), nullptr);
}

TEST_F(IsolatedFieldTest, FieldWithoutFocusBindingNeverMovesFocusOnRefresh)
{
    makeField(configuration(/*trackFocus=*/false));
    neighbour->setFocus();
    flush();
    // No binding means no wanted state. Treating its absence as false could clear the focus that
    // the neighbour holds.
    field->refresh();
    flush();
    EXPECT_EQ(QApplication::focusWidget(), neighbour);
}

TEST_F(IsolatedFieldTest, FontFollowsTheInterfaceLanguageAtEachRefresh)
{
    language = AppLanguage::zhTW;
    // The window stays hidden, which shows that the font is set without waiting for the field to
    // appear.
    makeField(configuration(), /*show=*/false);
    EXPECT_EQ(field->font().families(), VLFont::families(AppLanguage::zhTW));
    language = AppLanguage::en;
    EXPECT_EQ(field->font().families(), VLFont::families(AppLanguage::zhTW)) << "kept until the next refresh";
    field->refresh();
    EXPECT_EQ(field->font().families(), VLFont::families(AppLanguage::en));
}

// A field cannot be made without an interface language.
static_assert(!std::is_constructible_v<Field, Field::Configuration, std::nullptr_t>);

TEST(VelmoraIsolatedTextFieldHeight, PlainFieldsFitTheirFontRoundedFieldsAreFixed)
{
    // Columns are style, font size and expected height. Plain heights do not add a constant
    // margin: size 10 gives 18, which is 8 more, while 15 gives 21, which is 6 more. The rounded
    // style gives 22 for both sizes.
    const std::tuple<Field::Style, qreal, int> table[] = {
        { Field::Style::plain, 10, 18 },
        { Field::Style::plain, 15, 21 },
        { Field::Style::plain, 16, 22 },
        { Field::Style::plain, 20, 27 },
        { Field::Style::roundedBorder, 10, 22 },
        { Field::Style::roundedBorder, 20, 22 },
    };
    for (const auto& [style, size, height] : table)
        EXPECT_EQ(Field::fieldHeight(style, size), height) << size;
}

TEST(VelmoraFocusSafety, ClearsFocusInEveryVisibleWindowAndLeavesHiddenOnesAlone)
{
    QWidget first;
    QWidget second;
    QWidget hidden;
    auto* firstEdit = new QLineEdit(&first);
    auto* secondEdit = new QLineEdit(&second);
    auto* hiddenEdit = new QLineEdit(&hidden);
    first.show();
    second.show();
    // In a hidden window setFocus() only records which widget is to have the focus there, and
    // focusWidget() reports that record. This is how the hidden window gets a state that can be
    // lost.
    for (QLineEdit* edit : { firstEdit, secondEdit, hiddenEdit })
        edit->setFocus();
    ASSERT_EQ(hidden.focusWidget(), hiddenEdit);

    VelmoraFocusSafety::clearKeyWindowFirstResponder();

    // Qt keeps a focus widget per window, so both shown windows are checked although at most one
    // of them has the keyboard.
    EXPECT_EQ(first.focusWidget(), nullptr);
    EXPECT_EQ(second.focusWidget(), nullptr);
    EXPECT_EQ(hidden.focusWidget(), hiddenEdit);
}

TEST(VLDocumentTitleField, TakesFocusJustAfterShowingAndIsIdentified)
{
    Model model;
    int submits = 0;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Created without a parent: addWidget() below places it under the window, which then deletes
    // it. The model and the counter are declared earlier because the title field's closures refer
    // to them.
    auto* title = new VLDocumentTitleField(
        model.textBinding(), QStringLiteral("Untitled"), [&] { ++submits; }, [] {},
        [] { return AppLanguage::en; });
    layout->addWidget(title);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    flush();

    // Nothing in this test calls setFocus(), so the title field must have asked for the focus
    // itself.
    EXPECT_TRUE(title->isFieldFocused());
    EXPECT_EQ(QApplication::focusWidget(), title->field());
    EXPECT_EQ(title->height(), 32);
    EXPECT_EQ(title->field()->objectName(), QStringLiteral("document.rename-field"));
    EXPECT_EQ(title->field()->font().weight(), QFont::DemiBold);

    QTest::keyClicks(title->field(), QStringLiteral("Notes"));
    QTest::keyClick(title->field(), Qt::Key_Return);
    EXPECT_EQ(model.text, QStringLiteral("Notes"));
    EXPECT_EQ(submits, 1);
}

} // namespace
} // namespace velmora
