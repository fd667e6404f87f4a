/*
 * Drives the recording shortcut card with synthesized mouse and key events and checks what the
 * recorder shows, what the settings store and when hotkeys are suspended. Tests that need a
 * starting value put it into the settings before makeView() and show(), then send input through
 * the field or the window. Stored values are read straight after the input, while redrawn text is
 * read after settle().
 */
#include "SettingsViewFixture.h"

#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/hotkeys/HotkeyRecorder.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

namespace velmora {
namespace {

constexpr quint32 kControlRKeysym = 0xffe4;

class SettingsRecordingCard : public test::SettingsViewFixture {
public:
    HotkeyRecorder* recorder() const { return view->shortcutRecorder(); }
    QString caption() const { return find<QLabel>(QStringLiteral("settings.shortcutCaption"))->text(); }
    // The ASSERT makes this helper return early on failure, but the calling test carries on, so
    // later checks there may fail as a consequence.
    void startListening()
    {
        QTest::mouseClick(recorder()->field(), Qt::LeftButton);
        ASSERT_TRUE(recorder()->isRecording());
    }
    // Right Ctrl as X11 delivers it: the Control key with its own keysym.
    void rightCtrl(QEvent::Type type)
    {
        // Left and right Ctrl are both Qt::Key_Control, so the event is built with the constructor
        // that takes native codes: 105 goes in as the scan code and the keysym as the native
        // virtual key.
        QKeyEvent event(type, Qt::Key_Control,
            type == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier, 105, kControlRKeysym, 0);
        QApplication::sendEvent(view->window(), &event);
    }
};

TEST_F(SettingsRecordingCard, HotkeysAreSuspendedWhileTheRecorderListensAndResumedWhenTheViewGoes)
{
    SettingsView& v = makeView();
    show();
    startListening();
    EXPECT_TRUE(v.isCapturingShortcut());
    // Starting to listen adds true and stopping adds false. Comparing the whole vector also
    // catches a second suspend.
    EXPECT_EQ(suspensions, std::vector<bool> { true });
    EXPECT_EQ(caption(), SettingsL10n::shortcutDesc(false, true, AppLanguage::en));

    // Hiding ends the recording without any key or click. The view object still exists afterwards,
    // so v and recorder() stay readable.
    v.hide();
    EXPECT_FALSE(v.isCapturingShortcut());
    EXPECT_FALSE(recorder()->isRecording());
    EXPECT_EQ(suspensions, (std::vector<bool> { true, false }));
}

TEST_F(SettingsRecordingCard, RecorderInputsStoreWhatTheyCapture)
{
    // storedShortcut and shown differ on purpose: Shift+Meta+K is stored as ⇧⌘K and shown as
    // Shift+Super+K, and only that row also leaves a binding.
    struct Case {
        const char* name;
        std::function<void(SettingsRecordingCard&)> input;
        QString storedShortcut;
        bool storesBinding;
        QString shown;
    };
    const Case cases[] = {
        { "binding",
            [](SettingsRecordingCard& f) {
                QTest::keyClick(f.view->window(), Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier);
            },
            QStringLiteral("⇧⌘K"), true, QStringLiteral("Shift+Super+K") },
        { "right ctrl alone",
            [](SettingsRecordingCard& f) {
                f.rightCtrl(QEvent::KeyPress);
                f.rightCtrl(QEvent::KeyRelease);
            },
            QStringLiteral("Fn"), false, QStringLiteral("Right Ctrl") },
        { "middle button",
            [](SettingsRecordingCard& f) { QTest::mouseClick(f.view->window(), Qt::MiddleButton); },
            QStringLiteral("MouseMiddle"), false, QStringLiteral("Middle mouse") },
    };
    for (const Case& c : cases) {
        // No row captures F6, so a capture that stored nothing would fail the storage check. The
        // second row also relies on this call dropping the binding the first row left.
        settings->setRecordingShortcut(QStringLiteral("F6"));
        makeView();
        show();
        // The vector outlives a row. Without clearing it the second row would end with at least
        // true, false, true, false and fail.
        suspensions.clear();
        startListening();
        c.input(*this);
        EXPECT_FALSE(recorder()->isRecording()) << c.name;
        EXPECT_FALSE(view->isCapturingShortcut()) << c.name;
        EXPECT_EQ(suspensions, (std::vector<bool> { true, false })) << c.name;
        EXPECT_EQ(settings->recordingShortcutStorage(), c.storedShortcut) << c.name;
        EXPECT_EQ(settings->recordingHotkeyBinding().has_value(), c.storesBinding) << c.name;
        // The stored values above are there at once; the field's text is read only after pending
        // updates have run.
        settle();
        EXPECT_EQ(recorder()->displayedText(), c.shown) << c.name;
    }
}

// The field shows the PC key names; what is stored keeps its own form.
TEST_F(SettingsRecordingCard, StoredShortcutsShowTheirPcKeyNamesInEveryLanguageAndStayAsStored)
{
    // When binding is set it is the input and stored is just the text expected from it; otherwise
    // stored is both input and expectation.
    struct Case {
        const char* language;
        std::optional<HotkeyBinding> binding;
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {
        { "en", std::nullopt, "⌃⌥K", "Ctrl+Alt+K" },
        { "zhCN", std::nullopt, "⌃⌥K", "Ctrl+Alt+K" },
        { "zhTW", std::nullopt, "⌃⌥K", "Ctrl+Alt+K" },
        { "zhCN", HotkeyBinding { 49, 0x120000 }, "⇧⌘Space", "Shift+Super+Space" },
        { "zhTW", std::nullopt, "Fn", "Right Ctrl" },
    };
    for (const Case& c : cases) {
        settings->setAppLanguageRaw(QString::fromUtf8(c.language));
        // The last row follows the one with a binding yet expects none, so setting a plain
        // shortcut has to remove the earlier binding.
        if (c.binding)
            settings->setRecordingHotkeyBinding(c.binding);
        else
            settings->setRecordingShortcut(QString::fromUtf8(c.stored));
        makeView();
        show();
        EXPECT_EQ(recorder()->displayedText(), QString::fromUtf8(c.shown)) << c.language << " " << c.stored;
        // Showing the shortcut must not rewrite it: ⌃⌥K is drawn as Ctrl+Alt+K but stays ⌃⌥K in
        // storage.
        EXPECT_EQ(settings->recordingShortcutStorage(), QString::fromUtf8(c.stored)) << c.language;
        EXPECT_EQ(settings->recordingHotkeyBinding(), c.binding) << c.language;
    }
}

TEST_F(SettingsRecordingCard, EscapeStoresNothingAndARefusedKeyKeepsListeningWithItsMessage)
{
    // This value has to survive both the refused key and Escape, which is why it is checked again
    // after each.
    settings->setRecordingShortcut(QStringLiteral("MouseMiddle"));
    SettingsView& v = makeView();
    show();
    EXPECT_EQ(recorder()->displayedText(), QStringLiteral("Middle mouse"));

    startListening();
    // K without a modifier is refused with missingSpecialKey. Listening goes on, so Escape below
    // acts on the same recording.
    QTest::keyClick(v.window(), Qt::Key_K);
    EXPECT_TRUE(recorder()->isRecording());
    EXPECT_TRUE(v.isCapturingShortcut());
    EXPECT_EQ(v.shortcutCaptureError(), RecordingShortcutChord::ValidationError::missingSpecialKey);
    EXPECT_EQ(caption(),
        SettingsL10n::shortcutCaptureError(
            RecordingShortcutChord::ValidationError::missingSpecialKey, AppLanguage::en));
    EXPECT_EQ(settings->recordingShortcutStorage(), QStringLiteral("MouseMiddle"));

    QTest::keyClick(v.window(), Qt::Key_Escape);
    EXPECT_FALSE(recorder()->isRecording());
    EXPECT_EQ(v.shortcutCaptureError(), std::nullopt);
    EXPECT_EQ(settings->recordingShortcutStorage(), QStringLiteral("MouseMiddle"));
    EXPECT_FALSE(settings->recordingHotkeyBinding().has_value());
    // Start, refusal and Escape together give a single pair, so a refused key neither resumes nor
    // suspends the hotkeys again.
    EXPECT_EQ(suspensions, (std::vector<bool> { true, false }));

    // The clear button stores the empty shortcut.
    QTest::mouseClick(recorder()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(settings->recordingShortcutStorage(), QString());
    settle();
    EXPECT_EQ(recorder()->displayedText(), QStringLiteral("Click to record"));
}

TEST_F(SettingsRecordingCard, ControlsWriteTheirSettings)
{
    settings->setRecordingTriggerModeStorage(QStringLiteral("Hold"));
    settings->setSilenceTimeout(QStringLiteral("45"));
    makeView();
    show();
    auto* trigger = find<VLSegmentedPicker>(QStringLiteral("settings.triggerMode"));
    ASSERT_NE(trigger, nullptr);
    // Only exactly "hold" reads as hold.
    EXPECT_EQ(trigger->currentValue(), QStringLiteral("toggle"));
    // Building the view leaves the stored text alone even though the picker reads it as toggle;
    // the click on segment 0 is what writes the lowercase form.
    EXPECT_EQ(settings->recordingTriggerModeStorage(), QStringLiteral("Hold"));
    QTest::mouseClick(trigger->segment(0), Qt::LeftButton);
    EXPECT_EQ(settings->recordingTriggerModeStorage(), QStringLiteral("hold"));
    settle();

    // A silence value that is no option shows none; picking stores the value.
    auto* silence = find<SettingsSelectPicker>(QStringLiteral("settings.silenceTimeout"));
    ASSERT_NE(silence, nullptr);
    EXPECT_EQ(silence->currentIndex(), -1);
    // Emitting activated stands in for a user's pick. Row 4 stores 120 and is later shown as 2
    // min; row 0 stores off.
    silence->activated(4);
    EXPECT_EQ(settings->silenceTimeout(), QStringLiteral("120"));
    settle();
    // Looked up again because the earlier pointer may not survive a redraw.
    silence = find<SettingsSelectPicker>(QStringLiteral("settings.silenceTimeout"));
    EXPECT_EQ(silence->currentText(), QStringLiteral("2 min"));
    silence->activated(0);
    EXPECT_EQ(settings->silenceTimeout(), QStringLiteral("off"));

    auto* autoPaste = find<QAbstractButton>(QStringLiteral("settings.autoPaste"));
    ASSERT_NE(autoPaste, nullptr);
    // The click toggles, so the test needs a checked start for the false expected below.
    ASSERT_TRUE(autoPaste->isChecked());
    QTest::mouseClick(autoPaste, Qt::LeftButton);
    // The control found as autoPaste writes autoCopyOnExport, checked through the settings and in
    // the defaults under that key.
    EXPECT_FALSE(settings->autoCopyOnExport());
    EXPECT_EQ(defaults->boolValue(QStringLiteral("autoCopyOnExport")), false);
}

} // namespace
} // namespace velmora
