/*
 * Checks the update texts by holding a second, hand-written copy of each one and comparing it with
 * what the text functions return. A table pairs each function with its wording in three languages,
 * with "{v}" standing where the version belongs. The first two tests walk the table for every
 * language, once with real version strings and once with an empty one, and build the wanted text
 * by substituting into the template. The last test spells out single characters and whole
 * sentences without going through the table. A change of wording therefore has to be made in the
 * table as well.
 */
#include "VelmoraTrovik/updater/VelmoraUpdateL10n.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

using TextFunction = QString (*)(AppLanguage, const QString&);

// Each text as it reads with the version "{v}", in Simplified Chinese,
// Traditional Chinese and English.
struct Row {
    // Used only in failure traces; no comparison depends on it.
    const char* name;
    // Only functions taking a language and a version fit this pointer type. Texts with other
    // parameters, such as cannotInstallHere, cannot be rows here.
    TextFunction text;
    const char* zhCN;
    const char* zhTW;
    const char* en;
};

const std::vector<Row>& rows()
{
    namespace T = VelmoraUpdateL10n;
    // Static, so the table is built on the first call and the returned reference stays valid
    // afterwards.
    static const std::vector<Row> table = {
        { "downloading", &T::downloading, "正在下载 {v}…", "正在下載 {v}…", "Downloading {v}…" },
        { "installVersionButton", &T::installVersionButton, "升级至 {v}", "升級至 {v}", "Update to {v}" },
        { "upToDate", &T::upToDate, "已是最新版本（{v}）", "已是最新版本（{v}）", "Up to date ({v})" },
        { "updateAvailable", &T::updateAvailable, "发现新版本 {v}", "發現新版本 {v}",
            "Update available: {v}" },
        { "restartVersionButton", &T::restartVersionButton, "重启升级至 {v}", "重啟升級至 {v}",
            "Restart to {v}" },
        { "downloadingDuringShortRecording", &T::downloadingDuringShortRecording,
            "正在后台下载 {v}，不影响当前短录音，完成后自动安装",
            "正在背景下載 {v}，不影響目前短錄音，完成後自動安裝",
            "Downloading {v} in the background; it will install after this dictation" },
        { "downloadingDuringLongRecording", &T::downloadingDuringLongRecording,
            "正在后台下载 {v}，不影响当前长录音，保存后将提示重启升级",
            "正在背景下載 {v}，不影響目前長錄音，儲存後將提示重啟升級",
            "Downloading {v} in the background; you will be prompted after saving" },
        { "deferredForShortRecording", &T::deferredForShortRecording,
            "正在短录音，{v} 已就绪，本条语音完成后自动重启升级",
            "正在短錄音，{v} 已就緒，本條語音完成後自動重啟升級",
            "{v} is ready and will install right after this dictation finishes" },
        { "deferredForLongRecording", &T::deferredForLongRecording,
            "正在长录音，{v} 已下载就绪，结束录音保存后将提示重启升级",
            "正在長錄音，{v} 已下載就緒，結束錄音儲存後將提示重啟升級",
            "{v} is ready; you will be prompted to restart once recording is saved" },
        { "readyToRestartPromptMessage", &T::readyToRestartPromptMessage,
            "Velmora {v} 已准备就绪，立即重启即可完成升级。",
            "Velmora {v} 已準備就緒，立即重啟即可完成升級。",
            "Velmora {v} is ready to install. Restarting takes only a moment." },
        { "readyManualStatus", &T::readyManualStatus, "{v} 已下载就绪，点击「待重启 / 重启升级」即可完成安装",
            "{v} 已下載就緒，點擊「待重啟 / 重啟升級」即可完成安裝",
            "{v} is ready. Click Restart to finish updating." },
    };
    return table;
}

// Builds the wanted text from the row: "Update to {v}" with 1.4.2 gives "Update to 1.4.2". An
// empty version just deletes the placeholder, so "Up to date ({v})" becomes "Up to date ()".
QString expected(const Row& row, AppLanguage language, const QString& version)
{
    // Any language other than the two Chinese ones falls through to English, so a language added
    // to kAllAppLanguages would be compared with the English text until it gets its own column.
    const char* text = language == AppLanguage::zhCN ? row.zhCN
        : language == AppLanguage::zhTW              ? row.zhTW
                                                     : row.en;
    // The literals hold UTF-8 bytes; reading them as Latin-1 would garble the Chinese texts and
    // the ellipsis.
    return QString::fromUtf8(text).replace(QLatin1String("{v}"), version);
}

} // namespace

TEST(UpdateTexts, EveryTextReadsAsWrittenInEachLanguageAroundTheVersionAsGiven)
{
    // The version goes in unchanged, whatever it looks like.
    for (const QString& version :
        { QStringLiteral("1.4.2"), QStringLiteral("2.0"), QStringLiteral("1.4.2 (b7)") }) {
        for (const Row& row : rows()) {
            for (const AppLanguage language : kAllAppLanguages) {
                // One assertion serves every combination, so the trace is what tells which row,
                // language and version failed.
                SCOPED_TRACE(std::string(row.name) + " " + toString(language).toStdString() + " "
                    + version.toStdString());
                EXPECT_EQ(row.text(language, version), expected(row, language, version));
            }
        }
    }
}

TEST(UpdateTexts, AnEmptyVersionLeavesThePiecesWithTheirSpaces)
{
    for (const Row& row : rows()) {
        for (const AppLanguage language : kAllAppLanguages) {
            SCOPED_TRACE(std::string(row.name) + " " + toString(language).toStdString());
            EXPECT_EQ(row.text(language, QString()), expected(row, language, QString()));
        }
    }
    // The space before the version stays at the end; trimming the result would fail here.
    EXPECT_EQ(VelmoraUpdateL10n::installVersionButton(AppLanguage::en, QString()), "Update to ");
    // This template starts with "{v}" followed by a space, so without a version the space comes
    // first.
    EXPECT_EQ(VelmoraUpdateL10n::readyManualStatus(AppLanguage::zhCN, QString()).front(), QChar(u' '));
}

TEST(UpdateTexts, TheDetailsThatAreEasyToGetWrong)
{
    // One ellipsis character, not three dots.
    for (const AppLanguage language : kAllAppLanguages) {
        const QString text = VelmoraUpdateL10n::downloading(language, QStringLiteral("1.4.2"));
        EXPECT_EQ(text.back(), QChar(0x2026));
        EXPECT_FALSE(text.contains(QLatin1String("...")));
    }
    // 17 characters plus one for the ellipsis makes 18; three dots would make 20.
    EXPECT_EQ(VelmoraUpdateL10n::downloading(AppLanguage::en, QStringLiteral("1.4.2")).size(),
        QStringLiteral("Downloading 1.4.2").size() + 1);
    // Both Chinese variants share one up-to-date text with full-width parentheses.
    EXPECT_EQ(VelmoraUpdateL10n::upToDate(AppLanguage::zhTW, QStringLiteral("1.4.2")),
        VelmoraUpdateL10n::upToDate(AppLanguage::zhCN, QStringLiteral("1.4.2")));
    // The comparison above would also pass if both variants were wrong in the same way, so the
    // wording is pinned here.
    EXPECT_EQ(VelmoraUpdateL10n::upToDate(AppLanguage::zhTW, QStringLiteral("1.4.2")),
        QString::fromUtf8("已是最新版本（1.4.2）"));
    EXPECT_EQ(VelmoraUpdateL10n::readyToRestartPromptMessage(AppLanguage::en, QStringLiteral("1.4.2")),
        "Velmora 1.4.2 is ready to install. Restarting takes only a moment.");
}
