/*
 * Drives a Markdown editor with simulated keys and cursor changes, while a binding keeps its text
 * in a plain string. SetUp() builds the view, load() replaces the text and clears the counters,
 * and the input helpers then act on the text edit. Typing, pressing and loading drain pending
 * events before they return; selecting does not.
 */
#pragma once

#include "MarkdownTestSupport.h"

#include "VelmoraTrovik/markdown/VelmoraFormattedScrollView.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>

#include <memory>

namespace velmora::test {

// One editor view in a shown window, bound to `markdown`, with counts of
// what it wrote back.
class MarkdownEditorTest : public MarkdownTest {
protected:
    void SetUp() override { build(nullptr); }

    void build(VelmoraFormattedTextBridge* external)
    {
        // The old view goes before the new one is made, so two editors never share the string.
        editor.reset();
        VLBinding<QString> binding {
            [this] { return markdown; },
            [this](const QString& value) {
                markdown = value;
                ++writes;
            },
        };
        editor = std::make_unique<VelmoraMarkdownEditorView>(
            binding, defaults, [this] { return language; }, external);
        QObject::connect(
            editor.get(), &VelmoraMarkdownEditorView::textChanged, [this](const QString&) { ++announced; });
        editor->resize(800, 600);
        editor->show();
        editor->activateWindow();
        // setFocus() waits for an active window, so activation comes first.
        QApplication::setActiveWindow(editor.get());
        edit().setFocus();
        editor->update();
        settle();
    }

    void load(const QString& text)
    {
        // Assigning the string bypasses the setter, so update() has to make the view read it. The
        // counters are cleared after settling, which leaves out writes caused by the load itself.
        markdown = text;
        editor->update();
        settle();
        writes = 0;
        announced = 0;
    }

    static void settle() { velmora::test::drainEvents(); }

    VelmoraFormattedTextEdit& edit() const { return editor->textEdit(); }
    VelmoraFormattedTextBridge& bridge() const { return editor->bridge(); }

    // `from` is the anchor and `to` the caret, so from > to selects backwards.
    void select(int from, int to)
    {
        QTextCursor cursor(edit().document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        edit().setTextCursor(cursor);
    }
    void caret(int at) { select(at, at); }
    // characterCount() includes the final paragraph separator: "ab" counts 3 and ends at 2, an
    // empty document ends at 0.
    void caretAtEnd() { caret(edit().document()->characterCount() - 1); }
    void selectAll() { select(0, edit().document()->characterCount() - 1); }
    int displayLength() const { return edit().document()->characterCount() - 1; }

    void type(const QString& text)
    {
        QTest::keyClicks(&edit(), text);
        settle();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&edit(), key, modifiers);
        settle();
    }

    QString markdown;
    AppLanguage language = AppLanguage::en;
    int writes = 0;
    int announced = 0;
    // Declared last so that it is destroyed first, while the members its callbacks use still
    // exist.
    std::unique_ptr<VelmoraMarkdownEditorView> editor;
};

} // namespace velmora::test
