/*
 * Feeds key events one by one to the state that decides when a chord starts and stops, and checks
 * the transition each one returns. A chord activates once when its last key goes down, releases
 * when the first is lifted, and cannot activate again until all its keys are up. The remaining
 * tests check the data around this: which flags mark a modifier as held, which keys a chord or a
 * binding accepts, and how flags turn into hot-key masks.
 */
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"
#include "VelmoraTrovik/hotkeys/RecordingShortcutCycleState.h"

#include <gtest/gtest.h>

using namespace velmora;
using Transition = RecordingShortcutCycleState::Transition;

namespace {

struct Step {
    quint16 keyCode;
    bool down;
    bool repeat;
    Transition expected;
};

// The state is passed by reference and keeps what earlier steps left in it, so a second call
// continues from the first. A failed step is reported by its index and the later ones still run.
void runSteps(RecordingShortcutCycleState& state, const std::set<quint16>& required, std::initializer_list<Step> steps)
{
    int index = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(state.transition(step.keyCode, step.down, required, step.repeat), step.expected) << "step " << index;
        ++index;
    }
}

} // namespace

TEST(RecordingShortcutCycleState, ChordPressesOnceAndReleasesOnFirstKeyLifted)
{
    RecordingShortcutCycleState state;
    // ⌘ down is not enough; K down completes the set and activates. The auto-repeat of K changes
    // nothing, lifting ⌘ releases, and lifting K afterwards is silent.
    runSteps(state, {55, 40},
             {
                 {55, true, false, Transition::none},
                 {40, true, false, Transition::activate},
                 {40, true, true, Transition::none},
                 {55, false, false, Transition::release},
                 {40, false, false, Transition::none},
             });
    // With both keys up nothing may linger, or the next press would start from a half-filled set.
    EXPECT_EQ(state, RecordingShortcutCycleState{});
    // The same chord pressed in the other order: what counts is that the set is complete.
    runSteps(state, {55, 40}, {{40, true, false, Transition::none}, {55, true, false, Transition::activate}});
}

TEST(RecordingShortcutCycleState, ActivatesAgainOnlyAfterEveryKeyIsUp)
{
    RecordingShortcutCycleState state;
    runSteps(state, {59, 58, 49},
             {
                 {59, true, false, Transition::none},
                 {58, true, false, Transition::none},
                 {49, true, false, Transition::activate},
                 {49, false, false, Transition::release},
                 // Still holding the modifiers: pressing the key again is not a new cycle.
                 {49, true, false, Transition::none},
                 {49, false, false, Transition::none},
                 {58, false, false, Transition::none},
                 {59, false, false, Transition::none},
                 {59, true, false, Transition::none},
                 {58, true, false, Transition::none},
                 {49, true, false, Transition::activate},
             });
}

TEST(RecordingShortcutCycleState, IgnoresForeignKeysAndUpsNeverSeenDown)
{
    RecordingShortcutCycleState state;
    // Held before the watch began: its release is not the chord's.
    EXPECT_EQ(state.transition(55, false, {55, 40}, false), Transition::none);
    // Key code 0 is the A key and not a marker for "no key"; it is ignored because it is not in
    // the set.
    EXPECT_EQ(state.transition(0, true, {55, 40}, false), Transition::none);
    EXPECT_TRUE(state.pressed.empty());
    // With an empty required set nothing is tracked, so a missing shortcut cannot activate.
    EXPECT_EQ(state.transition(55, true, {}, false), Transition::none);
    EXPECT_TRUE(state.pressed.empty());
    // A repeat of a key not yet down does not count as its press.
    EXPECT_EQ(state.transition(55, true, {55, 40}, true), Transition::none);
    // Gives none because the repeat above left 55 unrecorded, so 40 is the only key held. The real
    // press of 55 then completes the chord.
    EXPECT_EQ(state.transition(40, true, {55, 40}, false), Transition::none);
    EXPECT_EQ(state.transition(55, true, {55, 40}, false), Transition::activate);
}

TEST(RecordingShortcutChord, ModifierDownFollowsSharedFlags)
{
    struct Case {
        quint16 keyCode;
        quint64 flags;
        bool down;
    };
    // The left and right keys of a pair share one flag: 54 and 55 both follow 0x100000. 62 follows
    // the Ctrl flag and 63 the Fn flag. 57 is not reported down even with 0x10000 set, nor is 40,
    // a plain letter, with every lower bit set.
    const Case cases[] = {
        {54, 0x100000, true}, {55, 0x100000, true}, {55, 0x20000, false}, {56, 0x20000, true},
        {60, 0x20000, true},  {58, 0x80000, true},  {61, 0x80000, true},  {59, 0x40000, true},
        {62, 0x40000, true},  {62, 0x800000, false}, {63, 0x800000, true}, {63, 0x40000, false},
        {57, 0x10000, false}, {40, 0xFFFFFF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordingShortcutChord::modifierIsDown(c.keyCode, c.flags), c.down) << c.keyCode << " " << c.flags;
}

TEST(RecordingShortcutChord, KeyCodesAndOneCharacterKeys)
{
    const auto chord = RecordingShortcutChord::migrateLegacy(QStringLiteral("ctrl+opt+k"));
    ASSERT_TRUE(chord);
    // Compared as a set, the form in which the cycle state takes its required keys.
    EXPECT_EQ(chord->keyCodes(), (std::set<quint16>{59, 58, 40}));

    EXPECT_EQ(RecordingShortcutChord::key(90)->display, QStringLiteral("F20"));
    EXPECT_EQ(RecordingShortcutChord::key(57), std::nullopt);
    // Code 10 takes its display from the text given, which is trimmed first; text of blanks alone
    // therefore counts as empty and is refused below.
    EXPECT_EQ(RecordingShortcutChord::key(10, QStringLiteral(" § "))->display, QStringLiteral("§"));
    // A letter with a combining accent is still one character.
    EXPECT_EQ(RecordingShortcutChord::key(10, QStringLiteral("e\u0301"))->display, QStringLiteral("E\u0301"));
    EXPECT_FALSE(RecordingShortcutChord::key(10, QStringLiteral("ab")));
    EXPECT_FALSE(RecordingShortcutChord::key(10, QStringLiteral("  ")));
}

TEST(HotkeyBinding, RecorderAcceptsModifiedKeysOrF1ToF19Alone)
{
    struct Case {
        qint64 keyCode;
        quint64 flags;
        bool allowed;
    };
    // 96 and 80 are F5 and F19 and stand alone; 90 is F20 and does not. Key 0 is the letter A,
    // which needs a real modifier: the flags 0x10000 and 0x800000 do not count as one.
    const Case cases[] = {
        {96, 0, true},        {80, 0, true},         {90, 0, false},         {0, 0, false},
        {0, 0x40000, true},   {0, 0x100000, true},   {0, 0x10000, false},    {0, 0x800000, false},
        {49, 0x20000, true},  {53, 0x80000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotkeyBinding::allows(c.keyCode, c.flags), c.allowed) << c.keyCode << " " << c.flags;
}

TEST(HotkeyBinding, CarbonMaskTakesOnlyTheFourModifiers)
{
    EXPECT_EQ((HotkeyBinding{49, 0x120000}).carbonModifiers(), 768u);
    EXPECT_EQ((HotkeyBinding{96, 0}).carbonModifiers(), 0u);
    // In flag order, Shift gives 512, Ctrl 4096, Alt 2048 and Super 256.
    EXPECT_EQ((HotkeyBinding{0, 0x1E0000}).carbonModifiers(), 256u + 512u + 2048u + 4096u);
    // 0x810000 holds just Caps Lock and Fn, neither of which has a bit in the mask.
    EXPECT_EQ((HotkeyBinding{0, 0x810000}).carbonModifiers(), 0u);
    // Translating a chord's mask to flags and back keeps it.
    const auto three = HotkeyBinding::fromChord(*RecordingShortcutChord::migrateLegacy(QStringLiteral("⌃⇧k")));
    ASSERT_TRUE(three);
    // Ctrl is 4096 and Shift 512, so the mask is 4608 after the trip through flags.
    EXPECT_EQ(three->carbonModifiers(), 4096u + 512u);
}
