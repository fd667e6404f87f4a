#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

// A few texts of each page's table in all three languages: a text dropped,
// moved to the wrong language or joined wrongly around its value shows here.
// Where both Chinese interfaces differ, a swap of the two shows too.
TEST(SettingsTexts, EachPageAnswersInTheLanguageAsked)
{
    namespace T = SettingsTexts;
    struct Case {
        const char* name;
        std::function<QString(AppLanguage)> text;
        const char* zhCN;
        const char* zhTW;
        const char* en;
    };
    const Case cases[] = {
        // Shell, general and appearance cards, sidebar, reset sheet.
        { "displayLanguage", T::displayLanguage, "界面语言", "介面語言", "Display language" },
        { "seconds", [](AppLanguage l) { return T::seconds(l, 30); }, "30 秒", "30 秒", "30 s" },
        { "sectionQuality", T::sectionQuality, "质量与速度", "質量與速度", "Quality & speed" },
        { "resetSheetReset", T::resetSheetReset, "恢复默认", "恢復預設", "Reset" },
        // Permissions.
        { "permissionRefresh", T::permissionRefresh, "刷新", "重新整理", "Refresh" },
        { "permissionAccessibility", [](AppLanguage l) { return T::permissionAccessibility(l, true); },
            "辅助功能（鼠标中键与自动粘贴）", "輔助使用（滑鼠中鍵與自動貼上）",
            "Accessibility (middle mouse & auto-paste)" },
        // Recognition and quality.
        { "downloadRetrying", [](AppLanguage l) { return T::downloadRetrying(l, 30, 2); },
            "下载暂时中断，30 秒后重试（第 2 次尝试）", "下載暫時中斷，30 秒後重試（第 2 次嘗試）",
            "Download interrupted; retrying in 30 s (attempt 2)" },
        { "scopeLong", [](AppLanguage l) { return T::scopeLong(l, false); }, "长录音 · 待下载",
            "長錄音 · 待下載", "Long · pending download" },
        { "uninstallConfirm", T::uninstallConfirm, "卸载", "卸載", "Uninstall" },
        // Text cleanup.
        { "cloudAPIKey", T::cloudAPIKey, "API 密钥", "API 金鑰", "API key" },
        { "ollamaRefreshList", T::ollamaRefreshList, "刷新列表", "重新整理列表", "Refresh list" },
        // Contact and privacy.
        { "updateFailedNotice",
            [](AppLanguage l) { return T::updateFailedNotice(l, QStringLiteral("velmora.app")); },
            "更新未完成。检查网络后重试；也可在官网（velmora.app）下载。",
            "更新未完成。檢查網路後重試；也可在官網（velmora.app）下載。",
            "Update failed. Try again or download it from velmora.app." },
        { "checkForUpdates", T::checkForUpdates, "检查更新", "檢查更新", "Check for updates" },
        // History.
        { "storageTitle", T::storageTitle, "存储", "儲存", "Storage" },
        { "historyOperationFailed", T::historyOperationFailed, "操作未完成，请稍后重试",
            "操作未完成，請稍後重試", "Operation did not finish. Please try again" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text(AppLanguage::zhCN), QString::fromUtf8(c.zhCN)) << c.name;
        EXPECT_EQ(c.text(AppLanguage::zhTW), QString::fromUtf8(c.zhTW)) << c.name;
        EXPECT_EQ(c.text(AppLanguage::en), QString::fromUtf8(c.en)) << c.name;
    }
}

} // namespace
} // namespace velmora
