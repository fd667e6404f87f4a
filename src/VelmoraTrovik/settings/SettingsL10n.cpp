/*
 * Builds the sentences and labels that the settings pages show, in Simplified Chinese, Traditional
 * Chinese or English. The caller passes the language into each text function, and localizedLiteral
 * picks one of three literals given in that order. Variable parts are either joined between
 * literals, each of which then carries its own spaces and punctuation, or filled into numbered
 * place markers. Apart from currentAppLanguage, which reads the stored setting, the functions work
 * from their arguments alone, and several return an empty string or no value when there is nothing
 * to show.
 */
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include <QLocale>

#include <cmath>

namespace velmora::SettingsL10n {

namespace {

// Plain digits without grouping, the same in every locale: 12000 stays "12000". Byte counts go
// through formattedByteCount instead, which does group.
QString number(qint64 value)
{
    return QString::number(value);
}

// Decimal units as file sizes are shown: kilobytes without decimals,
// megabytes with one and gigabytes with two, trailing zeros dropped, and
// the next unit once rounding reaches 1000. Chinese and English share the
// digit, grouping and decimal marks, so one number format serves all three.
QString formattedByteCount(qint64 byteCount, AppLanguage lang)
{
    if (byteCount == 0)
        return localizedLiteral(lang, "零 KB", "零 KB", "Zero KB");

    // The two tables are read with the same index, so a new unit needs an entry in both and a
    // higher limit in the loop below.
    static constexpr const char16_t* kUnits[] = { u"KB", u"MB", u"GB" };
    static constexpr int kDecimals[] = { 0, 1, 2 };
    const auto rounded = [](double value, int decimals) {
        const double scale = std::pow(10.0, decimals);
        return std::round(value * scale) / scale;
    };

    // The conversion to double comes before abs, so even the smallest qint64, whose positive
    // counterpart does not fit the type, has a magnitude.
    double value = std::abs(static_cast<double>(byteCount)) / 1000.0;
    int unit = 0;
    // The test uses the rounded value but the division keeps the exact one, so rounding errors do
    // not add up. 999,600 bytes are 999.6 KB, which would round to 1000 KB; the loop moves on to
    // 0.9996 MB and the result is "1 MB". GB is the last unit, so larger amounts stay there:
    // 2,500,000,000,000 bytes give "2,500 GB".
    while (unit < 2 && rounded(value, kDecimals[unit]) >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    // A non-empty amount never reads as zero.
    value = std::max(rounded(value, kDecimals[unit]), unit == 0 ? 1.0 : 0.0);

    // The locale is fixed, not taken from the system, because the trimming below looks for "." as
    // the decimal mark.
    QString digits = QLocale(QLocale::English, QLocale::UnitedStates).toString(value, 'f', kDecimals[unit]);
    // Zeros are dropped only behind a decimal mark; without this test "120" would shrink to "12".
    // 1,500,000,000 bytes come as "1.50" and end as "1.5 GB", and "1.0" loses its zero and then
    // the mark.
    if (digits.contains(u'.')) {
        while (digits.endsWith(u'0'))
            digits.chop(1);
        if (digits.endsWith(u'.'))
            digits.chop(1);
    }
    // The sign was taken off for the unit search and returns here: -1500 bytes are 1.5 KB in size,
    // round to 2 and read "-2 KB".
    return (byteCount < 0 ? QStringLiteral("-") : QString()) + digits + u' '
        + QStringView(kUnits[unit]).toString();
}

} // namespace

// The stored choice wins. A missing setting, or one that names no known language, falls through to
// the system's preferred languages, so a damaged value does not leave the interface without a
// language. The setting is read on each call and not kept.
AppLanguage currentAppLanguage()
{
    if (const auto stored = UserDefaults::standard().string(QStringLiteral("appLanguage"))) {
        if (const auto language = appLanguageFromString(*stored))
            return *language;
    }
    return appLanguageFromPreferredLanguages(systemPreferredLanguages());
}

// The question shown before cloud structuring is switched on. An absent or empty host leaves out
// the first line instead of showing a label with nothing behind it; a host is inserted as given,
// so "api.example.com" gives "Host: api.example.com." on a line of its own above the notice.
QString structureCloudPrivacyConfirmMessage(AppLanguage lang, const std::optional<QString>& host)
{
    QString hostLine;
    if (host && !host->isEmpty())
        hostLine = localizedLiteral(lang, "目标主机：", "目標主機：", "Host: ") + *host
            + localizedLiteral(lang, "。\n", "。\n", ".\n");
    return hostLine
        + localizedLiteral(lang, "听写原文会经 HTTPS 发送到该在线服务。确认后才会启用云端整理。",
            "聽寫原文會經 HTTPS 傳送到該線上服務。確認後才會啟用雲端整理。",
            "Your dictation will be sent over HTTPS to this online service. Cloud structuring stays off "
            "until you confirm.");
}

// No value means there is nothing to tell the user, which holds for a missing model as well as for
// a verified one. A caller has to handle that case apart from a text.
std::optional<QString> whisperIntegrityStatus(WhisperModelIntegrityState state, AppLanguage lang)
{
    using State = WhisperModelIntegrityState;
    switch (state) {
    case State::missing:
    case State::verified:
        return std::nullopt;
    // Both states share one message: the check has not been completed, and the files stay where
    // they are.
    case State::unchecked:
    case State::unavailable:
        return localizedLiteral(lang, "模型尚未完成校验，文件已保留", "模型尚未完成校驗，檔案已保留",
            "Model verification is pending; files have been kept.");
    case State::checking:
        return localizedLiteral(lang, "正在检查已有模型，文件会保留", "正在檢查既有模型，檔案會保留",
            "Checking the existing model; files will be kept.");
    // The wording sends the user to a repair button, so it has to change together with that
    // button's label.
    case State::incomplete:
        return localizedLiteral(lang, "模型下载不完整，点击修复", "模型下載不完整，點擊修復",
            "Model download is incomplete. Click Repair.");
    }
    return std::nullopt;
}

// The sentence starts with the model's name, so each literal begins with the space that separates
// the two.
QString uninstallModelPermanentMessage(AppLanguage lang, const QString& name)
{
    return name
        + localizedLiteral(lang, " 将从本机永久移除，不会进入废纸篓；需要时可重新下载。",
            " 將從本機永久移除，不會進入廢紙簍；需要時可重新下載。",
            " will be removed permanently, not moved to Trash. You can download it again later.");
}

// Asks before the tags of a model are deleted, naming the tags first and the product row after
// them. The tags are cleaned before display, so the text can differ in spacing from the list the
// caller holds; the caller's list is not changed.
QString uninstallOllamaMessage(AppLanguage lang, const QString& name, const QStringList& tags)
{
    QStringList kept;
    for (const QString& tag : tags) {
        QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(tag);
        // Blank entries would show up as stray commas. Repeats are kept: " a:1 ", "" and "b:2"
        // give "a:1, b:2".
        if (!trimmed.isEmpty())
            kept.append(std::move(trimmed));
    }
    // With no usable tag the product name takes the place of the list, so the message still says
    // what is about to go.
    const QString tagList = kept.isEmpty() ? name : kept.join(QStringLiteral(", "));

    return localizedLiteral(lang,
               "将从 Ollama 本地存储中永久删除以下模型标签（不可恢复，不入系统废纸篓）：\n",
               "將從 Ollama 本機儲存永久刪除以下模型標籤（不可復原，不入系統廢紙簍）：\n",
               "Permanently delete these Ollama tags from local Ollama storage (not recoverable; not moved "
               "to system Trash):\n")
        + tagList + localizedLiteral(lang, "\n\n产品行：", "\n\n產品列：", "\n\nProduct row: ") + name
        + localizedLiteral(lang, "。删除后不会自动改选其它整理/识别模型，请自行在设置中重新选择。",
            "。刪除後不會自動改選其它整理/辨識模型，請自行在設定中重新選擇。",
            ". No automatic reselection of structure/ASR models — pick another in Settings if needed.");
}

// Two flags give four outcomes, and an empty string means that both selected models are present
// and no hint is needed. Only the hint for short recordings offers system dictation as a way out.
QString recognitionPendingDownloadHint(AppLanguage lang, bool shortMissing, bool longMissing)
{
    // The double case has to come first, since either of the single tests below would also hold
    // and would hide the other missing model.
    if (shortMissing && longMissing)
        return localizedLiteral(lang, "短录音与长录音所选本地模型尚未下载，请在下方下载后使用。",
            "短錄音與長錄音所選本機模型尚未下載，請在下方下載後使用。",
            "Selected local models are not downloaded yet. Download them below to use.");
    if (shortMissing)
        return localizedLiteral(lang, "短录音所选本地模型尚未下载，请在下方下载，或切换为系统听写。",
            "短錄音所選本機模型尚未下載，請在下方下載，或切換為系統聽寫。",
            "The selected short-recording model is not downloaded yet. Download it below or switch to "
            "system dictation.");
    if (longMissing)
        return localizedLiteral(lang, "长录音所选本地模型尚未下载，请在下方下载后使用。",
            "長錄音所選本機模型尚未下載，請在下方下載後使用。",
            "The selected long-recording model is not downloaded yet. Download it below to use.");
    return QString();
}

QString sizeAccessibility(AppLanguage lang, const QString& size)
{
    return localizedLiteral(lang, "体积 ", "體積 ", "Size ") + size;
}

// The percentage is printed as it comes, neither limited nor rounded here, so the caller must pass
// a whole number in the range it wants read out.
QString downloadProgressAccessibility(AppLanguage lang, qint64 percent)
{
    return localizedLiteral(lang, "下载进度 ", "下載進度 ", "Download progress ") + number(percent) + u'%';
}

QString charCountLabel(AppLanguage lang, qint64 n)
{
    return number(n) + localizedLiteral(lang, " 字", " 字", " ch");
}

// The position is optional because a job may be queued without a known place. A given position is
// printed unchanged, so it must already count the way people do: 2 reads "Local model queued
// (#2)…".
QString localModelQueuedStatus(AppLanguage lang, std::optional<qint64> position)
{
    if (!position)
        return localizedLiteral(lang, "本地模型排队中…", "本地模型排隊中…", "Local model queued…");
    return localizedLiteral(lang, "本地模型排队中（第", "本地模型排隊中（第", "Local model queued (#")
        + number(*position) + localizedLiteral(lang, "位）…", "位）…", ")…");
}

// Joins two numbers into one sentence: 3200 characters and 45 seconds read "Long text (3200
// chars); local structuring ~45s." followed by the advice. In English the "s" of the unit opens
// the last literal, so that piece must directly follow the number.
QString longInputStructureEstimateToast(AppLanguage lang, qint64 inputChars, qint64 estimatedSeconds)
{
    return localizedLiteral(lang, "文本较长（", "文本較長（", "Long text (") + number(inputChars)
        + localizedLiteral(
            lang, " 字），本地整理预计约 ", " 字），本地整理預計約 ", " chars); local structuring ~")
        + number(estimatedSeconds)
        + localizedLiteral(lang, " 秒；等不及可在设置调整最短超时或改云端",
            " 秒；等不及可在設定調整最短超時或改雲端", "s. Raise timeout floor or use cloud if needed.");
}

// Each kind of failure gets its own advice, since the remedy differs: grant permission, check the
// installation, or remove the entry by hand.
QString launchAtLoginFailureMessage(LaunchAtLoginFailureKind kind, AppLanguage lang)
{
    using Kind = LaunchAtLoginFailureKind;
    // The switch has no default label, which lets GCC and Clang warn when a new kind is added
    // without a text. The return after it covers values outside the enum.
    switch (kind) {
    case Kind::requiresApproval:
        return localizedLiteral(lang, "需要在桌面环境的“自动启动”设置中允许 Velmora，开机自动启动才会生效。",
            "需要在桌面環境的「自動啟動」設定中允許 Velmora，開機自動啟動才會生效。",
            "Allow Velmora in your desktop's Autostart settings to launch automatically at login.");
    case Kind::registrationFailed:
        return localizedLiteral(lang, "未能开启开机自动启动，请确认应用已正常安装后再试。",
            "未能開啟開機自動啟動，請確認應用已正常安裝後再試。",
            "Could not enable Launch at Login. Make sure the app is installed properly and try again.");
    case Kind::unregistrationFailed:
        return localizedLiteral(lang, "未能关闭开机自动启动，也可前往桌面环境的“自动启动”设置移除。",
            "未能關閉開機自動啟動，也可前往桌面環境的「自動啟動」設定移除。",
            "Could not turn off Launch at Login. You can also remove it in your desktop's Autostart "
            "settings.");
    }
    return QString();
}

// Describes how the shortcut works, or what to press while a new one is being recorded.
QString shortcutDesc(bool hold, bool capturing, AppLanguage lang)
{
    // Capturing outranks the mode: while the field waits for keys, the instruction and the way to
    // cancel matter more than hold or toggle, so `hold` is not looked at.
    if (capturing)
        return localizedLiteral(lang, "请按下键盘快捷键或鼠标中键，按 Esc 取消",
            "請按下鍵盤快速鍵或滑鼠中鍵，按 Esc 取消",
            "Press a keyboard shortcut or middle mouse, Esc to cancel");
    if (hold)
        return localizedLiteral(lang, "按下开始，松开结束。支持 Right Ctrl、组合键或鼠标中键",
            "按下開始，鬆開結束。支援 Right Ctrl、組合鍵或滑鼠中鍵",
            "Press to start, release to stop. Supports Right Ctrl, key combos, or middle mouse");
    return localizedLiteral(lang, "键盘快捷键或鼠标中键按一次开始，再按一次结束",
        "鍵盤快速鍵或滑鼠中鍵按一次開始，再按一次結束",
        "Press the keyboard shortcut or middle mouse once to start, again to stop");
}

// Explains why a recorded key combination was refused. The limits of 2 and 3 keys and the list of
// special keys are written into the sentences and not taken from RecordingShortcutChord, so a
// change to its rules has to be carried over here in all three languages.
QString shortcutCaptureError(RecordingShortcutChord::ValidationError error, AppLanguage lang)
{
    using Error = RecordingShortcutChord::ValidationError;
    switch (error) {
    case Error::tooFewKeys:
        return localizedLiteral(lang, "请同时按 2–3 个键；单独 Right Ctrl 和鼠标中键仍可直接录制",
            "請同時按 2–3 個鍵；單獨 Right Ctrl 和滑鼠中鍵仍可直接錄製",
            "Press 2–3 keys together; bare Right Ctrl and middle mouse remain supported");
    case Error::tooManyKeys:
        return localizedLiteral(lang, "最多只能使用 3 个键，原快捷键未更改",
            "最多只能使用 3 個鍵，原快速鍵未更改", "Use at most 3 keys; the previous shortcut was kept");
    case Error::missingSpecialKey:
        return localizedLiteral(lang, "组合必须包含 Super、Shift、Control、Alt、Right Ctrl 或 F1–F20",
            "組合必須包含 Super、Shift、Control、Alt、Right Ctrl 或 F1–F20",
            "Include Super, Shift, Control, Alt, Right Ctrl, or F1–F20");
    }
    return QString();
}

// Joins size, files and entries with middle dots: 1,234,567 bytes, 3 files and 120 entries read
// "1.2 MB · 3 daily files · 120 entries". The size is rounded, while the two counts are exact.
QString shortRecordHistoryUsageSummary(
    AppLanguage lang, qint64 byteCount, qint64 dayFileCount, qint64 entryCount)
{
    return formattedByteCount(byteCount, lang) + QStringLiteral(" · ") + number(dayFileCount)
        + localizedLiteral(lang, " 个日期文件 · ", " 個日期檔案 · ", " daily files · ") + number(entryCount)
        + localizedLiteral(lang, " 条记录", " 條記錄", " entries");
}

// The count is not tested here: zero would still produce the full notice, so the decision to show
// it lies with the caller. The "(s)" in the English text serves one and many alike.
QString shortRecordHistoryLegacyNotice(AppLanguage lang, qint64 count)
{
    return localizedLiteral(lang, "根目录仍有 ", "根目錄仍有 ", "") + number(count)
        + localizedLiteral(lang, " 份旧版单文件归档，打开设置时会自动迁移。",
            " 份舊版單檔案歸檔，開啟設定時會自動遷移。",
            " legacy single-file archive(s) remain at the root and migrate when settings open.");
}

// Reports how many daily files were moved, not how many entries they hold.
QString shortRecordHistoryMigrationSucceeded(AppLanguage lang, qint64 dayFiles)
{
    return localizedLiteral(lang, "已迁移 ", "已遷移 ", "Migrated ") + number(dayFiles)
        + localizedLiteral(
            lang, " 个日期文件到新位置。", " 個日期檔案到新位置。", " daily file(s) to the new location.");
}

// Tells which days of diagnostic samples were removed. The number is that of all the days, even
// when the list is shortened, so the reader can see how many names were left out.
QString sessionSamplesPrunedToast(const QStringList& dayNames, qint64 retentionDays, AppLanguage lang)
{
    const qint64 count = dayNames.size();
    // Up to three names are shown in full. Five days become the first three, joined by commas, and
    // an ellipsis, while the count still says 5. The order is the caller's, so it decides which
    // names survive.
    const QString dayList = count > 3 ? dayNames.mid(0, 3).join(QStringLiteral(", ")) + u'…'
                                      : dayNames.join(QStringLiteral(", "));
    const QString head
        = localizedLiteral(lang, "已永久删除 ", "已永久刪除 ", "Permanently deleted ") + number(count);
    // With names to show, the sentence ends in the list and does not mention the retention period.
    if (!dayList.isEmpty())
        return head
            + localizedLiteral(lang, " 天过期诊断样本（未进入废纸篓）：", " 天過期診斷樣本（未進入廢紙簍）：",
                " expired diagnostic day(s) without using Trash: ")
            + dayList;
    // Reached when there are no names to list; this form gives the retention period instead, and
    // is the only one that uses `retentionDays`.
    return head
        + localizedLiteral(lang, " 天过期诊断样本（保留约 ", " 天過期診斷樣本（保留約 ",
            " expired diagnostic day(s) (kept ~")
        + number(retentionDays)
        + localizedLiteral(lang, " 天；未进入废纸篓）。", " 天；未進入廢紙簍）。", " days; Trash not used).");
}

// Lists the data that stays behind after the app is removed, one entry to a line, with an
// introduction first and a closing remark last. The paths are fixed text and not asked from the
// code that writes to them, so a moved folder has to be changed here too, in each of the three
// languages.
QString residualInventoryBody(qint64 retentionDays, AppLanguage lang)
{
    const QString days = number(retentionDays);
    // C++ joins neighbouring string literals, so a comma alone marks where one language ends and
    // the next begins. A comma lost between two of them would run two languages together and shift
    // the arguments. The entry for diagnostic samples is built from two calls with the number of
    // days between them; the others are single calls.
    const QStringList lines = {
        localizedLiteral(lang, "删除 Velmora 应用不会自动清理下列数据。包名 com.velmora.app。",
            "刪除 Velmora 應用程式不會自動清除下列資料。套件識別 com.velmora.app。",
            "Uninstalling Velmora does not remove the data below. Package id com.velmora.app."),
        localizedLiteral(lang,
            "· ~/Desktop/Velmora Records/（或自定义短录音目录 / 云盘同步文件夹）— 长会话导出 Markdown "
            "与短录音历史；不随卸载删除",
            "· ~/Desktop/Velmora Records/（或自訂短錄音目錄 / 雲端硬碟同步資料夾）— 長會話匯出 "
            "Markdown 與短錄音歷史；不隨解除安裝刪除",
            "· ~/Desktop/Velmora Records/ (or custom short-record folder / cloud drive sync folder) — "
            "exported Markdown notes and short-record history; not removed on uninstall"),
        localizedLiteral(lang,
            "· ~/.local/share/Velmora/LongSessions/ — 长会话历史（仅内部开发版含分析缓存 "
            "analysis/）；用户删除→废纸篓",
            "· ~/.local/share/Velmora/LongSessions/ — 長會話歷史（僅內部開發版含分析快取 "
            "analysis/）；使用者刪除→廢紙簍",
            "· ~/.local/share/Velmora/LongSessions/ — long-session history (analysis/ cache in "
            "internal dev builds only); user delete → Trash"),
        localizedLiteral(lang,
            "· …/Velmora/short-record-outbox/ — 短录音待写入队列账本；清空短录音历史时清理对应作用域，"
            "不随卸载删除",
            "· …/Velmora/short-record-outbox/ — 短錄音待寫入佇列帳本；清空短錄音歷史時清除對應作用域，"
            "不隨解除安裝刪除",
            "· …/Velmora/short-record-outbox/ — pending short-record outbox journal; cleared per "
            "scope when clearing short-record history, not removed on uninstall"),
        localizedLiteral(lang,
            "· ~/.local/share/Velmora/session-samples/ — 仅内部开发版诊断时间线（外发版不写）；约 ",
            "· ~/.local/share/Velmora/session-samples/ — 僅內部開發版診斷時間線（外發版不寫）；約 ",
            "· ~/.local/share/Velmora/session-samples/ — internal dev diagnostics timeline only "
            "(no-op in distribution builds); permanently deleted after ~")
            + days
            + localizedLiteral(lang, " 天后永久删除，不进入废纸篓", " 天後永久刪除，不進入廢紙簍",
                " days without using Trash"),
        localizedLiteral(lang, "· …/Velmora/debug/ — 仅内部 DEBUG 日志；外发版与 Release 不写",
            "· …/Velmora/debug/ — 僅內部 DEBUG 日誌；外發版與 Release 不寫",
            "· …/Velmora/debug/ — internal DEBUG logs only; distribution and Release builds are no-op"),
        localizedLiteral(lang, "· ~/.cache/whisper-models/ — 可选 Whisper 模型；不随卸载删除",
            "· ~/.cache/whisper-models/ — 可選 Whisper 模型；不隨解除安裝刪除",
            "· ~/.cache/whisper-models/ — optional Whisper weights; not removed on uninstall"),
        localizedLiteral(lang,
            "· ~/.local/share/Velmora/runtime/ollama/、runtime/whisper/、runtime/qwen/ — Velmora "
            "按需下载的本地运行组件；不随卸载删除",
            "· ~/.local/share/Velmora/runtime/ollama/、runtime/whisper/、runtime/qwen/ — Velmora "
            "按需下載的本機執行元件；不隨解除安裝刪除",
            "· ~/.local/share/Velmora/runtime/ollama/, runtime/whisper/, runtime/qwen/ — local "
            "runtimes downloaded on demand by Velmora; not removed on uninstall"),
        localizedLiteral(lang,
            "· ~/.ollama/ — Ollama 共用模型库；系统 Ollama 与 Velmora 托管进程共用，不随卸载删除",
            "· ~/.ollama/ — Ollama 共用模型庫；系統 Ollama 與 Velmora 管理的程序共用，不隨解除安裝刪除",
            "· ~/.ollama/ — shared Ollama model store used by both system Ollama and Velmora-managed "
            "daemon; not removed on uninstall"),
        localizedLiteral(lang,
            "· $XDG_RUNTIME_DIR/velmora/velmora-session-*.wav — "
            "交付重识别临时麦音频；交付/取消/失败回滚后清理",
            "· $XDG_RUNTIME_DIR/velmora/velmora-session-*.wav — "
            "交付重辨識暫存麥克風音訊；交付/取消/失敗回滾後清理",
            "· $XDG_RUNTIME_DIR/velmora/velmora-session-*.wav — re-recognition temp mic WAV; cleaned "
            "after delivery, abort, or failed-arm rollback"),
        localizedLiteral(lang,
            "· 云端整理 API 密钥 — 存于系统密钥环（Secret Service），不写入偏好文件；"
            "仅在清空密钥输入框或选择同时清除密钥的恢复默认设置时移除",
            "· 雲端整理 API 金鑰 — 存於系統金鑰圈（Secret Service），不寫入偏好檔案；"
            "僅在清空金鑰欄位或選擇同時清除金鑰的恢復預設設定時移除",
            "· Cloud structuring API key — kept in the system keyring (Secret Service), not in "
            "preferences; removed only when you empty the key field or choose the reset that also "
            "clears the key"),
        localizedLiteral(lang, "· ~/.config/Velmora/defaults.json — UserDefaults 偏好",
            "· ~/.config/Velmora/defaults.json — UserDefaults 偏好",
            "· ~/.config/Velmora/defaults.json — UserDefaults preferences"),
        localizedLiteral(lang,
            "· 可选用户自备或下载：~/models/Qwen3-ASR-*、~/venvs/qwen3-asr/（不随 App 删除）",
            "· 可選使用者自備或下載：~/models/Qwen3-ASR-*、~/venvs/qwen3-asr/（不隨 App 刪除）",
            "· Optional user-managed or downloaded: ~/models/Qwen3-ASR-*, ~/venvs/qwen3-asr/ (not "
            "removed on uninstall)"),
        localizedLiteral(lang, "无残留扫描器；请按路径自行核对。", "無殘留掃描器；請依路徑自行核對。",
            "No residual scanner UI; inventory paths only."),
    };
    // The newline stands between entries only, so the text has no trailing blank line.
    return lines.join(u'\n');
}

// Explains automatic pasting for each combination of the two flags. By the texts, `granted` is the
// Accessibility permission, and `requiredForMouseShortcut` says that the chosen middle-click
// trigger depends on it as well.
QString autoPasteDesc(bool granted, bool requiredForMouseShortcut, AppLanguage lang)
{
    // The combined case is tested before the single flags; placed later it could not be reached,
    // and the hint that Input Monitoring is needed too would be lost.
    if (granted && requiredForMouseShortcut)
        return localizedLiteral(lang,
            "已开启。中键触发还需输入监控；停止后优先粘贴到当前输入框，没有时回到开始录音时的输入框。",
            "已開啟。中鍵觸發仍需輸入監控；停止後優先貼到目前輸入框，沒有時回到開始錄音時的輸入框。",
            "On. Middle-click triggering also needs Input Monitoring. On stop, paste goes to the current "
            "field first, then the field captured at recording start.");
    if (granted)
        return localizedLiteral(lang,
            "已开启。快捷键停止后优先粘贴到当前输入框；当前没有输入框时，回到开始录音时的输入框。",
            "已開啟。快速鍵停止後優先貼到目前輸入框；目前沒有輸入框時，回到開始錄音時的輸入框。",
            "On. Stopping with the hotkey pastes into the current field first, then falls back to the field "
            "captured at recording start.");
    // Here the permission is absent but the trigger cannot work without it, so the text names both
    // permissions and not just the loss of pasting.
    if (requiredForMouseShortcut)
        return localizedLiteral(lang,
            "中键触发同时需要「输入监控」和「辅助功能」；辅助功能还负责自动粘贴到当前或录音开始时的输入框。",
            "中鍵觸發同時需要「輸入監控」和「輔助使用」；輔助使用也負責自動貼到目前或開始錄音時的輸入框。",
            "Middle-click triggering needs both Input Monitoring and Accessibility; Accessibility also "
            "pastes "
            "into the current field or the field captured at recording start.");
    return localizedLiteral(lang, "未开启则只复制到剪贴板，需 Ctrl+V。需系统「辅助功能」授权。",
        "未開啟則只複製到剪貼簿，需 Ctrl+V。需系統「輔助使用」授權。",
        "If off, only copies to clipboard (Ctrl+V). Requires system Accessibility.");
}

// The counterpart of autoPasteDesc for Input Monitoring. What matters is whether the chosen
// shortcut depends on the permission: if it does, its absence stops the shortcut, and if it does
// not, the text plays the permission down as optional.
QString globalHotkeyDesc(bool granted, bool requiresInputMonitoring, AppLanguage lang)
{
    // As in autoPasteDesc, the case with both flags set must precede the tests of one flag.
    if (granted && requiresInputMonitoring)
        return localizedLiteral(lang, "已开启。当前高级快捷键可在任意 App 使用。",
            "已開啟。目前進階快速鍵可在任意 App 使用。",
            "On. The selected advanced shortcut works in any app.");
    if (granted)
        return localizedLiteral(lang,
            "已开启（可选）。普通修饰键快捷键无需输入监控；仅 Fn 等高级按键监听需要。",
            "已開啟（可選）。一般修飾鍵快速鍵無需輸入監控；僅 Fn 等進階按鍵監聽需要。",
            "On (optional). Ordinary modifier shortcuts do not need it; only Fn-style advanced listening "
            "does.");
    if (requiresInputMonitoring)
        return localizedLiteral(lang,
            "当前快捷键需要输入监控（Fn、中键或低层物理组合）；开启后若状态未立即更新，按系统提示重新打开应"
            "用即可生效。",
            "目前快速鍵需要輸入監控（Fn、中鍵或低階實體組合）；開啟後若狀態未立即更新，按系統提示重新打開應"
            "用程式即可生效。",
            "The selected Fn, middle-click, or low-level chord needs Input Monitoring; if its status stays "
            "off right after enabling, reopen Velmora as prompted by the system.");
    // Neither granted nor needed: the text reassures the user that an ordinary shortcut still
    // works.
    return localizedLiteral(lang, "未开启也不影响普通快捷键听写；仅选择 Fn 等高级按键监听时需要。",
        "未開啟也不影響一般快速鍵聽寫；僅選擇 Fn 等進階按鍵監聽時需要。",
        "Off is fine for basic dictation with an ordinary shortcut; enable it only for Fn-style advanced "
        "listening.");
}

// No tier means that the current models match none of the standard presets, which is a valid state
// and is shown as custom. A given tier is appended as it stands, so the caller passes a title
// already in the right language.
QString qualityReportMatchedTier(AppLanguage lang, const std::optional<QString>& tier)
{
    if (!tier)
        return localizedLiteral(
            lang, "匹配档位：自定义（非标准档）", "匹配檔位：自訂（非標準檔）", "Matched tier: custom");
    return localizedLiteral(lang, "匹配档位：", "匹配檔位：", "Matched tier: ") + *tier;
}

// Gives the short name of a preset; qualityTierDetail holds the longer description, and a new
// preset needs a case in both.
QString qualityTierTitle(AppLanguage lang, ModelQualitySpeedTier::Profile::ID id)
{
    using ID = ModelQualitySpeedTier::Profile::ID;
    switch (id) {
    case ID::speed:
        return localizedLiteral(lang, "极速省空间", "極速省空間", "Speed · smallest");
    case ID::gemmaE2B:
        return localizedLiteral(lang, "Gemma4 E2B 小模型", "Gemma4 E2B 小模型", "Gemma4 E2B compact");
    case ID::balanced:
        return localizedLiteral(lang, "均衡", "均衡", "Balanced");
    case ID::localLight:
        return localizedLiteral(lang, "本机轻量", "本機輕量", "Local light");
    case ID::quality:
        return localizedLiteral(lang, "质量优先", "質量優先", "Quality first");
    }
    return QString();
}

QString qualityTierDetail(AppLanguage lang, ModelQualitySpeedTier::Profile::ID id)
{
    // The structuring model that the balanced and local-light presets share.
    static const QString kSharedStructureModel = QStringLiteral("qwen3.5:4b");
    using ID = ModelQualitySpeedTier::Profile::ID;
    // Model names and sizes are part of the sentences and are not computed, so a change to what a
    // preset installs has to be followed here by hand.
    switch (id) {
    case ID::speed:
        return localizedLiteral(lang,
            "系统识别 + qwen3:0.6b 整理（约 0.5 GB）。占用较小、速度较快，复杂内容的整理能力有限。",
            "系統辨識 + qwen3:0.6b 整理（約 0.5 GB）。占用較小、速度較快，複雜內容的整理能力有限。",
            "System ASR + qwen3:0.6b. Fastest/smallest; formal prose is weak.");
    case ID::gemmaE2B:
        return localizedLiteral(lang,
            "系统识别 + gemma4:e2b 整理（约 0.8–1.1 GB）。模型较小，中文整理效果有待实测。",
            "系統辨識 + gemma4:e2b 整理（約 0.8–1.1 GB）。模型較小，中文整理效果有待實測。",
            "System recognition + gemma4:e2b processing (about 0.8–1.1 GB). A smaller model; Chinese "
            "results need further testing.");
    // The sentence is split around the model tag, so the tag has one spelling for all three
    // languages and for the next preset.
    case ID::balanced:
        return localizedLiteral(lang, "系统识别 + ", "系統辨識 + ", "System recognition + ")
            + kSharedStructureModel
            + localizedLiteral(lang, " 整理（约 2.5 GB）。适合日常录音和文字整理。",
                " 整理（約 2.5 GB）。適合日常錄音和文字整理。",
                " processing (about 2.5 GB) for everyday recordings and notes.");
    case ID::localLight:
        return localizedLiteral(
                   lang, "Qwen 0.6B-4bit 识别 + ", "Qwen 0.6B-4bit 辨識 + ", "Qwen 0.6B-4bit recognition + ")
            + kSharedStructureModel
            + localizedLiteral(
                lang, " 整理（约 3.2 GB）。", " 整理（約 3.2 GB）。", " processing (about 3.2 GB).");
    case ID::quality:
        return localizedLiteral(lang,
            "Qwen 1.7B 识别 + gemma4:e4b 整理（约 8.3 GB 以上）。偏重质量，占用空间较大、处理较慢。",
            "Qwen 1.7B 辨識 + gemma4:e4b 整理。偏重品質，占用較大、處理較慢。",
            "Qwen 1.7B recognition + gemma4:e4b processing (over about 8.3 GB). More storage and processing "
            "time.");
    }
    return QString();
}

// Both scores are shown out of 5 without being checked against it: 4 and 3 read "Quality 4/5 ·
// Speed 3/5".
QString qualityScoreLabel(AppLanguage lang, qint64 q, qint64 s)
{
    return localizedLiteral(lang, "质量 ", "質量 ", "Quality ") + number(q)
        + localizedLiteral(lang, "/5 · 速度 ", "/5 · 速度 ", "/5 · Speed ") + number(s)
        + QStringLiteral("/5");
}

// In Chinese the quotation mark opened in the first literal is closed at the start of the second,
// so the two halves must be edited together.
QString qualityAppliedToast(AppLanguage lang, const QString& tier)
{
    return localizedLiteral(lang, "已应用“", "已套用「", "Applied available settings for ") + tier
        + localizedLiteral(lang,
            "”中的可用设置。识别模型未下载时，原识别方案保持不变；请确认整理模型已下载。",
            "」中的可用設定。辨識模型未下載時，原辨識方案保持不變；請確認整理模型已下載。",
            ". If the recognition model is not installed, the existing choice remains; check that the "
            "processing model is installed.");
}

// Both "~2.5 GB" and "2.5 GB" come out as "About 2.5 GB total" in English. Only a mark in the
// first position is removed.
QString qualitySizeLabel(AppLanguage lang, const QString& size)
{
    // The words say "about": a size written "~0.5 GB" loses its own mark.
    const QString shown = size.startsWith(u'~') ? size.mid(1) : size;
    return localizedLiteral(lang, "合计约 ", "合計約 ", "About ") + shown
        + localizedLiteral(lang, "", "", " total");
}

// Ends with its own full stop, which lets it stand alone or serve as the reason inside
// apiKeyNotReadFromKeyring.
QString keyringUnavailable(AppLanguage lang)
{
    return localizedLiteral(
        lang, "无法访问系统密钥环。", "無法存取系統鑰匙圈。", "The system keyring is not available.");
}

// The keyring was reached but said no, which is kept apart from a keyring that cannot be reached.
QString keyringRefused(AppLanguage lang)
{
    return localizedLiteral(
        lang, "系统密钥环拒绝了请求。", "系統鑰匙圈拒絕了請求。", "The system keyring refused the request.");
}

// The template continues with a new sentence right after %1, so `reason` has to be a complete
// sentence with its own full stop, in the same language as `lang`.
QString apiKeyNotReadFromKeyring(AppLanguage lang, const QString& reason)
{
    return localizedLiteral(lang, "云端服务需要 API Key，但未能从系统密钥环读取已保存的 Key：%1 请解锁密钥环后重新打开此页面。",
        "雲端服務需要 API Key，但未能從系統鑰匙圈讀取已儲存的 Key：%1 請解鎖鑰匙圈後重新打開此頁面。",
        "The cloud service needs its API key, but the saved key could not be read from the system keyring: %1 "
        "Unlock the keyring and reopen this page.")
        .arg(reason);
}

// States as a fact that no key exists, so it suits only a keyring that has answered; for silence
// there is apiKeyKeyringNotAnswered.
QString apiKeyNotSaved(AppLanguage lang)
{
    return localizedLiteral(lang, "尚未保存 API Key。", "尚未儲存 API Key。", "No API key is saved yet.");
}

// Leaves open whether a key exists. Claiming that none is saved could lead the user to enter a key
// that is merely locked away.
QString apiKeyKeyringNotAnswered(AppLanguage lang)
{
    return localizedLiteral(lang, "系统密钥环没有应答，无法得知是否已保存 API Key。请解锁密钥环后重新打开此页面。",
        "系統鑰匙圈沒有回應，無法得知是否已儲存 API Key。請解鎖鑰匙圈後重新打開此頁面。",
        "The system keyring has not answered, so it is not known whether an API key is saved. "
        "Unlock the keyring and reopen this page.");
}

// Names the file and the entry so that the user can remove the key without help from the app.
QString cloudKeyInClearText(AppLanguage lang, const QString& settingsFile, const QString& keyName)
{
    // Both values go into one arg call, which fills the markers in a single pass. With two chained
    // calls, a "%2" inside the file path would be taken for the second marker.
    return localizedLiteral(lang,
        "云端 API Key 以明文保存在设置文件 %1 中（没有可用的系统密钥环）。如要移除，请从该文件删除“%2”一项。",
        "雲端 API Key 以明文儲存在設定檔 %1 中（沒有可用的系統鑰匙圈）。如要移除，請從該檔案刪除「%2」一項。",
        "A cloud API key is stored in clear text in the settings file %1 (no system keyring is available). "
        "To remove it, delete the \"%2\" entry from that file.")
        .arg(settingsFile, keyName);
}

// The short heading for the event that preferencesFileSetAside explains in full.
QString preferencesFileSetAsideTitle(AppLanguage lang)
{
    return localizedLiteral(lang, "设置已恢复为默认", "設定已恢復為預設", "Settings were reset");
}

// `setAside` is where the unreadable file was moved, not its former place, so the user can find
// the old settings again. The text speaks of the move as done, so it fits only after the move has
// succeeded.
QString preferencesFileSetAside(AppLanguage lang, const QString& setAside)
{
    return localizedLiteral(lang, "设置文件无法读取，已移到 %1 保存，应用以默认设置启动。",
        "設定檔無法讀取，已移到 %1 保存，應用程式以預設設定啟動。",
        "The settings file could not be read. It was kept as %1 and the app started with its default "
        "settings.")
        .arg(setAside);
}

} // namespace velmora::SettingsL10n
