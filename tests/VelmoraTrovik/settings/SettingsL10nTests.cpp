/*
 * Pins the exact user-visible texts of the settings screens in Simplified Chinese, Traditional
 * Chinese and English. Most tests hand a table of builder calls and expected texts to one loop
 * that runs each builder in every app language; the rest loop by themselves because their input or
 * their optional result does not fit that table. The expected sentences are written out in full,
 * so a changed wording, number format or inserted value has to be changed here too. Where cases
 * differ in a flag, a count or a missing value, the rows show which sentence is chosen.
 */
#include "VelmoraBase/core/LocalizedText.h"
#include "VelmoraTrovik/app/LaunchAtLoginController.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace velmora;

namespace {

using Builder = std::function<QString(AppLanguage)>;

// One expected text set with the call that should produce it. The call is stored as a function
// because the language is supplied later, once per language, by the loop.
struct TextCase {
    const char* name;
    // Takes the language alone; a row's other arguments are fixed inside its lambda. This also
    // evens out builders that take the language first and those that take it last.
    Builder build;
    LocalizedText expected;
};

// Goes on after a mismatch, so one run reports every wrong text in a table and not just the first.
// The row name and language in the message identify the failing call.
void expectTexts(const std::vector<TextCase>& cases)
{
    for (const TextCase& c : cases) {
        for (AppLanguage lang : kAllAppLanguages) {
            // Both sides become std::string because gtest prints that type as readable text.
            EXPECT_EQ(c.build(lang).toStdString(), c.expected.text(lang).toStdString())
                << c.name << " in " << toString(lang).toStdString();
        }
    }
}

// The order is Simplified, Traditional, English. All three parameters have the same type, so
// swapped arguments compile and show up as failures in two languages.
LocalizedText texts(const char* zhCN, const char* zhTW, const char* en)
{
    return { QString::fromUtf8(zhCN), QString::fromUtf8(zhTW), QString::fromUtf8(en) };
}

using State = WhisperModelIntegrity::State;
using FailureKind = LaunchAtLoginController::FailureKind;
using ChordError = RecordingShortcutChord::ValidationError;
using TierID = ModelQualitySpeedTier::Profile::ID;

} // namespace

TEST(SettingsL10nTexts, FixedAndSingleValueBuildersGiveTheirExactTexts)
{
    using namespace SettingsL10n;
    // Where a builder takes two numbers the rows use different ones, so exchanged arguments are
    // noticed: qualityScoreLabel(l, 4, 3) must give quality 4 and speed 3, and the long-text
    // notice must show 4800 characters and 95 seconds. Inserted names are not translated, which is
    // why the English sentence of the last row contains 均衡.
    expectTexts({
        { "uninstallModelPermanentMessage",
            [](AppLanguage l) { return uninstallModelPermanentMessage(l, QStringLiteral("Whisper Small")); },
            texts("Whisper Small 将从本机永久移除，不会进入废纸篓；需要时可重新下载。",
                "Whisper Small 將從本機永久移除，不會進入廢紙簍；需要時可重新下載。",
                "Whisper Small will be removed permanently, not moved to Trash. You can download it again "
                "later.") },
        { "sizeAccessibility", [](AppLanguage l) { return sizeAccessibility(l, QStringLiteral("1.5 GB")); },
            texts("体积 1.5 GB", "體積 1.5 GB", "Size 1.5 GB") },
        { "downloadProgressAccessibility", [](AppLanguage l) { return downloadProgressAccessibility(l, 42); },
            texts("下载进度 42%", "下載進度 42%", "Download progress 42%") },
        // Plain digits: no grouping and a bare minus sign.
        { "charCountLabel", [](AppLanguage l) { return charCountLabel(l, 12345); },
            texts("12345 字", "12345 字", "12345 ch") },
        { "charCountLabel negative", [](AppLanguage l) { return charCountLabel(l, -7); },
            texts("-7 字", "-7 字", "-7 ch") },
        { "qualitySizeLabel", [](AppLanguage l) { return qualitySizeLabel(l, QStringLiteral("2.5 GB")); },
            texts("合计约 2.5 GB", "合計約 2.5 GB", "About 2.5 GB total") },
        // A size that carries its own approximation mark is not marked twice.
        { "qualitySizeLabel approximate",
            [](AppLanguage l) { return qualitySizeLabel(l, QStringLiteral("~0.5 GB")); },
            texts("合计约 0.5 GB", "合計約 0.5 GB", "About 0.5 GB total") },
        { "qualityScoreLabel", [](AppLanguage l) { return qualityScoreLabel(l, 4, 3); },
            texts("质量 4/5 · 速度 3/5", "質量 4/5 · 速度 3/5", "Quality 4/5 · Speed 3/5") },
        { "longInputStructureEstimateToast",
            [](AppLanguage l) { return longInputStructureEstimateToast(l, 4800, 95); },
            texts("文本较长（4800 字），本地整理预计约 95 秒；等不及可在设置调整最短超时或改云端",
                "文本較長（4800 字），本地整理預計約 95 秒；等不及可在設定調整最短超時或改雲端",
                "Long text (4800 chars); local structuring ~95s. Raise timeout floor or use cloud if "
                "needed.") },
        { "shortRecordHistoryLegacyNotice",
            [](AppLanguage l) { return shortRecordHistoryLegacyNotice(l, 2); },
            texts("根目录仍有 2 份旧版单文件归档，打开设置时会自动迁移。",
                "根目錄仍有 2 份舊版單檔案歸檔，開啟設定時會自動遷移。",
                "2 legacy single-file archive(s) remain at the root and migrate when settings open.") },
        { "shortRecordHistoryMigrationSucceeded",
            [](AppLanguage l) { return shortRecordHistoryMigrationSucceeded(l, 31); },
            texts("已迁移 31 个日期文件到新位置。", "已遷移 31 個日期檔案到新位置。",
                "Migrated 31 daily file(s) to the new location.") },
        { "qualityAppliedToast", [](AppLanguage l) { return qualityAppliedToast(l, QStringLiteral("均衡")); },
            texts("已应用“均衡”中的可用设置。识别模型未下载时，原识别方案保持不变；请确认整理模型已下载。",
                "已套用「均衡」中的可用設定。辨識模型未下載時，原辨識方案保持不變；請確認整理模型已下載。",
                "Applied available settings for 均衡. If the recognition model is not installed, the "
                "existing "
                "choice remains; check that the processing model is installed.") },
    });
}

// The host line is a prefix to an otherwise unchanged sentence, so the expected text with a host
// is built from the text without one.
TEST(SettingsL10nTexts, CloudPrivacyMessageLeadsWithTheHostOnlyWhenOneIsGiven)
{
    using SettingsL10n::structureCloudPrivacyConfirmMessage;
    const LocalizedText sentence = texts("听写原文会经 HTTPS 发送到该在线服务。确认后才会启用云端整理。",
        "聽寫原文會經 HTTPS 傳送到該線上服務。確認後才會啟用雲端整理。",
        "Your dictation will be sent over HTTPS to this online service. Cloud structuring stays off until "
        "you "
        "confirm.");
    // The host goes in untrimmed. " api.example.com " therefore leaves two spaces after "Host:" in
    // English, one from the sentence and one from the value, and one space before the full stop. A
    // line feed then separates the host line from the sentence.
    const LocalizedText withHost = { QStringLiteral("目标主机： api.example.com 。\n") + sentence.zhCN,
        QStringLiteral("目標主機： api.example.com 。\n") + sentence.zhTW,
        QStringLiteral("Host:  api.example.com .\n") + sentence.en };
    // An empty string and a missing host both drop the whole line; otherwise the message would
    // open with a label that has nothing behind it.
    expectTexts({
        // The host is inserted as given, spaces included.
        { "host given",
            [](AppLanguage l) {
                return structureCloudPrivacyConfirmMessage(l, QStringLiteral(" api.example.com "));
            },
            withHost },
        { "empty host", [](AppLanguage l) { return structureCloudPrivacyConfirmMessage(l, QString()); },
            sentence },
        { "no host", [](AppLanguage l) { return structureCloudPrivacyConfirmMessage(l, std::nullopt); },
            sentence },
    });
}

// The status is an optional text, which the shared table cannot hold, so this test has its own
// case type and loop. No text is a different result from an empty text.
TEST(SettingsL10nTexts, WhisperIntegrityStatusHasNoTextForMissingAndVerified)
{
    struct Case {
        State state;
        // Empty for the states that show no status at all.
        std::optional<LocalizedText> expected;
    };
    // Shared by the unchecked and unavailable states, which must read the same to the user: the
    // files are still there and verification has yet to finish.
    const LocalizedText pending = texts("模型尚未完成校验，文件已保留", "模型尚未完成校驗，檔案已保留",
        "Model verification is pending; files have been kept.");
    const std::vector<Case> cases = {
        { State::missing, std::nullopt },
        { State::unchecked, pending },
        { State::checking,
            texts("正在检查已有模型，文件会保留", "正在檢查既有模型，檔案會保留",
                "Checking the existing model; files will be kept.") },
        { State::verified, std::nullopt },
        { State::incomplete,
            texts("模型下载不完整，点击修复", "模型下載不完整，點擊修復",
                "Model download is incomplete. Click Repair.") },
        { State::unavailable, pending },
    };
    // Every state is run in each language, so a sentence or a missing status that is wrong in one
    // language alone is caught too.
    for (const Case& c : cases) {
        for (AppLanguage lang : kAllAppLanguages) {
            const auto text = SettingsL10n::whisperIntegrityStatus(c.state, lang);
            // An assertion, not an expectation, because the lines below dereference the expected
            // text as soon as the actual one exists. A mismatch ends the test here and avoids
            // reading an empty optional.
            ASSERT_EQ(text.has_value(), c.expected.has_value()) << static_cast<int>(c.state);
            if (text) {
                EXPECT_EQ(text->toStdString(), c.expected->text(lang).toStdString())
                    << static_cast<int>(c.state) << " in " << toString(lang).toStdString();
            }
        }
    }
}

// The tags are cleaned before they are listed: each is trimmed, blank ones are dropped and the
// rest are joined with ", ". If none is left, the product name takes their place, so the sentence
// still says what will be deleted.
TEST(SettingsL10nTexts, OllamaRemovalListsTrimmedNonBlankTagsOrElseTheName)
{
    // Builds the expected message around an already cleaned tag list. The product name is part of
    // the literals, so it must stay equal to the name passed to the builder below; changing one
    // alone breaks each row.
    const auto message = [](const char* tagList) {
        const QString tags = QString::fromUtf8(tagList);
        return LocalizedText {
            QStringLiteral("将从 Ollama 本地存储中永久删除以下模型标签（不可恢复，不入系统废纸篓）：\n")
                + tags
                + QStringLiteral(
                    "\n\n产品行：Qwen 3.5 4B。删除后不会自动改选其它整理/识别模型，请自行在设置中重新选择。"),
            QStringLiteral("將從 Ollama 本機儲存永久刪除以下模型標籤（不可復原，不入系統廢紙簍）：\n") + tags
                + QStringLiteral(
                    "\n\n產品列：Qwen 3.5 4B。刪除後不會自動改選其它整理/辨識模型，請自行在設定中重新選擇。"),
            QStringLiteral(
                "Permanently delete these Ollama tags from local Ollama storage (not recoverable; not "
                "moved to system Trash):\n")
                + tags
                + QStringLiteral(
                    "\n\nProduct row: Qwen 3.5 4B. No automatic reselection of structure/ASR models — "
                    "pick another in Settings if needed."),
        };
    };
    // Also the expected list in the rows without a usable tag. There the name shows up twice in
    // the message, once in the list and once in the product line.
    const QString name = QStringLiteral("Qwen 3.5 4B");
    struct Case {
        const char* name;
        // Tags as the caller would pass them, padding and blanks included.
        QStringList tags;
        // What should remain of those tags after trimming, filtering and joining.
        const char* tagList;
    };
    // In the first row "  qwen3.5:4b " is trimmed to "qwen3.5:4b", while the empty tag and the
    // lone line feed vanish without leaving a stray separator. In the second row the tab and the
    // trailing line break go, and the tags keep the given order without being sorted.
    const std::vector<Case> cases = {
        { "padded, empty and line-feed-only tags",
            { QStringLiteral("  qwen3.5:4b "), QString(), QStringLiteral("\n") }, "qwen3.5:4b" },
        { "several tags keep their order",
            { QStringLiteral("qwen3.5:4b"), QStringLiteral("\tqwen3:0.6b\r\n"),
                QStringLiteral("gemma4:e2b") },
            "qwen3.5:4b, qwen3:0.6b, gemma4:e2b" },
        // U+3000 and U+00A0 count as white space too.
        { "wide spaces around a tag", { QStringLiteral("\u3000gemma4:e4b\u00a0") }, "gemma4:e4b" },
        { "no usable tag repeats the name", { QStringLiteral(" "), QStringLiteral("\n\n") }, "Qwen 3.5 4B" },
        { "no tags repeats the name", {}, "Qwen 3.5 4B" },
    };
    for (const Case& c : cases) {
        // Built once per row, since the tag list is the same in all languages and just the
        // sentence around it changes.
        const LocalizedText expected = message(c.tagList);
        for (AppLanguage lang : kAllAppLanguages)
            EXPECT_EQ(SettingsL10n::uninstallOllamaMessage(lang, name, c.tags).toStdString(),
                expected.text(lang).toStdString())
                << c.name << " in " << toString(lang).toStdString();
    }
}

// The two flags say whether the short-recording and the long-recording model is missing, in that
// order.
TEST(SettingsL10nTexts, PendingDownloadHintFollowsWhichModelsAreMissing)
{
    using SettingsL10n::recognitionPendingDownloadHint;
    // The two single-flag rows differ in more than the name of the recording kind: the short one
    // also offers system dictation as a way out, the long one does not. Exchanged flags would
    // therefore give wrong advice. With nothing missing the result is an empty string, not a
    // missing value.
    expectTexts({
        { "short and long", [](AppLanguage l) { return recognitionPendingDownloadHint(l, true, true); },
            texts("短录音与长录音所选本地模型尚未下载，请在下方下载后使用。",
                "短錄音與長錄音所選本機模型尚未下載，請在下方下載後使用。",
                "Selected local models are not downloaded yet. Download them below to use.") },
        { "short only", [](AppLanguage l) { return recognitionPendingDownloadHint(l, true, false); },
            texts("短录音所选本地模型尚未下载，请在下方下载，或切换为系统听写。",
                "短錄音所選本機模型尚未下載，請在下方下載，或切換為系統聽寫。",
                "The selected short-recording model is not downloaded yet. Download it below or switch to "
                "system "
                "dictation.") },
        { "long only", [](AppLanguage l) { return recognitionPendingDownloadHint(l, false, true); },
            texts("长录音所选本地模型尚未下载，请在下方下载后使用。",
                "長錄音所選本機模型尚未下載，請在下方下載後使用。",
                "The selected long-recording model is not downloaded yet. Download it below to use.") },
        { "nothing missing", [](AppLanguage l) { return recognitionPendingDownloadHint(l, false, false); },
            texts("", "", "") },
    });
}

// The position is optional, and its presence, not its value, selects the sentence.
TEST(SettingsL10nTexts, QueuedStatusShowsThePositionExactlyAsPassed)
{
    using SettingsL10n::localModelQueuedStatus;
    // Position 0 prints as "#0" and position 3 as "#3", so the builder neither adds one nor treats
    // zero as missing. A caller that counts from zero and wants to show one-based places has to
    // convert first.
    expectTexts({
        { "no position", [](AppLanguage l) { return localModelQueuedStatus(l, std::nullopt); },
            texts("本地模型排队中…", "本地模型排隊中…", "Local model queued…") },
        { "position 0", [](AppLanguage l) { return localModelQueuedStatus(l, 0); },
            texts("本地模型排队中（第0位）…", "本地模型排隊中（第0位）…", "Local model queued (#0)…") },
        { "position 3", [](AppLanguage l) { return localModelQueuedStatus(l, 3); },
            texts("本地模型排队中（第3位）…", "本地模型排隊中（第3位）…", "Local model queued (#3)…") },
    });
}

// Each failure kind has its own remedy: approval and a failed removal point to the autostart
// settings, while a failed registration asks the user to check the installation.
TEST(SettingsL10nTexts, LaunchAtLoginFailuresPointToTheDesktopAutostartSettings)
{
    using SettingsL10n::launchAtLoginFailureMessage;
    // This builder takes the language last, unlike most in the tables above; the lambdas hide the
    // difference from the loop.
    expectTexts({
        { "requiresApproval",
            [](AppLanguage l) { return launchAtLoginFailureMessage(FailureKind::requiresApproval, l); },
            texts("需要在桌面环境的“自动启动”设置中允许 Velmora，开机自动启动才会生效。",
                "需要在桌面環境的「自動啟動」設定中允許 Velmora，開機自動啟動才會生效。",
                "Allow Velmora in your desktop's Autostart settings to launch automatically at login.") },
        { "registrationFailed",
            [](AppLanguage l) { return launchAtLoginFailureMessage(FailureKind::registrationFailed, l); },
            texts("未能开启开机自动启动，请确认应用已正常安装后再试。",
                "未能開啟開機自動啟動，請確認應用已正常安裝後再試。",
                "Could not enable Launch at Login. Make sure the app is installed properly and try again.") },
        { "unregistrationFailed",
            [](AppLanguage l) { return launchAtLoginFailureMessage(FailureKind::unregistrationFailed, l); },
            texts("未能关闭开机自动启动，也可前往桌面环境的“自动启动”设置移除。",
                "未能關閉開機自動啟動，也可前往桌面環境的「自動啟動」設定移除。",
                "Could not turn off Launch at Login. You can also remove it in your desktop's Autostart "
                "settings.") },
    });
}

// The flags of shortcutDesc are hold mode and then capturing. Capturing wins, so the mode matters
// just while no shortcut is being recorded.
TEST(SettingsL10nTexts, ShortcutTextsShowTheCapturePromptWhateverTheTriggerMode)
{
    using namespace SettingsL10n;
    // Shared by both capturing rows, which proves that the mode leaves no trace in the prompt.
    const LocalizedText capturing
        = texts("请按下键盘快捷键或鼠标中键，按 Esc 取消", "請按下鍵盤快速鍵或滑鼠中鍵，按 Esc 取消",
            "Press a keyboard shortcut or middle mouse, Esc to cancel");
    // The validation errors follow the descriptions because both belong to recording a shortcut.
    // The limits in their sentences are plain text here: two to three keys in one message and at
    // most three in the other have to stay in step with each other.
    expectTexts({
        { "capturing, hold", [](AppLanguage l) { return shortcutDesc(true, true, l); }, capturing },
        { "capturing, toggle", [](AppLanguage l) { return shortcutDesc(false, true, l); }, capturing },
        { "hold", [](AppLanguage l) { return shortcutDesc(true, false, l); },
            texts("按下开始，松开结束。支持 Right Ctrl、组合键或鼠标中键",
                "按下開始，鬆開結束。支援 Right Ctrl、組合鍵或滑鼠中鍵",
                "Press to start, release to stop. Supports Right Ctrl, key combos, or middle mouse") },
        { "toggle", [](AppLanguage l) { return shortcutDesc(false, false, l); },
            texts("键盘快捷键或鼠标中键按一次开始，再按一次结束",
                "鍵盤快速鍵或滑鼠中鍵按一次開始，再按一次結束",
                "Press the keyboard shortcut or middle mouse once to start, again to stop") },
        // The dashes in "2–3" and "F1–F20" are en dashes.
        { "tooFewKeys", [](AppLanguage l) { return shortcutCaptureError(ChordError::tooFewKeys, l); },
            texts("请同时按 2\u20133 个键；单独 Right Ctrl 和鼠标中键仍可直接录制",
                "請同時按 2\u20133 個鍵；單獨 Right Ctrl 和滑鼠中鍵仍可直接錄製",
                "Press 2\u20133 keys together; bare Right Ctrl and middle mouse remain supported") },
        { "tooManyKeys", [](AppLanguage l) { return shortcutCaptureError(ChordError::tooManyKeys, l); },
            texts("最多只能使用 3 个键，原快捷键未更改", "最多只能使用 3 個鍵，原快速鍵未更改",
                "Use at most 3 keys; the previous shortcut was kept") },
        { "missingSpecialKey",
            [](AppLanguage l) { return shortcutCaptureError(ChordError::missingSpecialKey, l); },
            texts("组合必须包含 Super、Shift、Control、Alt、Right Ctrl 或 F1\u2013F20",
                "組合必須包含 Super、Shift、Control、Alt、Right Ctrl 或 F1\u2013F20",
                "Include Super, Shift, Control, Alt, Right Ctrl, or F1\u2013F20") },
    });
}

// Sizes start at kilobytes and stop at gigabytes. Kilobytes show no decimals, megabytes up to one
// and gigabytes up to two, with trailing zeros dropped: 1'200'000'000 reads "1.2 GB".
TEST(SettingsL10nTexts, UsageSummaryShowsDecimalSizesInKilobytesToGigabytes)
{
    using SettingsL10n::shortRecordHistoryUsageSummary;
    // The size is the one part that varies between rows; the file and entry counts are fixed in
    // the loop.
    struct Case {
        // 64 bits wide, because the largest row, 5'000'000'000'000 bytes, does not fit in 32.
        qint64 bytes;
        const char* en;
        // Used for both Chinese variants, since the size reads the same in each. It departs from
        // the English text at zero alone.
        const char* zh;
    };
    // File-size units count 1000 bytes to the kilobyte; rounding that reaches
    // 1000 moves to the next unit.
    const std::vector<Case> cases = {
        { 0, "Zero KB", "零 KB" },
        { 1, "1 KB", "1 KB" },
        { 999, "1 KB", "1 KB" },
        { 1'499, "1 KB", "1 KB" },
        { 1'500, "2 KB", "2 KB" },
        { 999'499, "999 KB", "999 KB" },
        { 999'999, "1 MB", "1 MB" },
        { 1'000'000, "1 MB", "1 MB" },
        { 1'250'000, "1.3 MB", "1.3 MB" },
        { 12'340'000, "12.3 MB", "12.3 MB" },
        { 999'960'000, "1 GB", "1 GB" },
        { 2'345'678'901, "2.35 GB", "2.35 GB" },
        { 1'200'000'000, "1.2 GB", "1.2 GB" },
        { 5'000'000'000'000, "5,000 GB", "5,000 GB" },
    };
    // Rounding comes before the unit is settled. 999'999 bytes are 999.999 KB, which rounds to
    // 1000 and becomes "1 MB"; 999'960'000 bytes are 999.96 MB, which rounds to 1000.0 and becomes
    // "1 GB". A single byte would round to zero but shows "1 KB", so that "Zero KB" is kept for an
    // empty history. Above gigabytes there is no larger unit, so five trillion bytes stay "5,000
    // GB" with grouping.
    for (const Case& c : cases) {
        const QString en = QString::fromUtf8(c.en);
        const QString zh = QString::fromUtf8(c.zh);
        // The daily file count comes before the entry count. The values 12 and 340 differ, so
        // exchanged arguments would be noticed.
        EXPECT_EQ(shortRecordHistoryUsageSummary(AppLanguage::en, c.bytes, 12, 340).toStdString(),
            (en + QStringLiteral(" · 12 daily files · 340 entries")).toStdString())
            << c.bytes;
        EXPECT_EQ(shortRecordHistoryUsageSummary(AppLanguage::zhCN, c.bytes, 12, 340).toStdString(),
            (zh + QStringLiteral(" · 12 个日期文件 · 340 条记录")).toStdString())
            << c.bytes;
        // Same size text as the Simplified line above, but other words for files and records, so
        // the two variants are compared separately.
        EXPECT_EQ(shortRecordHistoryUsageSummary(AppLanguage::zhTW, c.bytes, 12, 340).toStdString(),
            (zh + QStringLiteral(" · 12 個日期檔案 · 340 條記錄")).toStdString())
            << c.bytes;
    }
}

// The count in the sentence covers all the days passed in, while the list after it is cut to
// three.
TEST(SettingsL10nTexts, PrunedSamplesToastListsAtMostThreeDaysOrNamesTheRetention)
{
    using SettingsL10n::sessionSamplesPrunedToast;
    // Turns a list of days into a builder for the table, with the retention fixed at 14 days.
    const auto build = [](QStringList days) {
        // The list is captured by value because the returned function runs after build has
        // returned and its parameter is gone.
        return [days](AppLanguage l) { return sessionSamplesPrunedToast(days, 14, l); };
    };
    // Four days is the smallest list that is cut: "a, b, c…" with the count still 4. Three days
    // fit exactly and get no ellipsis. With no days there is nothing to list, so another sentence
    // appears that names the 14-day retention; the other rows leave it out although the value was
    // passed.
    expectTexts({
        { "five days", build({ "2024-05-01", "2024-05-02", "2024-05-03", "2024-05-04", "2024-05-05" }),
            texts("已永久删除 5 天过期诊断样本（未进入废纸篓）：2024-05-01, 2024-05-02, 2024-05-03…",
                "已永久刪除 5 天過期診斷樣本（未進入廢紙簍）：2024-05-01, 2024-05-02, 2024-05-03…",
                "Permanently deleted 5 expired diagnostic day(s) without using Trash: 2024-05-01, "
                "2024-05-02, "
                "2024-05-03…") },
        { "four days", build({ "a", "b", "c", "d" }),
            texts("已永久删除 4 天过期诊断样本（未进入废纸篓）：a, b, c…",
                "已永久刪除 4 天過期診斷樣本（未進入廢紙簍）：a, b, c…",
                "Permanently deleted 4 expired diagnostic day(s) without using Trash: a, b, c…") },
        { "three days", build({ "a", "b", "c" }),
            texts("已永久删除 3 天过期诊断样本（未进入废纸篓）：a, b, c",
                "已永久刪除 3 天過期診斷樣本（未進入廢紙簍）：a, b, c",
                "Permanently deleted 3 expired diagnostic day(s) without using Trash: a, b, c") },
        { "one day", build({ "2024-05-01" }),
            texts("已永久删除 1 天过期诊断样本（未进入废纸篓）：2024-05-01",
                "已永久刪除 1 天過期診斷樣本（未進入廢紙簍）：2024-05-01",
                "Permanently deleted 1 expired diagnostic day(s) without using Trash: 2024-05-01") },
        { "no days", build({}),
            texts("已永久删除 0 天过期诊断样本（保留约 14 天；未进入废纸篓）。",
                "已永久刪除 0 天過期診斷樣本（保留約 14 天；未進入廢紙簍）。",
                "Permanently deleted 0 expired diagnostic day(s) (kept ~14 days; Trash not used).") },
    });
}

// Each description depends on two flags, and all four combinations have a sentence of their own,
// so neither flag can be ignored in any state.
TEST(SettingsL10nTexts, PermissionDescriptionsFollowGrantAndShortcutKind)
{
    using namespace SettingsL10n;
    // The first flag is the grant in both functions. The second is the middle mouse trigger for
    // autoPasteDesc, but for globalHotkeyDesc it tells whether the current shortcut needs the
    // permission. Granting Accessibility does not end the mouse case: its text still asks for
    // Input Monitoring. A hotkey permission that is neither granted nor needed is described as
    // harmless, not as a problem.
    expectTexts({
        { "autoPaste granted, mouse", [](AppLanguage l) { return autoPasteDesc(true, true, l); },
            texts("已开启。中键触发还需输入监控；停止后优先粘贴到当前输入框，没有时回到开始录音时的输入框。",
                "已開啟。中鍵觸發仍需輸入監控；停止後優先貼到目前輸入框，沒有時回到開始錄音時的輸入框。",
                "On. Middle-click triggering also needs Input Monitoring. On stop, paste goes to the current "
                "field "
                "first, then the field captured at recording start.") },
        { "autoPaste granted, no mouse", [](AppLanguage l) { return autoPasteDesc(true, false, l); },
            texts("已开启。快捷键停止后优先粘贴到当前输入框；当前没有输入框时，回到开始录音时的输入框。",
                "已開啟。快速鍵停止後優先貼到目前輸入框；目前沒有輸入框時，回到開始錄音時的輸入框。",
                "On. Stopping with the hotkey pastes into the current field first, then falls back to the "
                "field "
                "captured at recording start.") },
        { "autoPaste not granted, mouse", [](AppLanguage l) { return autoPasteDesc(false, true, l); },
            texts("中键触发同时需要「输入监控」和「辅助功能」；辅助功能还负责自动粘贴到当前或录音开始时的输入"
                  "框。",
                "中鍵觸發同時需要「輸入監控」和「輔助使用」；輔助使用也負責自動貼到目前或開始錄音時的輸入框"
                "。",
                "Middle-click triggering needs both Input Monitoring and Accessibility; Accessibility also "
                "pastes "
                "into the current field or the field captured at recording start.") },
        { "autoPaste not granted, no mouse", [](AppLanguage l) { return autoPasteDesc(false, false, l); },
            texts("未开启则只复制到剪贴板，需 Ctrl+V。需系统「辅助功能」授权。",
                "未開啟則只複製到剪貼簿，需 Ctrl+V。需系統「輔助使用」授權。",
                "If off, only copies to clipboard (Ctrl+V). Requires system Accessibility.") },
        { "globalHotkey granted, required", [](AppLanguage l) { return globalHotkeyDesc(true, true, l); },
            texts("已开启。当前高级快捷键可在任意 App 使用。", "已開啟。目前進階快速鍵可在任意 App 使用。",
                "On. The selected advanced shortcut works in any app.") },
        { "globalHotkey granted, not required",
            [](AppLanguage l) { return globalHotkeyDesc(true, false, l); },
            texts("已开启（可选）。普通修饰键快捷键无需输入监控；仅 Fn 等高级按键监听需要。",
                "已開啟（可選）。一般修飾鍵快速鍵無需輸入監控；僅 Fn 等進階按鍵監聽需要。",
                "On (optional). Ordinary modifier shortcuts do not need it; only Fn-style advanced listening "
                "does.") },
        { "globalHotkey not granted, required",
            [](AppLanguage l) { return globalHotkeyDesc(false, true, l); },
            texts("当前快捷键需要输入监控（Fn、中键或低层物理组合）；开启后若状态未立即更新，按系统提示重新打"
                  "开应用即可生效。",
                "目前快速鍵需要輸入監控（Fn、中鍵或低階實體組合）；開啟後若狀態未立即更新，按系統提示重新打開"
                "應用程式即可生效。",
                "The selected Fn, middle-click, or low-level chord needs Input Monitoring; if its status "
                "stays off "
                "right after enabling, reopen Velmora as prompted by the system.") },
        { "globalHotkey not granted, not required",
            [](AppLanguage l) { return globalHotkeyDesc(false, false, l); },
            texts("未开启也不影响普通快捷键听写；仅选择 Fn 等高级按键监听时需要。",
                "未開啟也不影響一般快速鍵聽寫；僅選擇 Fn 等進階按鍵監聽時需要。",
                "Off is fine for basic dictation with an ordinary shortcut; enable it only for Fn-style "
                "advanced "
                "listening.") },
    });
}

// Titles and details are looked up by tier, while the match line takes a title that is already
// made and inserts it as it stands.
TEST(SettingsL10nTexts, QualityTiersHaveTheirTitlesDetailsAndMatchLine)
{
    using namespace SettingsL10n;
    // Turns a tier into a builder for the table. The tier is captured by value, since the
    // parameter is gone by the time the loop calls the function.
    const auto title = [](TierID id) { return [id](AppLanguage l) { return qualityTierTitle(l, id); }; };
    const auto detail = [](TierID id) { return [id](AppLanguage l) { return qualityTierDetail(l, id); }; };
    // For the match line, a missing title means a custom setup, whereas an empty title leaves the
    // label with nothing after it. The details are not word-for-word translations: the English
    // speed text names no size although both Chinese ones do. A sentence for one language
    // therefore cannot be derived from another.
    expectTexts({
        { "matched none", [](AppLanguage l) { return qualityReportMatchedTier(l, std::nullopt); },
            texts("匹配档位：自定义（非标准档）", "匹配檔位：自訂（非標準檔）", "Matched tier: custom") },
        { "matched given",
            [](AppLanguage l) { return qualityReportMatchedTier(l, QStringLiteral("Balanced")); },
            texts("匹配档位：Balanced", "匹配檔位：Balanced", "Matched tier: Balanced") },
        // An empty title is still a given tier.
        { "matched empty", [](AppLanguage l) { return qualityReportMatchedTier(l, QString()); },
            texts("匹配档位：", "匹配檔位：", "Matched tier: ") },
        { "title speed", title(TierID::speed), texts("极速省空间", "極速省空間", "Speed · smallest") },
        { "title gemmaE2B", title(TierID::gemmaE2B),
            texts("Gemma4 E2B 小模型", "Gemma4 E2B 小模型", "Gemma4 E2B compact") },
        { "title balanced", title(TierID::balanced), texts("均衡", "均衡", "Balanced") },
        { "title localLight", title(TierID::localLight), texts("本机轻量", "本機輕量", "Local light") },
        { "title quality", title(TierID::quality), texts("质量优先", "質量優先", "Quality first") },
        { "detail speed", detail(TierID::speed),
            texts("系统识别 + qwen3:0.6b 整理（约 0.5 GB）。占用较小、速度较快，复杂内容的整理能力有限。",
                "系統辨識 + qwen3:0.6b 整理（約 0.5 GB）。占用較小、速度較快，複雜內容的整理能力有限。",
                "System ASR + qwen3:0.6b. Fastest/smallest; formal prose is weak.") },
        { "detail gemmaE2B", detail(TierID::gemmaE2B),
            texts("系统识别 + gemma4:e2b 整理（约 0.8\u20131.1 GB）。模型较小，中文整理效果有待实测。",
                "系統辨識 + gemma4:e2b 整理（約 0.8\u20131.1 GB）。模型較小，中文整理效果有待實測。",
                "System recognition + gemma4:e2b processing (about 0.8\u20131.1 GB). A smaller model; "
                "Chinese "
                "results need further testing.") },
        { "detail balanced", detail(TierID::balanced),
            texts("系统识别 + qwen3.5:4b 整理（约 2.5 GB）。适合日常录音和文字整理。",
                "系統辨識 + qwen3.5:4b 整理（約 2.5 GB）。適合日常錄音和文字整理。",
                "System recognition + qwen3.5:4b processing (about 2.5 GB) for everyday recordings and "
                "notes.") },
        { "detail localLight", detail(TierID::localLight),
            texts("Qwen 0.6B-4bit 识别 + qwen3.5:4b 整理（约 3.2 GB）。",
                "Qwen 0.6B-4bit 辨識 + qwen3.5:4b 整理（約 3.2 GB）。",
                "Qwen 0.6B-4bit recognition + qwen3.5:4b processing (about 3.2 GB).") },
        // The Traditional Chinese text carries no size.
        { "detail quality", detail(TierID::quality),
            texts("Qwen 1.7B 识别 + gemma4:e4b 整理（约 8.3 GB 以上）。偏重质量，占用空间较大、处理较慢。",
                "Qwen 1.7B 辨識 + gemma4:e4b 整理。偏重品質，占用較大、處理較慢。",
                "Qwen 1.7B recognition + gemma4:e4b processing (over about 8.3 GB). More storage and "
                "processing "
                "time.") },
    });
}

// The text is a fixed list of data locations with one variable, the number of days that diagnostic
// samples are kept. The three lists below hold the same entries in the same order, so an entry
// added or removed has to change in all of them.
TEST(SettingsL10nTexts, ResidualInventoryListsEveryLocationWithTheRetentionOnce)
{
    // One entry per output line; strings broken over several source lines are joined by the
    // compiler and add no line feed. The 9 in the session-samples entry is the retention passed to
    // the builder further down, and both must change together.
    const QStringList zhCN = {
        QStringLiteral("删除 Velmora 应用不会自动清理下列数据。包名 com.velmora.app。"),
        QStringLiteral("· ~/Desktop/Velmora Records/（或自定义短录音目录 / 云盘同步文件夹）— 长会话导出 "
                       "Markdown 与短录音历史；不随卸载删除"),
        QStringLiteral("· ~/.local/share/Velmora/LongSessions/ — 长会话历史（仅内部开发版含分析缓存 "
                       "analysis/）；用户删除→废纸篓"),
        QStringLiteral("· …/Velmora/short-record-outbox/ — "
                       "短录音待写入队列账本；清空短录音历史时清理对应作用域，不随卸载删除"),
        QStringLiteral("· ~/.local/share/Velmora/session-samples/ — 仅内部开发版诊断时间线（外发版不写）；约 "
                       "9 天后永久删除，不进入废纸篓"),
        QStringLiteral("· …/Velmora/debug/ — 仅内部 DEBUG 日志；外发版与 Release 不写"),
        QStringLiteral("· ~/.cache/whisper-models/ — 可选 Whisper 模型；不随卸载删除"),
        QStringLiteral("· ~/.local/share/Velmora/runtime/ollama/、runtime/whisper/、runtime/qwen/ — Velmora "
                       "按需下载的本地运行组件；不随卸载删除"),
        QStringLiteral("· ~/.ollama/ — Ollama 共用模型库；系统 Ollama 与 Velmora 托管进程共用，不随卸载删除"),
        QStringLiteral("· $XDG_RUNTIME_DIR/velmora/velmora-session-*.wav — "
                       "交付重识别临时麦音频；交付/取消/失败回滚后清理"),
        QStringLiteral("· 云端整理 API 密钥 — 存于系统密钥环（Secret "
                       "Service），不写入偏好文件；仅在清空密钥输入框或选择同时清除密钥的恢复默认设置时移除"),
        QStringLiteral("· ~/.config/Velmora/defaults.json — UserDefaults 偏好"),
        QStringLiteral("· 可选用户自备或下载：~/models/Qwen3-ASR-*、~/venvs/qwen3-asr/（不随 App 删除）"),
        QStringLiteral("无残留扫描器；请按路径自行核对。"),
    };
    // Wording differs from the Simplified list beyond the script, for example in the terms for
    // uninstalling and for the keyring, so converting characters would not produce it.
    const QStringList zhTW = {
        QStringLiteral("刪除 Velmora 應用程式不會自動清除下列資料。套件識別 com.velmora.app。"),
        QStringLiteral("· ~/Desktop/Velmora Records/（或自訂短錄音目錄 / 雲端硬碟同步資料夾）— 長會話匯出 "
                       "Markdown 與短錄音歷史；不隨解除安裝刪除"),
        QStringLiteral("· ~/.local/share/Velmora/LongSessions/ — 長會話歷史（僅內部開發版含分析快取 "
                       "analysis/）；使用者刪除→廢紙簍"),
        QStringLiteral("· …/Velmora/short-record-outbox/ — "
                       "短錄音待寫入佇列帳本；清空短錄音歷史時清除對應作用域，不隨解除安裝刪除"),
        QStringLiteral("· ~/.local/share/Velmora/session-samples/ — 僅內部開發版診斷時間線（外發版不寫）；約 "
                       "9 天後永久刪除，不進入廢紙簍"),
        QStringLiteral("· …/Velmora/debug/ — 僅內部 DEBUG 日誌；外發版與 Release 不寫"),
        QStringLiteral("· ~/.cache/whisper-models/ — 可選 Whisper 模型；不隨解除安裝刪除"),
        QStringLiteral("· ~/.local/share/Velmora/runtime/ollama/、runtime/whisper/、runtime/qwen/ — Velmora "
                       "按需下載的本機執行元件；不隨解除安裝刪除"),
        QStringLiteral(
            "· ~/.ollama/ — Ollama 共用模型庫；系統 Ollama 與 Velmora 管理的程序共用，不隨解除安裝刪除"),
        QStringLiteral("· $XDG_RUNTIME_DIR/velmora/velmora-session-*.wav — "
                       "交付重辨識暫存麥克風音訊；交付/取消/失敗回滾後清理"),
        QStringLiteral("· 雲端整理 API 金鑰 — 存於系統金鑰圈（Secret "
                       "Service），不寫入偏好檔案；僅在清空金鑰欄位或選擇同時清除金鑰的恢復預設設定時移除"),
        QStringLiteral("· ~/.config/Velmora/defaults.json — UserDefaults 偏好"),
        QStringLiteral("· 可選使用者自備或下載：~/models/Qwen3-ASR-*、~/venvs/qwen3-asr/（不隨 App 刪除）"),
        QStringLiteral("無殘留掃描器；請依路徑自行核對。"),
    };
    // Paths match the Chinese lists, but the punctuation around them is half-width: the runtime
    // folders are separated by ", " here and by 、 there.
    const QStringList en = {
        QStringLiteral("Uninstalling Velmora does not remove the data below. Package id com.velmora.app."),
        QStringLiteral(
            "· ~/Desktop/Velmora Records/ (or custom short-record folder / cloud drive sync folder) — "
            "exported Markdown notes and short-record history; not removed on uninstall"),
        QStringLiteral("· ~/.local/share/Velmora/LongSessions/ — long-session history (analysis/ cache in "
                       "internal dev builds only); user delete → Trash"),
        QStringLiteral("· …/Velmora/short-record-outbox/ — pending short-record outbox journal; cleared per "
                       "scope when clearing short-record history, not removed on uninstall"),
        QStringLiteral(
            "· ~/.local/share/Velmora/session-samples/ — internal dev diagnostics timeline only (no-op in "
            "distribution builds); permanently deleted after ~9 days without using Trash"),
        QStringLiteral(
            "· …/Velmora/debug/ — internal DEBUG logs only; distribution and Release builds are no-op"),
        QStringLiteral("· ~/.cache/whisper-models/ — optional Whisper weights; not removed on uninstall"),
        QStringLiteral("· ~/.local/share/Velmora/runtime/ollama/, runtime/whisper/, runtime/qwen/ — local "
                       "runtimes downloaded on demand by Velmora; not removed on uninstall"),
        QStringLiteral("· ~/.ollama/ — shared Ollama model store used by both system Ollama and "
                       "Velmora-managed daemon; not removed on uninstall"),
        QStringLiteral("· $XDG_RUNTIME_DIR/velmora/velmora-session-*.wav — re-recognition temp mic WAV; "
                       "cleaned after delivery, abort, or failed-arm rollback"),
        QStringLiteral(
            "· Cloud structuring API key — kept in the system keyring (Secret Service), not in preferences; "
            "removed only when you empty the key field or choose the reset that also clears the key"),
        QStringLiteral("· ~/.config/Velmora/defaults.json — UserDefaults preferences"),
        QStringLiteral("· Optional user-managed or downloaded: ~/models/Qwen3-ASR-*, ~/venvs/qwen3-asr/ (not "
                       "removed on uninstall)"),
        QStringLiteral("No residual scanner UI; inventory paths only."),
    };
    // Lines are joined with a line feed between them and none at the end, so a trailing line feed
    // in the real text would add an empty last line and fail the size check.
    const LocalizedText expected = { zhCN.join(u'\n'), zhTW.join(u'\n'), en.join(u'\n') };
    for (AppLanguage lang : kAllAppLanguages) {
        // The retention comes first and the language second.
        const QString body = SettingsL10n::residualInventoryBody(9, lang);
        // Line by line first, so a difference names its line.
        const QStringList lines = body.split(u'\n');
        // The joined text is split again so that expected lines can be picked by language through
        // the same accessor the other tests use.
        const QStringList expectedLines = expected.text(lang).split(u'\n');
        // Stops before the loop when the counts differ, because the loop indexes both lists with
        // the same counter and would run past the end of a shorter expected list.
        ASSERT_EQ(lines.size(), expectedLines.size()) << toString(lang).toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].toStdString(), expectedLines[i].toStdString())
                << "line " << i << " in " << toString(lang).toStdString();
        // Compares the whole strings directly, which also covers the separators between the lines.
        EXPECT_EQ(body, expected.text(lang));
    }
    // The retention is inserted where the session-samples line says, and only there.
    const QString other = SettingsL10n::residualInventoryBody(123, AppLanguage::en);
    // The number 123 occurs nowhere else in the English text, so a count of one shows that the
    // retention went in exactly once.
    EXPECT_EQ(other.count(QStringLiteral("123")), 1);
    // Together with the count this fixes the place: the single 123 stands in the session-samples
    // sentence.
    EXPECT_TRUE(other.contains(QStringLiteral("permanently deleted after ~123 days without using Trash")));
}
