/*
 * Checks that a monitor tied to one window turns plain Backspace and Delete presses into a
 * callback, and leaves them alone in text controls, in other windows, with modifiers held or while
 * disabled. Each test opens a small window of controls, creates a monitor from its button, sends
 * synthetic key presses and compares a call counter. The last one covers lifetime, with the
 * monitor destroyed first and then with the watched button destroyed first.
 */
#include "VelmoraTrovik/designkit/MuseumDeleteKeyMonitor.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {
namespace {

// A window with a button and the text controls that keep the key.
struct MonitorWindow {
    MonitorWindow()
    {
        auto* column = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("node"), &window);
        field = new QLineEdit(QStringLiteral("abc"), &window);
        text = new QPlainTextEdit(QStringLiteral("abc"), &window);
        combo = new QComboBox(&window);
        // Being editable is what makes the combo box a text control; the same box is later
        // switched back to show the difference.
        combo->setEditable(true);
        for (QWidget* widget : std::initializer_list<QWidget*> { button, field, text, combo })
            column->addWidget(widget);
        window.show();
    }
    // The window is held by value and owns the controls below as its children, so these pointers
    // are good until it is destroyed or a test deletes a control itself.
    QWidget window;
    QPushButton* button;
    QLineEdit* field;
    QPlainTextEdit* text;
    QComboBox* combo;
};

// Sends one key press to the window's focused widget; true when something
// swallowed it.
bool press(QWidget* target, int key, Qt::KeyboardModifiers modifiers)
{
    // The event goes directly to the target. Delivery and the accepted flag are both needed for a
    // true result, because a widget may receive a key and still ignore it.
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    const bool handled = QApplication::sendEvent(target, &event);
    // Completes the keystroke so that no widget is left halfway through a press; its result does
    // not count.
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
    return handled && event.isAccepted();
}

TEST(MuseumDeleteKeyMonitorTest, OnlyPlainDeletesInThePageWindowOutsideTextReachTheCallback)
{
    MonitorWindow page;
    MonitorWindow other;
    // The monitor watches the window of a widget inside the page.
    int calls = 0;
    auto monitor = std::make_unique<MuseumDeleteKeyMonitor>(page.button, [&] { ++calls; });

    // Together with two keys and the yes or no choices for text focus, window and enabled state,
    // these six make 96 combinations.
    const Qt::KeyboardModifiers modifiers[] { Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
        Qt::AltModifier, Qt::MetaModifier, Qt::KeypadModifier };
    for (const int key : { int(Qt::Key_Backspace), int(Qt::Key_Delete) }) {
        for (const Qt::KeyboardModifiers held : modifiers) {
            for (const bool textFocus : { false, true }) {
                for (const bool inPage : { true, false }) {
                    for (const bool enabled : { true, false }) {
                        MonitorWindow& where = inPage ? page : other;
                        QWidget* focus = textFocus ? static_cast<QWidget*>(where.field) : where.button;
                        focus->setFocus();
                        monitor->setEnabled(enabled);
                        // The counter runs on through all combinations, so each one is judged by
                        // its own difference.
                        const int before = calls;
                        const bool swallowed = press(focus, key, held);
                        // The keypad flag is no modifier.
                        const bool plain = held == Qt::NoModifier || held == Qt::KeypadModifier;
                        const bool expected = plain && !textFocus && inPage && enabled;
                        EXPECT_EQ(calls - before, expected ? 1 : 0)
                            << "key " << key << " modifiers " << int(held) << " text " << textFocus << " page "
                            << inPage << " enabled " << enabled;
                        // Swallowing is checked only here, because in the other cases the focused
                        // control may accept the key for its own use, as a line edit does with
                        // Backspace.
                        if (expected) {
                            EXPECT_TRUE(swallowed) << "the key goes no further";
                        }
                    }
                }
            }
        }
    }
}

TEST(MuseumDeleteKeyMonitorTest, TextControlsKeepTheKeyAndEditTheirText)
{
    MonitorWindow page;
    int calls = 0;
    MuseumDeleteKeyMonitor monitor(page.button, [&] { ++calls; });
    page.field->setFocus();
    // Position 3 is the end of "abc", so Backspace removes the "c" and leaves "ab".
    page.field->setCursorPosition(3);
    press(page.field, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_EQ(page.field->text(), QStringLiteral("ab"));
    page.text->setFocus();
    page.text->moveCursor(QTextCursor::End);
    press(page.text, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_EQ(page.text->toPlainText(), QStringLiteral("ab"));
    page.combo->setFocus();
    press(page.combo, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_TRUE(MuseumDeleteKeyMonitor::editsText(page.combo));
    // The answer follows the combo box's present state, not the state it had when the monitor was
    // created.
    page.combo->setEditable(false);
    EXPECT_FALSE(MuseumDeleteKeyMonitor::editsText(page.combo)) << "a plain pop-up list is no text";
    EXPECT_EQ(calls, 0);
}

TEST(MuseumDeleteKeyMonitorTest, NoFilterIsLeftOnceTheMonitorGoes)
{
    MonitorWindow page;
    int calls = 0;
    auto monitor = std::make_unique<MuseumDeleteKeyMonitor>(page.button, [&] { ++calls; });
    page.button->setFocus();
    press(page.button, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(calls, 1);
    // Destroying the monitor must also end its hold on key events: the same press that raised the
    // counter to 1 now leaves it there.
    monitor.reset();
    EXPECT_FALSE(press(page.button, Qt::Key_Delete, Qt::NoModifier) && calls > 1);
    EXPECT_EQ(calls, 1);
    // The page's own widgets go before the monitor: nothing is called.
    auto orphan = std::make_unique<MuseumDeleteKeyMonitor>(page.button, [&] { ++calls; });
    // A deleted child removes itself from its parent, so the window will not delete it again. From
    // here on the button pointer must not be used.
    delete page.button;
    page.field->setFocus();
    press(page.field, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace velmora::test
