/*
 * Puts sync states into the fixture's fields, rebuilds the history page and checks how the switch,
 * text line and spinner present them, then which call a click makes in each state. The fields must
 * be set before rebuildNow(), and widgets are looked up again after it.
 */
#include "HistoryPageFixture.h"

#include "VelmoraTrovik/designkit/VLSpinner.h"

namespace velmora {
namespace {

using test::HistoryPageTest;

const QString kDescription = QStringLiteral(
    "Sync Markdown records across your computers through the same cloud drive folder. Audio stays on this "
    "computer.");
const QString kExistingLibrary = QStringLiteral(
    "Existing records were found in your cloud drive. Turn on sync to restore your folders and notes.");

// Returns null when the page has no such switch.
QAbstractButton* syncSwitch(const SettingsView& view)
{
    return view.findChild<QAbstractButton*>(QStringLiteral("settings.history.syncSwitch"));
}

TEST_F(HistoryPageTest, TheSyncCardShowsTheWishTheTransitionAndTheRightLine)
{
    struct Case {
        const char* name;
        bool enabled;
        bool prefers;
        bool busy;
        std::optional<QString> notice;
        bool existing;
        bool shownOn;
        QString text;
    };
    // The expected text is this same Chinese string on an otherwise English card, so a notice is
    // shown exactly as given.
    const QString refused = QStringLiteral("请在当前录音结束后启用同步。");
    // A notice wins over the other lines. Without one, the library offer shows while sync is not
    // enabled, even if already asked for; once enabled, an existing library no longer matters and
    // the description returns. The switch is on when either enabled or prefers is true.
    const Case cases[] = {
        { "off, nothing in the drive", false, false, false, std::nullopt, false, false, kDescription },
        { "off, a library in the drive", false, false, false, std::nullopt, true, false, kExistingLibrary },
        { "asked for, not committed", false, true, false, std::nullopt, true, true, kExistingLibrary },
        { "switching on", false, true, true, std::nullopt, false, true, kDescription },
        { "on, whatever the drive holds", true, true, false, std::nullopt, true, true, kDescription },
        { "refused, the wish kept", false, true, false, refused, true, true, refused },
        { "switching off, the last notice kept", true, true, true, refused, false, true, refused },
    };
    showHistory();
    for (const Case& c : cases) {
        syncEnabled = c.enabled;
        syncPrefers = c.prefers;
        syncBusy = c.busy;
        syncNotice = c.notice;
        syncExisting = c.existing;
        view->rebuildNow();
        QAbstractButton* toggle = syncSwitch(*view);
        ASSERT_NE(toggle, nullptr) << c.name;
        EXPECT_EQ(toggle->isChecked(), c.shownOn) << c.name;
        EXPECT_EQ(toggle->isEnabled(), !c.busy) << c.name;
        EXPECT_EQ(toggle->accessibleName(), "Sync with the cloud drive") << c.name;
        EXPECT_EQ(textOf(QStringLiteral("settings.history.syncText")), c.text) << c.name;
        auto* spinner = find<VLSpinner>(QStringLiteral("settings.history.syncSpinner"));
        // The spinner exists only while busy, so its name and motion are checked only when it was
        // found.
        EXPECT_EQ(spinner != nullptr, c.busy) << c.name;
        if (spinner) {
            EXPECT_EQ(spinner->accessibleName(), "Preparing record sync") << c.name;
            EXPECT_TRUE(spinner->isSpinning()) << c.name;
        }
    }
}

TEST_F(HistoryPageTest, TurningTheSyncSwitchCallsTheSwitchForTheState)
{
    struct Case {
        const char* name;
        bool enabled;
        bool prefers;
        bool busy;
        std::vector<QString> calls;
    };
    // The enabled flag decides between the two ways off: with prefers alone the call is
    // disableBeforeFirstCommit, with both it is disableKeepingLocalCopy.
    const Case cases[] = {
        { "off: on", false, false, false, { "enable" } },
        { "committed: off, keeping a local copy", true, true, false, { "disableKeepingLocalCopy" } },
        { "only asked for: off before the first commit", false, true, false, { "disableBeforeFirstCommit" } },
        { "switching: the switch is disabled", false, true, true, {} },
    };
    showHistory();
    for (const Case& c : cases) {
        syncEnabled = c.enabled;
        syncPrefers = c.prefers;
        syncBusy = c.busy;
        view->rebuildNow();
        // Cleared after the rebuild so that only calls caused by the click are compared.
        calls.clear();
        // Qt ignores click() on a disabled button, which is why the busy row expects an empty
        // list.
        syncSwitch(*view)->click();
        EXPECT_EQ(calls, c.calls) << c.name;
        // Until the controller says otherwise the switch shows what it holds.
        EXPECT_EQ(syncSwitch(*view)->isChecked(), c.enabled || c.prefers) << c.name;
        settle();
    }
}

} // namespace
} // namespace velmora
