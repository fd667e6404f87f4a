#include "VelmoraTrovik/capture/wechat/WeChatChatCaptureService.h"

#include "support/WeChatCapturePrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace velmora {

namespace {

using ServerWindow = WeChatChatCaptureService::ServerWindow;
using AccessibilityWindow = WeChatChatCaptureService::AccessibilityWindow;
using CaptureError = WeChatChatCaptureService::CaptureError;

constexpr qint32 kWeChatPid = 4242;
constexpr qint32 kOtherPid = 77;

// The desktop the service sees: a window list, the client's processes, the
// accessibility windows per process and the two permission switches, with
// a record of what the service asked of it.
struct ScriptedDesktop {
    std::optional<QList<ServerWindow>> windows = QList<ServerWindow>();
    QSet<qint32> weChatProcesses { kWeChatPid };
    QHash<qint32, QList<AccessibilityWindow>> accessibility;
    bool displayAnswers = true;
    bool accessibilityOn = true;

    QList<qint32> accessibilityQueries;
    int settingsOpened = 0;

    WeChatChatCaptureService::Operations operations()
    {
        WeChatChatCaptureService::Operations o;
        o.windowList = [this] { return windows; };
        o.runningWeChatProcesses = [this] { return weChatProcesses; };
        o.accessibilityWindows = [this](qint32 pid) {
            accessibilityQueries.append(pid);
            return accessibility.value(pid);
        };
        o.screenRecordingAccess = [this] { return displayAnswers; };
        o.accessibilityTrusted = [this] { return accessibilityOn; };
        o.openAccessibilitySettings = [this] { ++settingsOpened; };
        return o;
    }
};

ServerWindow weChatWindow(quint32 number, QRectF bounds = QRectF(100, 80, 800, 600), QString name = QString())
{
    ServerWindow w;
    w.layer = 0;
    w.number = number;
    w.ownerPID = kWeChatPid;
    w.ownerName = QStringLiteral("wechat");
    w.bounds = bounds;
    w.name = name;
    return w;
}

class WeChatChatCaptureServiceTest : public ::testing::Test {
protected:
    ScriptedDesktop desktop;
    AppLanguage language = AppLanguage::en;
    std::unique_ptr<WeChatChatCaptureService> service
        = std::make_unique<WeChatChatCaptureService>(desktop.operations(), [this] { return language; });

    QList<WeChatWindowCandidate> listOnly(const ServerWindow& window)
    {
        desktop.windows = QList<ServerWindow> { window };
        return service->refreshAvailableWindows();
    }
    // The title the listing gives one untitled WeChat window at (100, 80).
    QString titleGiven(
        const QList<AccessibilityWindow>& accessibilityWindows, const QString& serverTitle = QString())
    {
        desktop.accessibility[kWeChatPid] = accessibilityWindows;
        const QList<WeChatWindowCandidate> listed
            = listOnly(weChatWindow(1, QRectF(100, 80, 800, 600), serverTitle));
        return listed.size() == 1 ? listed.first().windowTitle : QStringLiteral("<not listed>");
    }
};

TEST_F(WeChatChatCaptureServiceTest, ANewServiceIsIdle)
{
    EXPECT_TRUE(service->availableWindows().isEmpty());
    EXPECT_FALSE(service->isCapturing());
    EXPECT_EQ(service->progressPage(), 0);
    EXPECT_EQ(service->progressTotalPages(), 0);
    EXPECT_EQ(service->collectedMessageCount(), 0);
    EXPECT_FALSE(service->activeTask().has_value());
    EXPECT_FALSE(service->stopRequested());
    EXPECT_TRUE(desktop.accessibilityQueries.isEmpty()) << "nothing is read before the first listing";
}

TEST_F(WeChatChatCaptureServiceTest,
    OnlyWeChatWindowsOnTheNormalLayerOfAtLeast300By300WithANumberAndAProcessAreListed)
{
    const auto with = [](auto change) {
        ServerWindow w = weChatWindow(7);
        change(w);
        return w;
    };
    struct Case {
        const char* name;
        ServerWindow window;
        // Empty when the window must not be listed.
        std::optional<QString> listedOwner;
    };
    const QList<Case> cases {
        { "a window of a running client", with([](ServerWindow&) {}), QStringLiteral("wechat") },
        { "a running client under any owner name",
            with([](ServerWindow& w) { w.ownerName = QStringLiteral("Electron"); }),
            QStringLiteral("Electron") },
        { "no layer", with([](ServerWindow& w) { w.layer.reset(); }), std::nullopt },
        { "another layer", with([](ServerWindow& w) { w.layer = 1; }), std::nullopt },
        { "exactly 300 by 300", with([](ServerWindow& w) { w.bounds = QRectF(0, 0, 300, 300); }),
            QStringLiteral("wechat") },
        { "299 wide", with([](ServerWindow& w) { w.bounds = QRectF(0, 0, 299, 800); }), std::nullopt },
        { "299.5 wide", with([](ServerWindow& w) { w.bounds = QRectF(0, 0, 299.5, 800); }), std::nullopt },
        { "299 high", with([](ServerWindow& w) { w.bounds = QRectF(0, 0, 800, 299); }), std::nullopt },
        { "no bounds", with([](ServerWindow& w) { w.bounds.reset(); }), std::nullopt },
        { "no window number", with([](ServerWindow& w) { w.number.reset(); }), std::nullopt },
        { "no process, though named WeChat", with([](ServerWindow& w) {
             w.ownerPID.reset();
             w.ownerName = QStringLiteral("WeChat");
         }),
            std::nullopt },
        { "another process named 微信", with([](ServerWindow& w) {
             w.ownerPID = kOtherPid;
             w.ownerName = QStringLiteral("微信");
         }),
            QStringLiteral("微信") },
        { "another process named WECHAT", with([](ServerWindow& w) {
             w.ownerPID = kOtherPid;
             w.ownerName = QStringLiteral("WECHAT");
         }),
            QStringLiteral("WECHAT") },
        { "another process named wechat", with([](ServerWindow& w) {
             w.ownerPID = kOtherPid;
             w.ownerName = QStringLiteral("wechat");
         }),
            QStringLiteral("wechat") },
        { "another owner", with([](ServerWindow& w) {
             w.ownerPID = kOtherPid;
             w.ownerName = QStringLiteral("Telegram");
         }),
            std::nullopt },
        { "a name that only begins like the client's", with([](ServerWindow& w) {
             w.ownerPID = kOtherPid;
             w.ownerName = QStringLiteral("WeChat Helper");
         }),
            std::nullopt },
        { "the Chinese name with a space", with([](ServerWindow& w) {
             w.ownerPID = kOtherPid;
             w.ownerName = QStringLiteral("微信 ");
         }),
            std::nullopt },
        { "a running client without an owner name", with([](ServerWindow& w) { w.ownerName.reset(); }),
            QStringLiteral("微信") },
        { "an empty owner name of a running client", with([](ServerWindow& w) { w.ownerName = QString(); }),
            QStringLiteral("微信") },
        { "another process without an owner name", with([](ServerWindow& w) {
             w.ownerPID = kOtherPid;
             w.ownerName.reset();
         }),
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<WeChatWindowCandidate> listed = listOnly(c.window);
        if (!c.listedOwner) {
            EXPECT_TRUE(listed.isEmpty());
            continue;
        }
        ASSERT_EQ(listed.size(), 1);
        const WeChatWindowCandidate expected { 7, *c.window.ownerPID, *c.listedOwner, QString(),
            *c.window.bounds };
        EXPECT_EQ(listed.first(), expected);
        EXPECT_EQ(service->availableWindows(), listed);
    }
}

TEST_F(WeChatChatCaptureServiceTest,
    ABlankTitleTakesTheFirstAccessibilityTitleWhoseOriginLiesWithin12PixelsEachWay)
{
    // The window lies at (100, 80).
    struct Case {
        const char* name;
        QList<AccessibilityWindow> accessibility;
        QString serverTitle;
        QString expected;
    };
    const QList<Case> cases {
        { "11.5 right and 3 lower", { { QRectF(111.5, 83, 640, 480), QStringLiteral("Ann") } },
            QStringLiteral("   "), QStringLiteral("Ann") },
        { "11.9 left and 11.9 higher", { { QRectF(88.1, 68.1, 10, 10), QStringLiteral("Ann") } }, QString(),
            QStringLiteral("Ann") },
        { "12 right", { { QRectF(112, 80, 800, 600), QStringLiteral("Ann") } }, QString(), QString() },
        { "12 lower", { { QRectF(100, 92, 800, 600), QStringLiteral("Ann") } }, QString(), QString() },
        { "12 higher", { { QRectF(100, 68, 800, 600), QStringLiteral("Ann") } }, QString(), QString() },
        { "the first of two close frames",
            { { QRectF(300, 300, 800, 600), QStringLiteral("Far") },
                { QRectF(105, 85, 800, 600), QStringLiteral("First") },
                { QRectF(100, 80, 800, 600), QStringLiteral("Exact") } },
            QString(), QStringLiteral("First") },
        { "a close frame without a title still decides",
            { { QRectF(101, 81, 800, 600), QStringLiteral(" \n") },
                { QRectF(100, 80, 800, 600), QStringLiteral("Exact") } },
            QString(), QString() },
        { "accessibility titles are trimmed",
            { { QRectF(100, 80, 800, 600), QStringLiteral("\t Ann \u3000\n") } }, QString(),
            QStringLiteral("Ann") },
        { "a server title is kept, trimmed", { { QRectF(100, 80, 800, 600), QStringLiteral("Ann") } },
            QStringLiteral("\n Bob\u00a0"), QStringLiteral("Bob") },
        { "no accessibility windows", {}, QString(), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titleGiven(c.accessibility, c.serverTitle), c.expected);
    }
}

TEST_F(WeChatChatCaptureServiceTest,
    AccessibilityTitlesAreNotAskedForWhileTheBusIsOffNorForAWindowMatchedByNameOnly)
{
    desktop.accessibility[kWeChatPid] = { { QRectF(100, 80, 800, 600), QStringLiteral("Ann") } };
    desktop.accessibility[kOtherPid] = { { QRectF(100, 80, 800, 600), QStringLiteral("Eve") } };

    desktop.accessibilityOn = false;
    EXPECT_EQ(listOnly(weChatWindow(1)).value(0).windowTitle, QString());
    EXPECT_TRUE(desktop.accessibilityQueries.isEmpty());

    desktop.accessibilityOn = true;
    ServerWindow byName = weChatWindow(2);
    byName.ownerPID = kOtherPid;
    byName.ownerName = QStringLiteral("WeChat");
    const QList<WeChatWindowCandidate> listed = listOnly(byName);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().windowTitle, QString());
    EXPECT_EQ(desktop.accessibilityQueries, QList<qint32> { kWeChatPid }) << "only running clients are asked";

    // Each running client is asked once per listing, however many windows it has.
    desktop.accessibilityQueries.clear();
    desktop.weChatProcesses = { kWeChatPid, kOtherPid };
    desktop.windows = QList<ServerWindow> { weChatWindow(1), weChatWindow(3), byName };
    const QList<WeChatWindowCandidate> both = service->refreshAvailableWindows();
    ASSERT_EQ(both.size(), 3);
    EXPECT_EQ(both[0].windowTitle, QStringLiteral("Ann"));
    EXPECT_EQ(both[2].windowTitle, QStringLiteral("Eve")) << "once its process runs, its titles count";
    EXPECT_EQ(desktop.accessibilityQueries.size(), 2);
}

TEST_F(WeChatChatCaptureServiceTest, TheListKeepsTheWindowServersOrderAndEachListingReplacesTheLastOne)
{
    desktop.windows = QList<ServerWindow> {
        weChatWindow(30, QRectF(0, 0, 400, 400), QStringLiteral("Zed")),
        weChatWindow(10, QRectF(0, 0, 1200, 900), QStringLiteral("Amy")),
        weChatWindow(20, QRectF(0, 0, 600, 500), QStringLiteral("Max")),
    };
    QSignalSpy changed(service.get(), &WeChatChatCaptureService::availableWindowsChanged);
    const QList<WeChatWindowCandidate> listed = service->refreshAvailableWindows();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].windowID, 30u);
    EXPECT_EQ(listed[1].windowID, 10u);
    EXPECT_EQ(listed[2].windowID, 20u);
    EXPECT_EQ(service->availableWindows(), listed);
    EXPECT_EQ(changed.count(), 1);

    desktop.windows = QList<ServerWindow> { weChatWindow(20, QRectF(0, 0, 600, 500), QStringLiteral("Max")) };
    EXPECT_EQ(service->refreshAvailableWindows().size(), 1);
    EXPECT_EQ(service->availableWindows().size(), 1);
    EXPECT_EQ(changed.count(), 2);

    desktop.windows.reset();
    EXPECT_TRUE(service->refreshAvailableWindows().isEmpty());
    EXPECT_TRUE(service->availableWindows().isEmpty())
        << "an unavailable list is published as the empty list";
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(WeChatChatCaptureServiceTest, CancellingRaisesTheStopRequestAndClearsTheCaptureWhetherOrNotATaskRuns)
{
    service->setIsCapturing(true);
    QSignalSpy capturing(service.get(), &WeChatChatCaptureService::isCapturingChanged);
    service->cancelCapture();
    EXPECT_TRUE(service->stopRequested());
    EXPECT_FALSE(service->isCapturing());
    EXPECT_EQ(capturing.count(), 1);
    EXPECT_FALSE(service->activeTask().has_value());

    // A capture with its task, progress and candidates.
    desktop.windows = QList<ServerWindow> { weChatWindow(5) };
    const QList<WeChatWindowCandidate> candidates = service->refreshAvailableWindows();
    const TaskHandle task;
    service->setStopRequested(false);
    service->setActiveTask(task);
    service->setIsCapturing(true);
    service->setProgressPage(3);
    service->setProgressTotalPages(5);
    service->setCollectedMessageCount(17);
    QSignalSpy page(service.get(), &WeChatChatCaptureService::progressPageChanged);
    QSignalSpy total(service.get(), &WeChatChatCaptureService::progressTotalPagesChanged);
    QSignalSpy messages(service.get(), &WeChatChatCaptureService::collectedMessageCountChanged);
    QSignalSpy windows(service.get(), &WeChatChatCaptureService::availableWindowsChanged);

    service->cancelCapture();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_FALSE(task.isFinished()) << "cancelling only asks the task to end";
    EXPECT_FALSE(service->activeTask().has_value());
    EXPECT_FALSE(service->isCapturing());
    EXPECT_TRUE(service->stopRequested());
    EXPECT_EQ(service->progressPage(), 3);
    EXPECT_EQ(service->progressTotalPages(), 5);
    EXPECT_EQ(service->collectedMessageCount(), 17);
    EXPECT_EQ(service->availableWindows(), candidates);
    EXPECT_EQ(page.count() + total.count() + messages.count() + windows.count(), 0);

    // A second cancel leaves the stop request raised.
    service->cancelCapture();
    EXPECT_TRUE(service->stopRequested());
}

TEST_F(WeChatChatCaptureServiceTest, AStopRequestOnlyRaisesTheFlag)
{
    const TaskHandle task;
    service->setActiveTask(task);
    service->setIsCapturing(true);
    service->setProgressPage(2);
    service->requestStopSavingCurrentProgress();
    EXPECT_TRUE(service->stopRequested());
    EXPECT_TRUE(service->isCapturing());
    ASSERT_TRUE(service->activeTask().has_value());
    EXPECT_FALSE(task.isCancelled()) << "the capture finishes by itself with what it has";
    EXPECT_EQ(service->progressPage(), 2);
}

TEST_F(WeChatChatCaptureServiceTest, PublishedValuesNotifyOnlyWhenTheyChange)
{
    QSignalSpy page(service.get(), &WeChatChatCaptureService::progressPageChanged);
    service->setProgressPage(0);
    service->setProgressPage(4);
    service->setProgressPage(4);
    ASSERT_EQ(page.count(), 1);
    EXPECT_EQ(page.first().first().toInt(), 4);
    QSignalSpy capturing(service.get(), &WeChatChatCaptureService::isCapturingChanged);
    service->setIsCapturing(false);
    EXPECT_EQ(capturing.count(), 0);
    EXPECT_EQ(service->property("progressPage").toInt(), 4) << "the values are Qt properties";
    desktop.windows = QList<ServerWindow> { weChatWindow(8) };
    const QList<WeChatWindowCandidate> listed = service->refreshAvailableWindows();
    EXPECT_EQ(service->property("availableWindows").value<QList<WeChatWindowCandidate>>(), listed);
}

TEST_F(
    WeChatChatCaptureServiceTest, PermissionsAreReadWithoutAskingAndOnlyAMissingAccessibilityOpensItsSettings)
{
    struct Case {
        bool display;
        bool accessibility;
        int settingsOpened;
    };
    for (const Case c : { Case { true, true, 0 }, Case { true, false, 1 }, Case { false, true, 0 },
             Case { false, false, 1 } }) {
        SCOPED_TRACE(testing::Message() << "display " << c.display << ", accessibility " << c.accessibility);
        desktop.displayAnswers = c.display;
        desktop.accessibilityOn = c.accessibility;
        desktop.settingsOpened = 0;
        EXPECT_EQ(service->hasScreenRecordingPermission(), c.display);
        EXPECT_EQ(service->hasAccessibilityPermission(), c.accessibility);
        service->requestScreenRecordingPermission();
        EXPECT_EQ(desktop.settingsOpened, 0) << "nothing opens for reading windows";
        service->requestAccessibilityPermission();
        EXPECT_EQ(desktop.settingsOpened, c.settingsOpened);
    }
}

TEST_F(WeChatChatCaptureServiceTest, ErrorTextsFollowTheInterfaceLanguageOfTheMoment)
{
    struct Case {
        CaptureError error;
        const char* zhCN;
        const char* zhTW;
        const char* en;
    };
    const Case cases[] {
        { CaptureError::requiresMacOS14, "微信窗口提取需要 X11 会话。", "微信視窗擷取需要 X11 工作階段。",
            "WeChat window capture needs an X11 session." },
        { CaptureError::screenRecordingPermissionDenied,
            "需要连接到 X11 显示服务，才能在本地截取微信窗口做离线文字识别。",
            "需要連線到 X11 顯示服務，才能在本機擷取微信視窗進行離線文字辨識。",
            "A connection to the X11 display is required for on-device WeChat OCR." },
        { CaptureError::accessibilityPermissionDenied,
            "自动多屏翻页需要开启“辅助功能”权限（若只抓当前 1 屏可把屏数设为 1）。",
            "自動多頁翻動需要開啟「輔助使用」權限（若只擷取目前 1 頁可將頁數設為 1）。",
            "Accessibility permission is required for automatic multi-page scrolling." },
        { CaptureError::weChatWindowNotFound,
            "未检测到打开的微信聊天窗口，请先把微信聊天窗口打开并留在桌面上。",
            "未偵測到開啟的微信聊天視窗，請先將微信聊天視窗開啟並留在桌面上。",
            "No open WeChat window found. Please open the WeChat chat window first." },
        { CaptureError::emptyChatContent,
            "当前窗口未识别到有效的对话气泡内容，请确认微信右侧已打开具体聊天。",
            "目前視窗未辨識到有效的對話氣泡內容，請確認微信右側已開啟具體聊天。",
            "No chat messages were recognized in the selected WeChat window." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        language = AppLanguage::zhCN;
        EXPECT_EQ(service->errorDescription(c.error), QString::fromUtf8(c.zhCN));
        language = AppLanguage::zhTW;
        EXPECT_EQ(service->errorDescription(c.error), QString::fromUtf8(c.zhTW));
        language = AppLanguage::en;
        EXPECT_EQ(service->errorDescription(c.error), QString::fromUtf8(c.en));
    }
}

TEST(WeChatCaptureTypes, RawValuesAndExactEquality)
{
    EXPECT_EQ(toString(WeChatScrollDirection::up), QStringLiteral("up"));
    EXPECT_EQ(toString(WeChatScrollDirection::down), QStringLiteral("down"));
    for (const WeChatScrollDirection direction : kAllWeChatScrollDirections)
        EXPECT_EQ(weChatScrollDirectionFromString(toString(direction)), direction);
    EXPECT_FALSE(weChatScrollDirectionFromString(QStringLiteral("Up")));
    EXPECT_EQ(toString(WeChatChatItem::MessageSide::me), QStringLiteral("me"));
    EXPECT_EQ(toString(WeChatChatItem::MessageSide::other), QStringLiteral("other"));
    EXPECT_EQ(messageSideFromString(QStringLiteral("other")), WeChatChatItem::MessageSide::other);
    EXPECT_FALSE(messageSideFromString(QStringLiteral("them")));

    const WeChatWindowCandidate a { 9, 1, QStringLiteral("微信"), QStringLiteral("Ann"),
        QRectF(10, 20, 400, 300) };
    WeChatWindowCandidate b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.id(), 9u);
    // QRectF's own comparison would call these equal.
    b.bounds.setWidth(400.0000000001);
    EXPECT_FALSE(a == b) << "frames compare exactly";

    const WeChatChatItem stamp = WeChatChatItem::timestamp(QStringLiteral("12:30"));
    const WeChatChatItem said = WeChatChatItem::message(
        WeChatChatItem::MessageSide::other, QStringLiteral("Ann"), QStringLiteral("12:30"));
    EXPECT_FALSE(stamp == said);
    EXPECT_FALSE(said
        == WeChatChatItem::message(
            WeChatChatItem::MessageSide::me, QStringLiteral("Ann"), QStringLiteral("12:30")));
    EXPECT_EQ(said.asMessage()->sender, QStringLiteral("Ann"));
    EXPECT_EQ(stamp.asTimestamp()->text, QStringLiteral("12:30"));
}

} // namespace
} // namespace velmora
