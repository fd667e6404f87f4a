/*
 * Holds the rules of the guide apart from its widgets: it keeps the progress in the defaults,
 * works out which permissions the settings call for, and turns a raw step number into texts,
 * heights and the next step. The step functions depend on nothing but their arguments, and they
 * accept any integer, since the number comes from storage; an unknown one is treated as the
 * product step wherever isKnownStep is asked. Two further parts turn a setup error into a sentence
 * for the page and choose the Qwen variants to list.
 */
#include "VelmoraTrovik/onboarding/UsageGuideState.h"
#include "VelmoraBase/core/LocalizedLiteral.h"

#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"
#include "VelmoraTrovik/engines/qwen/QwenModelDownload.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeError.h"

#include "VelmoraBase/defaults/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Leaves out 0 on purpose of the callers' fallback: the product step and an unknown number take
// the same path, so 0, -1 and 9 give the same texts. usageGuideStep differs in accepting 0 as a
// step.
bool isKnownStep(qint64 raw)
{
    return raw >= 1 && raw <= 4;
}

// Letter case and diacritics do not count in a shortcut token.
bool tokenIs(const QString& token, const QString& name)
{
    const auto fold = [](const QString& text) {
        // Decomposing has to come first. An accented letter may be a single character of a letter
        // category, and its mark can be removed only after it has been split off. "FÑ" becomes F,
        // N and a tilde, then "FN", then "fn".
        QString decomposed = text.trimmed().normalized(QString::NormalizationForm_D);
        decomposed.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
        return decomposed.toCaseFolded();
    };
    return fold(token) == fold(name);
}

} // namespace

std::optional<UsageGuideStep> usageGuideStep(qint64 raw)
{
    // Tested before the cast, which would take the number without complaint and give a value that
    // matches no enumerator. The caller is told about a bad number here, while the rules below
    // fall back to the product step.
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<UsageGuideStep>(raw);
}

bool UsageGuideStorage::introSeen() const
{
    return m_defaults.boolValue(introSeenKey);
}

void UsageGuideStorage::setIntroSeen(bool seen)
{
    (void)m_defaults.set(introSeenKey, seen);
}

qint64 UsageGuideStorage::step() const
{
    return m_defaults.integer(stepKey);
}

void UsageGuideStorage::setStep(qint64 step)
{
    (void)m_defaults.set(stepKey, step);
}

QString UsageGuideStorage::installIdentity() const
{
    // A missing entry reads as an empty string, so the caller cannot tell it from an identity
    // stored empty.
    return m_defaults.string(installIdentityKey).value_or(QString());
}

void UsageGuideStorage::setInstallIdentity(const QString& identity)
{
    (void)m_defaults.set(installIdentityKey, identity);
}

void UsageGuideStorage::reopen()
{
    // The step is written first, so whoever reads introSeen as false after this already finds step
    // 0. The installation identity is left as it is.
    setStep(0);
    setIntroSeen(false);
}

// Each pair reads as "if needed, then granted". With the microphone granted, input monitoring off
// and not needed passes, while off and needed fails. The microphone has no way round it, so a
// default state is not ready.
bool UsageGuidePermissionState::requiredReady() const
{
    return microphone && (speechRecognition || !needsSpeechRecognition) && (inputMonitoring || !needsInputMonitoring)
        && (accessibility || !needsAccessibility);
}

// Fills in the needs alone; the grants stay false. They have to be added before requiredReady says
// anything useful about the result.
UsageGuidePermissionState UsageGuidePermissionState::needsOf(const AppSettings& settings)
{
    UsageGuidePermissionState state;
    const QString token = settings.recordingShortcutStorage();
    const bool middleMouse = tokenIs(token, QStringLiteral("MouseMiddle"));
    state.needsSpeechRecognition = settings.deliveryEngine() == DeliveryEngine::apple;
    const std::optional<RecordingShortcutChord> chord = settings.recordingShortcutV2();
    // A chord without a Carbon representation settles the matter by itself. Otherwise the stored
    // token decides, also when a chord exists that has one.
    if (chord && !chord->carbonRepresentation())
        state.needsInputMonitoring = true;
    else
        state.needsInputMonitoring = tokenIs(token, QStringLiteral("Fn")) || middleMouse;
    // The middle mouse button sets both needs: a token "mousemiddle" asks for input monitoring and
    // for accessibility even with automatic copying turned off.
    state.needsAccessibility = settings.autoCopyOnExport() || middleMouse;
    return state;
}

namespace UsageGuideRules {

int counterNumber(qint64 raw)
{
    // Counts from one for display: 0 gives 1 and 4 gives 5, while a stray 9 gives 1 again.
    return isKnownStep(raw) ? int(raw) + 1 : 1;
}

QString counterText(qint64 raw)
{
    // The total of 5 is also written into the spoken label below, so a change in the number of
    // steps has to reach both, as well as isKnownStep.
    return QStringLiteral("%1 / %2").arg(counterNumber(raw)).arg(5);
}

QString counterAccessibleLabel(qint64 raw, AppLanguage language)
{
    // The number is put in after the language is chosen, so each translation has to keep its %1.
    return localizedLiteral(language, "第 %1 步，共 5 步", "第 %1 步，共 5 步", "Step %1 of 5")
        .arg(counterNumber(raw));
}

QString title(qint64 raw, bool ready, AppLanguage language)
{
    // Unknown numbers are folded into 0, which the default branch serves. `ready` has a say at
    // step 4 alone.
    switch (isKnownStep(raw) ? raw : 0) {
    case 1:
        return localizedLiteral(language, "准备一个语音模型", "準備一個語音模型", "Prepare a speech model");
    case 2:
        return localizedLiteral(
            language, "开启需要的权限", "開啟需要的權限", "Enable the permissions you need");
    case 3:
        return localizedLiteral(language, "试着说一句", "試著說一句", "Try saying something");
    case 4:
        return ready ? localizedLiteral(language, "可以开始了", "可以開始了", "You're ready")
                     : localizedLiteral(
                         language, "随时可以继续设置", "隨時可以繼續設定", "You can finish setup later");
    default:
        return localizedLiteral(language, "Velmora：从语音输入到记录整理", "Velmora：從語音輸入到記錄整理",
            "Velmora: from speech to useful notes");
    }
}

QString subtitle(qint64 raw, AppLanguage language)
{
    switch (isKnownStep(raw) ? raw : 0) {
    case 1:
        return localizedLiteral(language, "为本地转写选择一项。已有的模型可以继续用。",
            "為本地轉寫選擇一項。已有的模型可以繼續用。",
            "Choose a model for local transcription, or keep the one you already use.");
    case 2:
        return localizedLiteral(language, "让 Velmora 听见你，并按你的设置输入文字。",
            "讓 Velmora 聽見你，並按你的設定輸入文字。",
            "Let Velmora hear you and deliver text using your settings.");
    case 3:
        return localizedLiteral(language, "用当前快捷键试说，也可以点击下面的按钮。",
            "用目前快捷鍵試說，也可以點擊下面的按鈕。", "Use your current shortcut, or the button below.");
    case 4:
        return localizedLiteral(language, "这里是当前的准备情况。未完成的项目可以稍后继续。",
            "這裡是目前的準備情況。未完成的項目可以稍後繼續。",
            "Here is your setup status. You can finish the remaining items later.");
    default:
        return localizedLiteral(language, "一句话可以直接输入，长段内容可以留下来，整理后继续使用。",
            "一句話可以直接輸入，長段內容可以留下來，整理後繼續使用。",
            "Dictate a quick thought, or keep longer content to organize and use again.");
    }
}

// Changes the wording, not the way: nextStep looks at the step number alone, so a missing model,
// permission or practice result leads to a "later" or "skip" label and does not stop the user.
QString primaryTitle(qint64 raw, const ModelStepFacts& model, bool permissionsReady, bool hasTrialResult,
    AppLanguage language)
{
    switch (isKnownStep(raw) ? raw : 0) {
    case 1:
        // Tested before the installed model, so a running download gives "Set up permissions" even
        // when the selected model is already there.
        if (model.downloading)
            return localizedLiteral(language, "先设置权限", "先設定權限", "Set up permissions");
        // Without an installed model, "Next" needs both conditions: Qwen cannot be prepared and
        // short dictation uses the platform engine. If either is missing, the label offers to
        // download later.
        if (model.selectedModelInstalled || (!model.qwenCanPrepare && model.shortEngineIsPlatform))
            return localizedLiteral(language, "下一步", "下一步", "Next");
        return localizedLiteral(language, "稍后下载，继续", "稍後下載，繼續", "Download later and continue");
    case 2:
        return permissionsReady
            ? localizedLiteral(language, "去试说", "去試說", "Try speaking")
            : localizedLiteral(language, "稍后开启，继续", "稍後開啟，繼續", "Enable later and continue");
    case 3:
        return hasTrialResult ? localizedLiteral(language, "继续", "繼續", "Continue")
                              : localizedLiteral(language, "跳过试说", "略過試說", "Skip practice");
    case 4:
        return localizedLiteral(language, "开始使用", "開始使用", "Open Velmora");
    default:
        return localizedLiteral(language, "开始设置", "開始設定", "Get started");
    }
}

// The first step has nothing before it, so its left button postpones. secondaryTitles takes its
// label from this answer, which keeps the words and the action in step.
bool firstSecondaryPostpones(qint64 raw)
{
    return !isKnownStep(raw);
}

QStringList secondaryTitles(qint64 raw, AppLanguage language)
{
    QStringList titles;
    titles.append(firstSecondaryPostpones(raw) ? localizedLiteral(language, "以后再看", "以後再看", "Later")
                                               : localizedLiteral(language, "上一步", "上一步", "Back"));
    // Step 0 gets "Later" alone, steps 1 to 3 get "Back" and "Set up later", and step 4 gets
    // "Back" alone.
    if (raw >= 1 && raw <= 3)
        titles.append(localizedLiteral(language, "稍后设置", "稍後設定", "Set up later"));
    return titles;
}

std::optional<qint64> nextStep(qint64 raw)
{
    // Has to come before the general rule, which would count 4 as known and return 5. An unknown
    // number continues at 1, as from the product step.
    if (raw == 4)
        return std::nullopt;
    return isKnownStep(raw) ? raw + 1 : 1;
}

qint64 previousStep(qint64 raw)
{
    // Makes no range check. Back is offered for 1 to 4, where this gives 0 to 3; from 0 it would
    // give -1, so ask firstSecondaryPostpones first.
    return raw - 1;
}

int preferredHeight(qint64 raw, int displayedQwenVariantCount)
{
    switch (raw) {
    case 1:
        // displayedQwenVariants lists at least two rows, so the taller card is for the case where
        // a third one is shown.
        return displayedQwenVariantCount < 3 ? 510 : 560;
    case 2:
    case 3:
        return 550;
    case 4:
        return 420;
    default:
        return 510;
    }
}

QSize cardSize(QSize host, int preferredHeight)
{
    // A host of 1000 by 500 with a preferred height of 560 gives 720 by 452. A host smaller than
    // the margins gives 0 rather than a negative size.
    return { std::min(std::max(0, host.width() - 48), 720), std::min(std::max(0, host.height() - 48), preferredHeight) };
}

QString trialUnfinishedFeedback(AppLanguage language)
{
    return localizedLiteral(language, "这次试说未完成，请重试。", "這次試說未完成，請重試。",
        "This attempt did not finish. Try again.");
}

double clampedProgress(double progress)
{
    // Has to be caught before the clamp: not-a-number fails both comparisons there and would come
    // out unchanged, and turning it into an int for the percentage is undefined.
    if (std::isnan(progress))
        return 0;
    return std::clamp(progress, 0.0, 1.0);
}

QString progressPercent(double progress)
{
    return QString::number(int(clampedProgress(progress) * 100)) + u'%';
}

std::optional<QString> formatSetupError(const Error& error, AppLanguage language)
{
    const auto* qwenDownload = error.as<QwenAsrModelDownloadError>();
    const auto* qwenRuntime = error.as<QwenRuntimeError>();
    const auto* whisperDownload = error.as<WhisperModelDownloadError>();
    const auto* whisperRuntime = error.as<WhisperRuntimeError>();
    // Cancellation can arrive as the general kind or as a component's own, so these are tested
    // before any text is made. One left out would be shown to the user as a failure.
    if (error.isCancelled() || (qwenDownload && qwenDownload->kind == QwenAsrModelDownloadError::Kind::cancelled)
        || (qwenRuntime && qwenRuntime->kind == QwenRuntimeError::Kind::cancelled)
        || (whisperDownload && whisperDownload->kind == WhisperModelDownloadError::Kind::cancelled)
        || (whisperRuntime && whisperRuntime->kind == WhisperRuntimeError::Kind::cancelled))
        return std::nullopt;
    const QString generic = localizedLiteral(language, "模型准备未完成，请重试；也可以稍后在设置中继续。",
        "模型準備未完成，請重試；也可以稍後在設定中繼續。",
        "Model setup did not finish. Retry, or continue later in Settings.");
    QString message;
    if (qwenDownload)
        message = qwenDownload->localizedMessage(language);
    else if (qwenRuntime)
        message = qwenRuntime->localizedMessage(language);
    else if (const auto* failure = error.as<QwenModelDownloadFailure>())
        message = failure->localizedMessage(language);
    else if (whisperDownload)
        message = whisperDownload->localizedMessage(language);
    else if (whisperRuntime)
        message = whisperRuntime->localizedMessage(language);
    else
        return generic;
    message = message.trimmed();
    if (message.isEmpty())
        return generic;
    // Covers the Latin and the Chinese full stop. The suffix brings its own punctuation, so "Disk
    // full." becomes "Disk full. You can also continue later in Settings." and not a sentence with
    // two stops.
    const auto isStop = [](QChar c) { return c == u'.' || c == QChar(0x3002); };
    qsizetype begin = 0;
    qsizetype end = message.size();
    // The bound keeps both loops inside the text when it consists of nothing but stops.
    while (begin < end && isStop(message[begin]))
        ++begin;
    while (end > begin && isStop(message[end - 1]))
        --end;
    return message.mid(begin, end - begin)
        + localizedLiteral(language, "；也可以稍后在设置中继续。", "；也可以稍後在設定中繼續。",
            ". You can also continue later in Settings.");
}

} // namespace UsageGuideRules

} // namespace velmora

namespace velmora::UsageGuideModelCatalog {

QList<QwenAsrModelVariant> displayedQwenVariants(LongSessionEngine selectedEngine,
    QwenAsrModelVariant selectedVariant, const std::function<bool(QwenAsrModelVariant)>& isVariantInstalled)
{
    // These two are listed whatever is selected or installed, and they come first; extras follow
    // in the order of kAllQwenAsrModelVariants.
    QList<QwenAsrModelVariant> variants { QwenAsrModelVariant::b06q4, QwenAsrModelVariant::q4 };
    for (const QwenAsrModelVariant variant : kAllQwenAsrModelVariants) {
        // Keeps a variant that is already in the list from appearing twice when it is selected or
        // installed.
        if (variants.contains(variant))
            continue;
        // A selected variant counts only while Qwen is the engine for long sessions. The callback
        // may be empty and is tested before the call, since calling an empty std::function throws.
        if ((selectedEngine == LongSessionEngine::qwen3Asr && variant == selectedVariant)
            || (isVariantInstalled && isVariantInstalled(variant)))
            variants.append(variant);
    }
    return variants;
}

} // namespace velmora::UsageGuideModelCatalog
