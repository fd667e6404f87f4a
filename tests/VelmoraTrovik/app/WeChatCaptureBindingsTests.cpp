#include "VelmoraTrovik/app/PermissionManager.h"
#include "VelmoraTrovik/app/WeChatCaptureBindings.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace velmora;

// The capture's accessibility is the desktop's accessibility bus as the
// permission manager reads it, and its request opens the manager's
// accessibility page.
TEST(WeChatCaptureBindingsTest, AccessibilityIsTheBusAndItsRequestOpensTheAccessibilityPage)
{
    bool busOn = true;
    QStringList opened;
    const PermissionManager permissions(
        { [] { return true; }, [&busOn] { return busOn; }, [] { return true; },
            [&opened](const QUrl& url) {
                opened.append(url.toString());
                return true;
            },
            [](const QUrl&) { return true; } });
    WeChatChatCaptureService service(weChatCaptureOperations(permissions), [] { return AppLanguage::en; });

    EXPECT_TRUE(service.hasAccessibilityPermission());
    service.requestAccessibilityPermission();
    EXPECT_TRUE(opened.isEmpty());

    busOn = false;
    EXPECT_FALSE(service.hasAccessibilityPermission());
    service.requestAccessibilityPermission();
    EXPECT_EQ(opened, QStringList { QStringLiteral("gnome-control-center:universal-access") });
}
