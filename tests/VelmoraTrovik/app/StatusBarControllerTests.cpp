/*
 * Tests the tray item's controller against a fake bar, clock, clipboard and window router. The
 * attachment tests step the clock by hand, so retry delays pass at once, and read from the bar
 * when items were made and removed. The menu is tested through the static functions that choose
 * rows and titles, and through a real QMenu whose actions are triggered. Window requests arrive on
 * a later turn of the event loop, so events are processed before those are checked. The last test
 * feeds the menu from a working view model.
 */
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/app/StatusBar.h"
#include "VelmoraTrovik/app/StatusBarController.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/delivery/Pasteboard.h"
#include "VelmoraTrovik/designkit/BrandIcon.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include "VelmoraTrovik/dictation/RecordingViewModelFixture.h"
#include "VelmoraTrovik/llm/StrictCleanIntegrityGate.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "../dictation/StandaloneViewModel.h"

#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using Row = StatusBarController::MenuRow;
using State = StatusBarController::MenuState;

// Keeps what the controller sets in plain fields, so a test can read it and also spoil it, as the
// repair test does. `removed` is set by FakeBar, not by the item itself.
struct FakeItem : StatusItem {
    bool button = true;
    bool visible = false;
    QIcon currentIcon;
    QString toolTip;
    QMenu* menu = nullptr;
    bool removed = false;

    bool hasButton() const override { return button; }
    QIcon icon() const override { return currentIcon; }
    void setIcon(const QIcon& icon) override { currentIcon = icon; }
    void setToolTip(const QString& text) override { toolTip = text; }
    bool isVisible() const override { return visible; }
    void setVisible(bool value) override { visible = value; }
    void setMenu(QMenu* m) override { menu = m; }
};

// A bar whose items have a button only from the given attempt on.
struct FakeBar : StatusBar {
    explicit FakeBar(FakeClock& clock) : clock(clock) { }
    std::shared_ptr<StatusItem> makeItem() override
    {
        auto item = std::make_shared<FakeItem>();
        // The item is not in the list yet, so the size is the zero-based number of this attempt.
        // With firstWorkingAttempt at 2, attempts 0 and 1 get no button and the third item does.
        item->button = int(items.size()) >= firstWorkingAttempt;
        items.push_back(item);
        createdAt.push_back(clock.monotonicSeconds() - start);
        return item;
    }
    void removeItem(StatusItem& item) override
    {
        // The cast holds because makeItem creates only FakeItem objects. The item is flagged but
        // stays in `items`, so tests can still inspect it.
        static_cast<FakeItem&>(item).removed = true;
        ++removals;
    }
    FakeClock& clock;
    // Reads `clock`, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    double start = clock.monotonicSeconds();
    int firstWorkingAttempt = 0;
    std::vector<std::shared_ptr<FakeItem>> items;
    std::vector<double> createdAt;
    int removals = 0;
};

// Holds a single string. `changes` goes up on clearContents and on setString, so a count of 0
// shows that the clipboard was neither cleared nor set. writeItems reports success but stores and
// counts nothing.
struct FakePasteboard : Pasteboard {
    qint64 changeCount() const override { return changes; }
    QList<QStringList> itemTypes() const override { return {}; }
    std::optional<QByteArray> data(qsizetype, const QString&) const override { return std::nullopt; }
    void clearContents() override
    {
        ++changes;
        text.reset();
    }
    bool writeItems(const QList<PasteboardItem>&) override { return true; }
    std::optional<QString> string() const override { return text; }
    bool setString(const QString& value) override
    {
        ++changes;
        text = value;
        return true;
    }
    qint64 changes = 0;
    std::optional<QString> text;
};

// Records the windows the menu asks for.
class RecordingRouter : public WindowRouter {
public:
    using WindowRouter::WindowRouter;
    void showLongSessionWindow() override { calls.push_back("workbench"); }
    void showSettingsWindow(std::optional<SettingsNavigationDestination> destination) override
    {
        // Records "settings" without a destination and "settings:" plus its name with one, so a
        // test can tell the two requests apart.
        calls.push_back(destination ? "settings:" + toString(*destination) : QStringLiteral("settings"));
    }
    QStringList calls;
};

// Owns the controller and everything it refers to. The controller is declared last and so
// destroyed first, while clock, bar and router still exist. The option callbacks capture `this`,
// so a fixture has to stay where it was built.
struct TrayFixture {
    TrayFixture(RecordingViewModel* viewModel = nullptr)
    {
        StatusBarController::Options options;
        options.generalPasteboard = [this] { return pasteboard; };
        options.requestTermination = [this] { ++quits; };
        controller = std::make_unique<StatusBarController>(
            viewModel, &router, [] { return false; }, clock, options);
    }
    void advance(double seconds)
    {
        // Going through duration<double> allows fractions such as 1.25 seconds. The explicit cast
        // is needed where the clock counts in whole ticks.
        clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
    }

    FakeClock clock;
    FakeBar bar { clock };
    RecordingRouter router;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    int quits = 0;
    std::unique_ptr<StatusBarController> controller;
};

// Turns a menu into comparable strings: "---" for a separator, and the shortcut in brackets behind
// the text, as in "Settings… [Ctrl+,]".
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            texts.push_back("---");
        else
            texts.push_back(action->text()
                + (action->shortcut().isEmpty() ? "" : " [" + action->shortcut().toString() + "]"));
    }
    return texts;
}

} // namespace

TEST(StatusBarControllerTest, ItemWithoutButtonIsRetriedThreeTimesThenGivenUp)
{
    TrayFixture f;
    // Far beyond the number of attempts made, so no item ever gets a button.
    f.bar.firstWorkingAttempt = 99;
    LogCapture log;
    f.controller->attach(f.bar);
    f.advance(10);
    // The waits are 0.25, 1 and 3 seconds, each counted from the failure before it: 0.25, then
    // 0.25 + 1 = 1.25, then 1.25 + 3 = 4.25. The single step of 10 seconds leaves room for a fifth
    // attempt, which must not come.
    EXPECT_EQ(f.bar.createdAt, (std::vector<double> { 0, 0.25, 1.25, 4.25 }));
    // The first attempt and its three retries each leave an item without a button, and each of
    // these is taken off the bar again.
    EXPECT_EQ(f.bar.removals, 4);
    EXPECT_EQ(log.count("StatusBarController.attach: retries exhausted"), 1);
    EXPECT_FALSE(f.controller->isAttached());
}

TEST(StatusBarControllerTest, LateButtonAttachesWithIconTooltipAndMenu)
{
    TrayFixture f;
    f.bar.firstWorkingAttempt = 2;
    f.controller->attach(f.bar);
    // Ends exactly at the second retry: attempts at 0 and 0.25 seconds fail, and the one at 1.25
    // finds a button.
    f.advance(1.25);
    ASSERT_EQ(f.bar.items.size(), 3u);
    const auto& item = f.bar.items.back();
    EXPECT_TRUE(f.controller->isAttached());
    EXPECT_FALSE(item->removed);
    EXPECT_TRUE(item->visible);
    EXPECT_FALSE(item->currentIcon.isNull());
    // A mask icon carries only a shape, which lets the platform colour it to suit the bar.
    EXPECT_TRUE(item->currentIcon.isMask());
    EXPECT_EQ(item->toolTip, QStringLiteral("Velmora"));
    EXPECT_EQ(item->menu, f.controller->menu());
    f.advance(10);
    // A retry left over after the success would have made a fourth item by now.
    EXPECT_EQ(f.bar.items.size(), 3u);
}

TEST(StatusBarControllerTest, NewerAttachmentOrDetachSilencesPendingRetries)
{
    {
        TrayFixture f;
        f.bar.firstWorkingAttempt = 99;
        f.controller->attach(f.bar);
        f.controller->detach();
        f.advance(10);
        // Only the first attempt's item exists, so the retry due after 0.25 seconds was dropped by
        // the detach.
        EXPECT_EQ(f.bar.items.size(), 1u);
    }
    {
        TrayFixture f;
        f.bar.firstWorkingAttempt = 1;
        f.controller->attach(f.bar); // fails, retry pending
        f.controller->attach(f.bar); // succeeds at once
        ASSERT_TRUE(f.controller->isAttached());
        f.advance(10);
        // One item from the failed attachment and one from the successful one. If the first
        // attachment's retry were still alive, it would add a third item and could displace the
        // working one.
        EXPECT_EQ(f.bar.items.size(), 2u);
        EXPECT_FALSE(f.bar.items[1]->removed);
    }
}

TEST(StatusBarControllerTest, EnsureAttachedKeepsRepairsOrReattaches)
{
    TrayFixture f;
    f.controller->attach(f.bar);
    ASSERT_EQ(f.bar.items.size(), 1u);

    f.controller->ensureAttached(f.bar);
    // The item is visible and has its icon, so the call must change nothing.
    EXPECT_EQ(f.bar.items.size(), 1u);

    // Hidden and without image: repaired in place.
    f.bar.items[0]->visible = false;
    f.bar.items[0]->currentIcon = QIcon();
    f.controller->ensureAttached(f.bar);
    EXPECT_EQ(f.bar.items.size(), 1u);
    EXPECT_TRUE(f.bar.items[0]->visible);
    EXPECT_FALSE(f.bar.items[0]->currentIcon.isNull());

    // Another bar: a full attachment there, the old item removed.
    FakeBar other(f.clock);
    f.controller->ensureAttached(other);
    EXPECT_TRUE(f.bar.items[0]->removed);
    ASSERT_EQ(other.items.size(), 1u);
    EXPECT_TRUE(f.controller->isAttached());

    f.controller->detach();
    // The detach has to act on the bar attached last, not on the one the controller started with.
    EXPECT_TRUE(other.items[0]->removed);
    EXPECT_FALSE(f.controller->isAttached());
}

TEST(StatusBarControllerTest, MenuRowsFollowTheLastDictation)
{
    const QList<Row> base { Row::open, Row::separator, Row::settings, Row::separator, Row::quit };
    // A state lists, in order, whether there is a view model, the pending clipboard text, the
    // advice, whether the advice was accepted, and the raw text. Pending text counts by its
    // presence, so even an empty string brings the copy row. Raw text must be more than whitespace
    // and needs an advice, open or accepted, beside it: { true, nullopt, "advice", false, " \n\t "
    // } gives useAI without restore, and raw text alone adds no row.
    struct Case {
        const char* name;
        State state;
        QList<Row> expected;
    };
    for (const Case& c : {
             Case { "no view model", State {}, base },
             Case { "no view model, stale texts", State { false, "x", "advice", false, "raw" }, base },
             Case { "nothing pending", State { true, std::nullopt, std::nullopt, false, "raw" }, base },
             Case { "empty pending clipboard text", State { true, "", std::nullopt, false, std::nullopt },
                 { Row::open, Row::copyResult, Row::separator, Row::settings, Row::separator, Row::quit } },
             Case { "advice with raw text", State { true, std::nullopt, "advice", false, "raw" },
                 { Row::open, Row::separator, Row::useAI, Row::restore, Row::separator, Row::settings,
                     Row::separator, Row::quit } },
             Case { "advice with blank raw text", State { true, std::nullopt, "advice", false, " \n\t " },
                 { Row::open, Row::separator, Row::useAI, Row::separator, Row::settings, Row::separator,
                     Row::quit } },
             Case { "advice accepted", State { true, std::nullopt, std::nullopt, true, "raw" },
                 { Row::open, Row::separator, Row::restore, Row::separator, Row::settings, Row::separator,
                     Row::quit } },
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusBarController::menuRows(c.state), c.expected);
    }
}

TEST(StatusBarControllerTest, MenuReadsInEachLanguage)
{
    struct Case {
        AppLanguage language;
        QStringList titles;
    };
    const QList<Row> rows { Row::open, Row::copyResult, Row::useAI, Row::restore, Row::settings, Row::quit };
    for (const Case& c : {
             Case { AppLanguage::en,
                 { "Open Velmora…", "Copy latest recording result", "Use AI Structured Text",
                     "Restore Raw Transcript", "Settings…", "Quit Velmora" } },
             Case { AppLanguage::zhCN,
                 { "打开 Velmora…", "复制本次录音结果", "采用 AI 整理稿", "恢复听写原文", "设置…",
                     "退出 Velmora" } },
             Case { AppLanguage::zhTW,
                 { "打開 Velmora…", "複製本次錄音結果", "採用 AI 整理稿", "恢復聽寫原文", "設定…",
                     "結束 Velmora" } },
         }) {
        QStringList titles;
        for (Row row : rows)
            titles.push_back(StatusBarController::title(row, c.language));
        EXPECT_EQ(titles, c.titles);
    }
}

TEST(StatusBarControllerTest, MenuWithoutViewModelHasOpenSettingsAndQuit)
{
    // populateMenu takes its language from the user defaults. These are shared by the whole
    // process, so the key is removed at the end to keep it from later tests.
    ASSERT_TRUE(UserDefaults::standard().set("appLanguage", "en").has_value());
    TrayFixture f;
    QMenu menu;
    f.controller->populateMenu(&menu);
    EXPECT_EQ(menuTexts(&menu),
        (QStringList { "Open Velmora…", "---", "Settings… [Ctrl+,]", "---", "Quit Velmora [Ctrl+Q]" }));
    // Rebuilt, not appended to.
    f.controller->populateMenu(&menu);
    // A second call that appended would give ten actions.
    EXPECT_EQ(menu.actions().size(), 5);
    ASSERT_TRUE(UserDefaults::standard().remove("appLanguage").has_value());
}

TEST(StatusBarControllerTest, MenuActionsOpenWindowsAndQuit)
{
    TrayFixture f;
    QMenu menu;
    f.controller->populateMenu(&menu);
    // Indexes 1 and 3 are separators, which leaves 0 for open, 2 for settings and 4 for quit.
    const QList<QAction*> actions = menu.actions();
    actions[0]->trigger();
    actions[2]->trigger();
    EXPECT_TRUE(f.router.calls.isEmpty()); // on the next turn
    QCoreApplication::processEvents();
    EXPECT_EQ(f.router.calls, (QStringList { "workbench", "settings" }));
    actions[4]->trigger();
    // Unlike the window requests, the termination request is made within the trigger itself, so no
    // events are processed first.
    EXPECT_EQ(f.quits, 1);
}

TEST(StatusBarControllerTest, ClipboardActionsWithNothingToTakeLeaveTheClipboardAlone)
{
    // Held by pointer so that the view model can be destroyed below while the controller lives on.
    auto dictation = std::make_unique<test::StandaloneViewModel>();
    TrayFixture f(&dictation->viewModel);
    f.controller->acceptStructuredAdviceFromMenu();
    f.controller->restoreRawDeliverableFromMenu();
    f.controller->copyPendingDeliveryFromMenu();
    QCoreApplication::processEvents();
    // Zero also rules out a clear: with nothing to copy, whatever the user has on the clipboard
    // must stay.
    EXPECT_EQ(f.pasteboard->changes, 0);

    // The controller has to notice that its view model is gone. Menu actions then do nothing, and
    // the state equals that of a controller built without one.
    dictation.reset();
    f.controller->acceptStructuredAdviceFromMenu();
    f.controller->copyPendingDeliveryFromMenu();
    EXPECT_EQ(f.pasteboard->changes, 0);
    EXPECT_EQ(f.controller->menuState(), State {});
}

TEST(StatusBarControllerTest, MenuOffersAndTakesTheLastDictationsResults)
{
    ScopedInterfaceLanguage language(QStringLiteral("en"));
    using PasteResult = AccessibilityWriter::PasteResult;
    // Declared before the harness, whose clipboard service writes to it by reference, so it is
    // destroyed after the harness.
    std::vector<std::pair<QString, std::shared_ptr<Pasteboard>>> written;
    ViewModelHarness harness([&](HarnessServices& services) {
        // Records the text and its target and reports success without touching the target, so a
        // copy made through this service shows up in `written` and not in the fixture's
        // pasteboard.
        services.writeToClipboard
            = [&](QString text, std::shared_ptr<Pasteboard> pasteboard) -> QCoro::Task<PasteResult> {
            written.emplace_back(text, pasteboard);
            PasteResult result;
            result.status = AccessibilityWriter::PasteStatus::clipboardWritten;
            co_return result;
        };
        // Accept every rewrite so that the draft becomes a pending advice.
        services.textTools.validate
            = [](const QString&, const QString&, const QStringList&, const std::optional<QString>&) {
                  return StrictCleanIntegrityGate::Decision { true, std::nullopt, 1, 1, 0, 0 };
              };
        services.correctionSnapshot = [](const AppSettings&) { return std::nullopt; };
    });
    TrayFixture f(&harness.vm());
    QMenu menu;

    // A dictation whose text only reached the clipboard's retention.
    const DeliverySessionToken token = harness.captureReady();
    PasteResult failed;
    failed.status = AccessibilityWriter::PasteStatus::clipboardOnly;
    failed.failureStage = AccessibilityWriter::PasteFailureStage::pasteboardWrite;
    harness.state().retainUndeliveredClipboardText(QStringLiteral("kept"), failed, token);
    f.controller->populateMenu(&menu);
    // value(1) gives an empty string when the row is missing, so the test stops here with a
    // message instead of indexing out of range below.
    ASSERT_EQ(menuTexts(&menu).value(1), QStringLiteral("Copy latest recording result"));
    menu.actions()[1]->trigger();
    // The copy goes through a coroutine service, so pending events are run before the result is
    // read.
    drainEvents();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].first, QStringLiteral("kept"));
    // The same object that the generalPasteboard option returns, which shows that the menu passes
    // its own clipboard on to the service.
    EXPECT_EQ(written[0].second, f.pasteboard);

    // A structured draft waiting next to the raw text.
    class AnswerPipeline final : public StructurePipeline {
    public:
        // Overrides run to return a fixed result, so no provider is asked. The base class still
        // needs a clock and a language source.
        AnswerPipeline() : StructurePipeline(Clock::system(), [] { return AppLanguage::en; }) { }
        QCoro::Task<Result<StructureResult>> run(RunArguments) override
        {
            co_return StructureResult { QStringLiteral("Tidy text."), QStringLiteral("clean_transcript"),
                QStringLiteral("cloud"), 10, std::nullopt, std::nullopt };
        }
    };
    AppSettings settings;
    StructureSettings config;
    config.provider = QStringLiteral("cloud");
    config.applyTo(settings);
    // The trailing space shows later that restoring gives back the raw text exactly, without
    // trimming.
    const QString raw = QStringLiteral("raw words ");
    // waitFor runs an event loop until the task ends. The returned text is ignored: what matters
    // is the advice that the call leaves behind for the menu.
    QCoro::waitFor(harness.coordinator().structuredTextForExport(raw, &settings, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::make_shared<AnswerPipeline>()));
    f.controller->populateMenu(&menu);
    // The copy row is absent because the successful copy above used up the kept text.
    EXPECT_EQ(menuTexts(&menu),
        (QStringList { "Open Velmora…", "---", "Use AI Structured Text", "Restore Raw Transcript", "---",
            "Settings… [Ctrl+,]", "---", "Quit Velmora [Ctrl+Q]" }));

    f.controller->acceptStructuredAdviceFromMenu();
    // Checked without processing events: accepting writes straight to the pasteboard, unlike the
    // copy action with its service.
    EXPECT_EQ(f.pasteboard->text, QStringLiteral("Tidy text."));
    f.controller->populateMenu(&menu);
    // Once accepted, the advice is no longer offered, but the way back to the raw text remains.
    EXPECT_EQ(menuTexts(&menu).mid(1, 3), (QStringList { "---", "Restore Raw Transcript", "---" }));

    f.controller->restoreRawDeliverableFromMenu();
    EXPECT_EQ(f.pasteboard->text, raw);
    f.controller->populateMenu(&menu);
    // Back to the five basic rows: after the restore neither an open nor an accepted advice is
    // left.
    EXPECT_EQ(menu.actions().size(), 5);
}
