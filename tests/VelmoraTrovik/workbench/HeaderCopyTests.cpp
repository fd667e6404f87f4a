/*
 * These tests check what the header's copy action puts on the clipboard: the text as the mounted
 * editor displays it, not the markdown behind it. The fixture swaps the screen's copy function for
 * one that appends to a list, mounts a markdown editor on the raw or the structured bridge, and
 * calls copyPrimaryFromHeader on a title-editing object that is given both bridges. The inputs and
 * the state decide which document is copied, so a test sets them first, then mounts the editor,
 * then copies.
 */
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/workbench/WorkbenchRecordTestSupport.h"

#include "support/LongSessionScreenEnvironment.h"

#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

// The header's copy over the fixture's drafts and bridges, with an editor
// mounted on the bridge of the pane in view; what reaches the clipboard is
// kept.
class HeaderCopyTest : public WorkbenchRecordTest {
protected:
    // The local environment hides the fixture's member of the same name, hence this->environment.
    // The copy function has to be replaced before the environment is moved into the screen model.
    HeaderCopyTest()
    {
        LongSessionViewModel::Environment environment
            = longSessionScreenEnvironment(*settings, clock, &this->environment);
        environment.copyPlainText = [this](const QString& text) { copied.append(text); };
        clipboardScreen = std::make_unique<test::ProjectedLongSessionModel>(base(), std::move(environment));
    }
    // A new object is made for each call. It reads inputs through a function, so it sees the
    // values a test set last.
    LongSessionRecordTitleEditing editing()
    {
        return LongSessionRecordTitleEditing(
            LongSessionRecordTitleEditing::Environment { state, *clipboardScreen, *coordinator, *drafts,
                rawBridge, structuredBridge, [] { return AppLanguage::en; }, [this] { return inputs; } });
    }
    std::unique_ptr<VelmoraMarkdownEditorView> mount(VelmoraFormattedTextBridge& bridge, QString& markdown)
    {
        // The binding reads and writes the caller's string by reference. The string must outlive
        // the editor, so the tests declare it first.
        VLBinding<QString> text { [&markdown] { return markdown; },
            [&markdown](const QString& value) { markdown = value; } };
        auto editor = std::make_unique<VelmoraMarkdownEditorView>(
            text, settings->defaults(), [] { return AppLanguage::en; }, &bridge);
        editor->resize(600, 400);
        editor->show();
        editor->update(VelmoraFormattedTextOptions {});
        // Pending show and layout events are handled here, so a test does not copy from an editor
        // that is still waiting for them.
        QCoreApplication::processEvents();
        return editor;
    }

    std::unique_ptr<test::ProjectedLongSessionModel> clipboardScreen;
    LongSessionWorkbenchInputs inputs;
    QStringList copied;
};

} // namespace

TEST_F(HeaderCopyTest, theAiDraftIsCopiedAsItsEditorShowsIt)
{
    inputs.structuredText = QStringLiteral("- first point\n- second point");
    inputs.structurePhase = StructureUIPhase::completed;
    state.update([](Fields& f) {
        f.minimalDocumentTab = LongSessionWorkbenchState::MinimalDocumentTab::structured;
        f.structuredEditDraft = QStringLiteral("- first point\n- second point");
        // Draft and baseline are the same text, so the draft holds no change against its baseline.
        f.structuredEditBaseline = f.structuredEditDraft;
    });
    QString markdown = state.fields().structuredEditDraft;
    const auto editor = mount(structuredBridge, markdown);
    editing().copyPrimaryFromHeader();
    ASSERT_EQ(copied.size(), 1);
    // The displayed form: the list markers are not the stored "- ".
    EXPECT_TRUE(copied[0].contains(QStringLiteral("first point")));
    EXPECT_FALSE(copied[0].startsWith(QStringLiteral("- "))) << copied[0].toStdString();
    // The copied text must match the view exactly; the checks above would also pass with a line
    // missing.
    EXPECT_EQ(copied[0], structuredBridge.textView()->toPlainText());
}

TEST_F(HeaderCopyTest, anEmptyRawEditorCopiesNothingAndAFilledOneItsText)
{
    inputs.rawEditingAllowed = true;
    inputs.phase = LongSessionPhase::completed;
    // The editor is mounted on an empty string. Copying must then leave the list empty, not add an
    // empty text to it.
    QString markdown;
    const auto editor = mount(rawBridge, markdown);
    editing().copyPrimaryFromHeader();
    EXPECT_TRUE(copied.isEmpty());

    editor->setFocus();
    // The words arrive as key events, so the copied text has to come from what the editor took in,
    // not from a string set beforehand.
    QTest::keyClicks(&editor->textEdit(), QStringLiteral("Typed words"));
    QCoreApplication::processEvents();
    editing().copyPrimaryFromHeader();
    // The list is compared as a whole: one entry also shows that the first copy added nothing.
    EXPECT_EQ(copied, QStringList { QStringLiteral("Typed words") });
}

} // namespace velmora::test
