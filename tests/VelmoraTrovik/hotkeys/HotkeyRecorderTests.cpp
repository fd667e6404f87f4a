/*
 * Sends synthetic key and mouse events to a widget beside the recorder and checks both what the
 * recorder reports and what still reaches that neighbour. A shortcut captured this way proves that
 * recording watches input meant for other widgets. The fixture collects the recorder's signals in
 * lists and counters, which the tests read straight after each event because delivery is
 * synchronous. Recording starts from a click on the field or from setRecording, and ends by a
 * capture, a cancel, a clear, the caller or the recorder's destruction.
 */
#include "VelmoraTrovik/hotkeys/HotkeyRecorder.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace velmora;

namespace {

// Qt reports both Ctrl keys as Qt::Key_Control, so this native value is what tells the right one
// from the left.
constexpr quint32 kControlRKeysym = 0xffe4;

// Another widget of the settings window: counts the keys (modifier keys
// aside, which the recorder lets through) and clicks that reach it.
class Bystander final : public QWidget {
public:
    int keyPresses = 0;
    int mousePresses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // QTest sends the modifiers of a click as key presses of their own: K with Meta and Shift
        // arrives as Shift, Meta, then K. Counting the first two would break the checks for zero
        // presses even though K was swallowed.
        const int key = event->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            ++keyPresses;
    }
    void mousePressEvent(QMouseEvent*) override { ++mousePresses; }
};

// googletest builds a new fixture for each test, so counters start at zero and a recording left
// running does not carry over.
class RecorderFixture : public ::testing::Test {
protected:
    RecorderFixture()
    {
        auto* layout = new QVBoxLayout(&window);
        recorder = new HotkeyRecorder(&window);
        // Has no parent yet; adding it to the layout below hands it to the window, which then owns
        // both widgets, so neither is deleted by hand.
        bystander = new Bystander;
        bystander->setFixedSize(50, 50);
        layout->addWidget(recorder);
        layout->addWidget(bystander);
        recorder->configure(QStringLiteral("Recording shortcut"), QStringLiteral("None"), QStringLiteral("Press keys…"),
            QStringLiteral("Clear shortcut"));
        // With neither a binding nor a legacy text the field shows the configured empty text, the
        // state from which the display test starts.
        recorder->updateDisplay(std::nullopt, QString());
        // These lambdas have no context object, so Qt calls them inside the emitting call and does
        // not drop them when the fixture goes; the destructor has to disconnect them.
        QObject::connect(recorder, &HotkeyRecorder::bindingCaptured, [this](const HotkeyBinding& b) { bindings.push_back(b); });
        QObject::connect(recorder, &HotkeyRecorder::legacyShortcutCaptured, [this](const QString& s) { legacy.push_back(s); });
        QObject::connect(recorder, &HotkeyRecorder::rejected, [this] { ++rejections; });
        QObject::connect(recorder, &HotkeyRecorder::cancelled, [this] { ++cancellations; });
        QObject::connect(recorder, &HotkeyRecorder::cleared, [this] { ++clears; });
        QObject::connect(recorder, &HotkeyRecorder::recordingStateChanged, [this](bool on) { states.push_back(on); });
        window.show();
    }

    ~RecorderFixture() override
    {
        // The window, and the recorder in it, goes after the lists the
        // recorder's signals fill.
        QObject::disconnect(recorder, nullptr, nullptr, nullptr);
    }

    // Acts as a toggle: a click starts recording when idle and cancels it when one is running.
    void clickField() { QTest::mouseClick(recorder->field(), Qt::LeftButton); }

    // Right Ctrl as the X11 platform delivers it: Qt's Control key with its
    // native keysym.
    void rightCtrl(QEvent::Type type)
    {
        // Built by hand because QTest's key functions take no native values; the last three
        // arguments are the native scan code, virtual key and modifiers.
        QKeyEvent event(type, Qt::Key_Control, type == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier, 105,
                        kControlRKeysym, 0);
        QApplication::sendEvent(bystander, &event);
    }

    // Declared first and so destroyed last, after the vectors below. The right Ctrl test ends
    // while still recording, and a recorder destroyed in that state emits recordingStateChanged.
    QWidget window;
    HotkeyRecorder* recorder = nullptr;
    Bystander* bystander = nullptr;
    std::vector<HotkeyBinding> bindings;
    std::vector<QString> legacy;
    std::vector<bool> states;
    int rejections = 0;
    int cancellations = 0;
    int clears = 0;
};

} // namespace

TEST_F(RecorderFixture, ModifiedKeyBecomesABindingAndIsSwallowed)
{
    clickField();
    ASSERT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->displayedText(), QStringLiteral("Press keys…"));

    QTest::keyClick(bystander, Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier);
    ASSERT_EQ(bindings.size(), 1u);
    // 40 is the K key and 0x120000 is Super (0x100000) plus Shift (0x20000).
    EXPECT_EQ(bindings[0], (HotkeyBinding{40, 0x120000}));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(bystander->keyPresses, 0);
    // The capture itself switches recording off, with one change each way, and does not count as a
    // cancel.
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_EQ(cancellations, 0);

    // Recording has ended: keys reach the window again.
    QTest::keyClick(bystander, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bystander->keyPresses, 1);

    // The legacy text is passed along to show that a binding takes precedence over it.
    recorder->updateDisplay(bindings[0], QStringLiteral("Right Ctrl"));
    EXPECT_EQ(recorder->displayedText(), QStringLiteral("Shift+Super+K"));
}

TEST_F(RecorderFixture, KeysABindingCannotHaveAreRejectedAndRecordingGoesOn)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<HotkeyBinding> binding;
    };
    // Without a modifier F5 and F19 are accepted, while F20 and a plain letter are not. Space with
    // Ctrl and Alt gives 0x40000 + 0x80000 = 0xC0000.
    const Case cases[] = {
        {Qt::Key_K, Qt::NoModifier, std::nullopt},
        {Qt::Key_F20, Qt::NoModifier, std::nullopt},
        {Qt::Key_F5, Qt::NoModifier, HotkeyBinding{96, 0}},
        {Qt::Key_F19, Qt::NoModifier, HotkeyBinding{80, 0}},
        {Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, HotkeyBinding{49, 0xC0000}},
        // No stored key code for this key: nothing to bind.
        {Qt::Key_Eacute, Qt::ControlModifier, std::nullopt},
    };
    for (const Case& c : cases) {
        bindings.clear();
        rejections = 0;
        recorder->setRecording(true);
        QTest::keyClick(bystander, c.key, c.modifiers);
        if (c.binding) {
            EXPECT_EQ(bindings, std::vector<HotkeyBinding>{*c.binding}) << c.key;
            EXPECT_FALSE(recorder->isRecording()) << c.key;
        } else {
            EXPECT_TRUE(bindings.empty()) << c.key;
            // Exactly one: in the Ctrl+É case the press of Ctrl itself must not be reported as a
            // rejection too.
            EXPECT_EQ(rejections, 1) << c.key;
            EXPECT_TRUE(recorder->isRecording()) << c.key;
        }
        // A rejected key leaves recording on, so it is stopped here before the next case. After a
        // capture it is already off and this call changes nothing.
        recorder->setRecording(false);
    }
    // Rejected keys are swallowed as well as captured ones.
    EXPECT_EQ(bystander->keyPresses, 0);
    EXPECT_EQ(cancellations, 0);
}

TEST_F(RecorderFixture, RightCtrlAloneIsTheFnShortcutUnlessAnotherKeyJoins)
{
    clickField();
    rightCtrl(QEvent::KeyPress);
    // Left carries no modifier here, so it makes no binding. Coming between the press and release
    // of right Ctrl, it also keeps that release from counting as Fn.
    QTest::keyClick(bystander, Qt::Key_Left);
    rightCtrl(QEvent::KeyRelease);
    EXPECT_TRUE(legacy.empty());
    EXPECT_TRUE(bindings.empty());
    EXPECT_TRUE(recorder->isRecording());

    // A plain release without a press seen during recording records nothing.
    rightCtrl(QEvent::KeyRelease);
    EXPECT_TRUE(legacy.empty());

    // A press directly followed by its release, with no other key between, is what yields "Fn" and
    // ends recording.
    rightCtrl(QEvent::KeyPress);
    rightCtrl(QEvent::KeyRelease);
    EXPECT_EQ(legacy, std::vector<QString>{QStringLiteral("Fn")});
    EXPECT_FALSE(recorder->isRecording());

    // Left Ctrl is only a modifier and never ends recording by itself.
    legacy.clear();
    clickField();
    // QTest supplies no right Ctrl keysym, so this stands for the other Ctrl key.
    QTest::keyPress(bystander, Qt::Key_Control);
    QTest::keyRelease(bystander, Qt::Key_Control);
    EXPECT_TRUE(legacy.empty());
    EXPECT_TRUE(recorder->isRecording());
}

TEST_F(RecorderFixture, MiddleClickAnywhereIsTheMouseShortcutOtherButtonsPassThrough)
{
    clickField();
    QTest::mouseClick(bystander, Qt::BackButton);
    EXPECT_EQ(bystander->mousePresses, 1);
    EXPECT_TRUE(recorder->isRecording());

    QTest::mouseClick(bystander, Qt::MiddleButton);
    EXPECT_EQ(legacy, std::vector<QString>{QStringLiteral("MouseMiddle")});
    // Still 1 from the back button: the middle press was taken before it got to the widget.
    EXPECT_EQ(bystander->mousePresses, 1);
    EXPECT_FALSE(recorder->isRecording());

    // Not recording: the middle button is the window's again.
    QTest::mouseClick(bystander, Qt::MiddleButton);
    EXPECT_EQ(bystander->mousePresses, 2);
    EXPECT_EQ(legacy.size(), 1u);
}

TEST_F(RecorderFixture, EscapeAndSecondClickCancelWithNoticeClearButtonWithout)
{
    clickField();
    QTest::keyClick(bystander, Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(cancellations, 1);

    clickField();
    clickField();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(cancellations, 2);

    clickField();
    // Clearing ends recording too, but is reported through cleared alone, so the cancel count
    // stays at 2.
    QTest::mouseClick(recorder->clearButton(), Qt::LeftButton);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(cancellations, 2);
    EXPECT_EQ(clears, 1);

    // The caller stopping it is silent too.
    recorder->setRecording(true);
    recorder->setRecording(false);
    EXPECT_EQ(cancellations, 2);
    EXPECT_TRUE(bindings.empty());
    EXPECT_TRUE(legacy.empty());
}

TEST_F(RecorderFixture, DisplayFallsBackToLegacyThenEmptyAndHoldsWhileRecording)
{
    EXPECT_EQ(recorder->displayedText(), QStringLiteral("None"));
    recorder->updateDisplay(std::nullopt, QStringLiteral("Right Ctrl"));
    EXPECT_EQ(recorder->displayedText(), QStringLiteral("Right Ctrl"));
    recorder->updateDisplay(HotkeyBinding{96, 0}, QStringLiteral("Right Ctrl"));
    EXPECT_EQ(recorder->displayedText(), QStringLiteral("F5"));

    recorder->setRecording(true);
    // Would read "Ctrl+K", but an update during recording must not replace the prompt.
    recorder->updateDisplay(HotkeyBinding{40, 0x40000}, QString());
    EXPECT_EQ(recorder->displayedText(), QStringLiteral("Press keys…"));
    // Cancelling leaves the recording text for the caller's next update.
    recorder->setRecording(false);
    EXPECT_EQ(recorder->displayedText(), QStringLiteral("Press keys…"));
    // The same update as before now takes effect, because recording is off.
    recorder->updateDisplay(HotkeyBinding{40, 0x40000}, QString());
    EXPECT_EQ(recorder->displayedText(), QStringLiteral("Ctrl+K"));
}

// A binding reads as a PC keyboard names its keys, in the order Linux
// desktops write a chord; the accessible description says the same.
TEST_F(RecorderFixture, BindingShowsItsKeysByTheirPcNamesJoinedWithPlus)
{
    struct Case {
        HotkeyBinding binding;
        const char* shown;
    };
    // The flags add up: 0x1E0000 is Shift 0x20000 + Ctrl 0x40000 + Alt 0x80000 + Super 0x100000,
    // and 0x840000 is Ctrl plus the Fn flag 0x800000. The order of the names is fixed and does not
    // follow the size of the flags.
    const Case cases[] = {
        {HotkeyBinding{40, 0xC0000}, "Ctrl+Alt+K"},
        {HotkeyBinding{49, 0x120000}, "Shift+Super+Space"},
        {HotkeyBinding{3, 0x1E0000}, "Ctrl+Alt+Shift+Super+F"},
        {HotkeyBinding{49, 0x1E0000}, "Ctrl+Alt+Shift+Super+Space"},
        {HotkeyBinding{123, 0x80000}, "Alt+←"},
        {HotkeyBinding{96, 0}, "F5"},
        // Fn is never part of the text.
        {HotkeyBinding{40, 0x840000}, "Ctrl+K"},
    };
    const QWidget* field = recorder->field();
    for (const Case& c : cases) {
        recorder->updateDisplay(c.binding, QStringLiteral("Right Ctrl"));
        // The field shows the whole text, or, when even the smallest type
        // cannot hold it, a shortened one with the whole text as its tip.
        const QString shown = field->toolTip().isEmpty() ? recorder->displayedText() : field->toolTip();
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.shown;
        if (!field->toolTip().isEmpty()) {
            EXPECT_TRUE(recorder->displayedText().contains(QChar(0x2026))) << c.shown;
        }
        EXPECT_EQ(recorder->accessibleDescription(), QString::fromUtf8(c.shown)) << c.shown;
        // The font is read after the update, since the field may have picked a smaller size to
        // make the text fit.
        EXPECT_LE(QFontMetrics(field->font()).horizontalAdvance(recorder->displayedText()), field->width())
            << c.shown;
    }
    // Comes after the long chords on purpose: a reduced font size or a tip left over from them
    // would show up here.
    recorder->updateDisplay(HotkeyBinding{40, 0xC0000}, QString());
    EXPECT_EQ(field->font().pointSize(), 13) << "a short chord keeps the full size";
    EXPECT_TRUE(field->toolTip().isEmpty()) << "a tip is left from a longer text";
}

TEST(HotkeyRecorder, GoingAwayWhileRecordingEndsRecordingAndStopsListening)
{
    std::vector<bool> states;
    Bystander bystander;
    {
        // The inner block destroys the recorder while it is recording. The list and the bystander
        // are declared outside, so they outlive it and can be checked afterwards.
        HotkeyRecorder recorder;
        QObject::connect(&recorder, &HotkeyRecorder::recordingStateChanged, [&](bool on) { states.push_back(on); });
        recorder.setRecording(true);
    }
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    // A recorder still listening would have swallowed this chord, as it does in the fixture tests.
    QTest::keyClick(&bystander, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(bystander.keyPresses, 1);
}

TEST_F(RecorderFixture, IdleRecorderTakesNothing)
{
    QTest::keyClick(bystander, Qt::Key_K, Qt::ControlModifier);
    QTest::mouseClick(bystander, Qt::MiddleButton);
    EXPECT_EQ(bystander->keyPresses, 1);
    EXPECT_EQ(bystander->mousePresses, 1);
    EXPECT_TRUE(bindings.empty());
    EXPECT_TRUE(legacy.empty());
    // Calls the handler directly, without a Qt event; false means that the input was not taken.
    EXPECT_FALSE(recorder->handle(HotkeyRecorder::Input{HotkeyRecorder::Input::Type::otherMouseDown, std::nullopt, 0, 2}));
}
