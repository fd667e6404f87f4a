/*
 * Builds the guide card's model page and runs the downloads its buttons start. modelPage reads
 * settings and model managers once and hands each model's state to modelRow, which chooses one
 * control for it. A button calls a prepare method, which marks the card as busy and starts a
 * coroutine in UsageGuidePreparation. The coroutine installs what is needed, stores the choice in
 * the settings, clears the mark and queues a rebuild. The page itself keeps no state: what it
 * shows comes from the card's marks and error text, the settings and the managers at the time it
 * is built.
 */
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"
#include "VelmoraTrovik/onboarding/UsageGuideWidgets.h"

#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace velmora {

using namespace UsageGuideWidgets;

namespace {

// For display only; settings and object names use toString(variant). The switch has no default, so
// a compiler that checks enum switches can point out a variant added later, and the return after
// it covers the remaining path.
QString qwenName(QwenAsrModelVariant variant)
{
    switch (variant) {
    case QwenAsrModelVariant::q4:
        return QStringLiteral("Qwen3-ASR 1.7B 4bit");
    case QwenAsrModelVariant::b06q4:
        return QStringLiteral("Qwen3-ASR 0.6B 4bit");
    case QwenAsrModelVariant::full:
        break;
    }
    return QStringLiteral("Qwen3-ASR 1.7B");
}

QString whisperName(WhisperModelTier tier)
{
    switch (tier) {
    case WhisperModelTier::small:
        return QStringLiteral("Whisper small");
    case WhisperModelTier::medium:
        return QStringLiteral("Whisper medium");
    case WhisperModelTier::largeV3Turbo:
        return QStringLiteral("Whisper large-v3-turbo");
    case WhisperModelTier::largeV3:
        break;
    }
    return QStringLiteral("Whisper large-v3");
}

// "~1.6 GB" becomes "≈ 1.6 GB"; a size without a tilde comes back unchanged. The parameter is
// taken by value because replace() edits it in place.
QString badge(QString size)
{
    return size.replace(u'~', QStringLiteral("≈ "));
}

// Model files alone are not enough, a Python to run them must be found as well. The variant list
// in modelPage filters by the files only, so a model without Python can be listed and still count
// as not installed.
bool qwenInstalled(QwenAsrModelVariant variant)
{
    return QwenAsrService::firstUsablePath(variant).has_value() && QwenAsrService::resolvePython().has_value();
}

// Stored text that names no tier counts as small, so the page has a valid tier to show whatever
// the settings hold.
WhisperModelTier storedTier(const QString& raw)
{
    return whisperModelTierFromString(raw).value_or(WhisperModelTier::small);
}

} // namespace

// The preparations run on the main thread and outlive the card: they hold
// the settings and the managers by guarded pointers and touch the card only
// after checking it is still there.
struct UsageGuidePreparation {
    // Handed to the coroutines by value, so each coroutine frame owns a copy. A reference would
    // dangle once the prepare method that built it has returned. The guarded pointers turn null
    // when their object is destroyed, which can happen during any co_await, so they are tested
    // again after each one before use.
    struct Context {
        QPointer<UsageGuideOverlay> card;
        QPointer<AppSettings> settings;
        QPointer<QwenAsrModelManager> qwen;
        QPointer<WhisperModelManager> whisper;
        QPointer<WhisperRuntimeManager> runtime;
        // A copy of the callback, so it can be called after the card is gone. Whatever it captures
        // has to stay valid that long too.
        std::function<void(LongSessionEngine)> onLongEngineReady;
        // Fixed at the start: an error is worded in the language the card had when the preparation
        // began.
        AppLanguage language;
    };

    static Context context(UsageGuideOverlay& card)
    {
        const UsageGuideOverlay::Dependencies& d = card.m_dependencies;
        return { &card, d.settings, d.qwenModels, d.whisperModels, d.whisperRuntime, d.onLongEngineReady,
            d.language };
    }

    // Only records the text. The rebuild that shows it is queued by the end of qwen() or
    // whisper(), so every path that calls this must still reach that end. With the card gone the
    // message is dropped.
    static void fail(const Context& c, const Error& error)
    {
        if (c.card)
            c.card->m_downloadError = UsageGuideRules::formatSetupError(error, c.language);
    }

    // Download, check, store the choice, report. Without a manager the download is skipped and the
    // check alone decides. The button for an installed variant leads here as well, so download()
    // is awaited in that case too.
    static QCoro::Task<> qwen(Context c, QwenAsrModelVariant variant)
    {
        if (c.qwen) {
            const Result<void> downloaded = co_await c.qwen->download(variant);
            if (!downloaded) {
                fail(c, downloaded.error());
                // An early exit has to clear the mark as well, or the variant's row would stay
                // busy.
                co_return finishQwen(c);
            }
        }
        // A successful download is not taken as proof: files and Python are looked up again before
        // the settings point to this variant.
        if (qwenInstalled(variant) && c.settings) {
            // The variant is stored before the engine, so whoever reacts to the engine switch
            // already reads the new variant.
            c.settings->setLongSessionQwenModelVariantStorage(toString(variant));
            Q_EMIT c.settings->objectWillChange();
            c.settings->setLongSessionDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
            Q_EMIT c.settings->objectWillChange();
            if (c.onLongEngineReady)
                c.onLongEngineReady(LongSessionEngine::qwen3Asr);
        } else {
            fail(c, Error(QwenAsrModelDownloadError { QwenAsrModelDownloadError::Kind::incomplete }));
        }
        finishQwen(c);
    }

    // Clears the mark before queueing the rebuild, so that the new page shows the row as idle,
    // together with any error recorded by fail().
    static void finishQwen(const Context& c)
    {
        if (c.card) {
            c.card->m_preparingQwen.reset();
            c.card->queueRebuild();
        }
    }

    // Installs the runtime and the tier's model; true when the model is
    // usable afterwards.
    static QCoro::Task<bool> whisperModel(Context c, WhisperModelTier tier)
    {
        if (!c.runtime || !c.whisper)
            co_return false;
        // The runtime comes first, so a failure here ends the preparation before a model download
        // starts. Only success matters; the returned string is not used.
        const Result<QString> runtime = co_await c.runtime->installIfNeeded();
        if (!runtime) {
            fail(c, runtime.error());
            co_return false;
        }
        // The manager may have been destroyed while the runtime was being installed.
        if (!c.whisper)
            co_return false;
        // A model that is already usable is not fetched again, so choosing it costs only the
        // runtime check and the change of settings.
        if (!WhisperModelManager::isUsable(c.whisper->installationState(tier))) {
            const Result<void> downloaded = co_await c.whisper->download(tier);
            if (!downloaded) {
                fail(c, downloaded.error());
                co_return false;
            }
        }
        // Reads the state afresh after the download. A download that reported success but left an
        // unusable model is shown as a checksum error, and the settings stay as they were.
        if (!c.whisper || !WhisperModelManager::isUsable(c.whisper->installationState(tier))) {
            fail(c, Error(WhisperModelDownloadError::of(WhisperModelDownloadError::Kind::checksumMismatch)));
            co_return false;
        }
        co_return true;
    }

    // Shared by the short and the long rows; the flag decides which settings change once the model
    // is ready. On failure no setting is touched, since whisperModel has already recorded the
    // error.
    static QCoro::Task<> whisper(Context c, WhisperModelTier tier, bool forShortDictation)
    {
        const bool ready = co_await whisperModel(c, tier);
        if (ready && c.settings) {
            if (forShortDictation) {
                // Short dictation only: the long-session keys stay as they are.
                c.settings->setDeliveryEngineStorage(QStringLiteral("whisper"));
                // The tier is not written, because prepareShortWhisper read it from the stored
                // short tier in the first place. One signal follows both keys, so its listeners
                // find engine and recognizer already in step.
                c.settings->setShortDictationRecognizerIDStorage(QStringLiteral("whisper"));
                Q_EMIT c.settings->objectWillChange();
            } else {
                // Tier before engine, for the same reason as in qwen(): the engine switch must
                // find the new tier in place.
                c.settings->setLongSessionWhisperModelTierStorage(toString(tier));
                Q_EMIT c.settings->objectWillChange();
                c.settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
                Q_EMIT c.settings->objectWillChange();
                if (c.onLongEngineReady)
                    c.onLongEngineReady(LongSessionEngine::whisper);
            }
        }
        // Reached on success and on failure alike. The settings above are written even if the card
        // was closed during the download; only this part needs the card.
        if (c.card) {
            c.card->m_preparingWhisper.reset();
            c.card->queueRebuild();
        }
    }
};

// One preparation at a time: the request is dropped while another is running. The coroutine's task
// is discarded on purpose, as a QCoro task keeps running without its handle.
void UsageGuideOverlay::prepareQwen(QwenAsrModelVariant variant)
{
    if (downloading())
        return;
    m_downloadError.reset();
    // Must be set before the coroutine is started. A QCoro task runs at once up to its first real
    // suspension and may even finish there; a mark set afterwards would never be cleared.
    m_preparingQwen = variant;
    queueRebuild();
    (void)UsageGuidePreparation::qwen(UsageGuidePreparation::context(*this), variant);
}

// The long-session counterpart of prepareShortWhisper: the final false sends the result to the
// long-session tier and engine keys.
void UsageGuideOverlay::prepareWhisper(WhisperModelTier tier)
{
    if (downloading())
        return;
    m_downloadError.reset();
    m_preparingWhisper = tier;
    queueRebuild();
    (void)UsageGuidePreparation::whisper(UsageGuidePreparation::context(*this), tier, false);
}

void UsageGuideOverlay::prepareShortWhisper()
{
    // The settings are required here because the tier comes from them and not from the caller.
    if (downloading() || !m_dependencies.settings)
        return;
    // Read once, so mark and download concern the same tier even if the setting changes while the
    // download runs.
    const WhisperModelTier tier = storedTier(m_dependencies.settings->whisperModelTierStorage());
    m_downloadError.reset();
    m_preparingWhisper = tier;
    queueRebuild();
    (void)UsageGuidePreparation::whisper(UsageGuidePreparation::context(*this), tier, true);
}

// Shows at most one control, the first that applies: "Preparing", progress bar, selected tag,
// button. Busy therefore hides the tag of a selected model, and an installed but unselected model
// gets a button. An empty action leaves the right side blank.
QWidget* UsageGuideOverlay::modelRow(const QString& key, const QString& name, const QString& detail, bool installed,
    bool selected, bool busy, std::optional<double> progress, const QString& selectedTag, const VLColor& tagColor,
    const QString& buttonTitle, std::function<void()> action)
{
    const AppLanguage language = m_dependencies.language;
    QWidget* row = hairlineRow();
    row->setObjectName(QStringLiteral("usageGuide.model.") + key);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 14, 0, 14);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(text(name, 14, VLFontWeight::medium, VLColor::vlTextPrimary(), language, true, row));
    QLabel* detailLabel = text(detail, 12, VLFontWeight::regular, VLColor::vlTextMuted(), language, true, row);
    detailLabel->setObjectName(QStringLiteral("usageGuide.modelDetail"));
    texts->addWidget(detailLabel);
    // The text column takes all spare width, which keeps the control at the right edge.
    line->addLayout(texts, 1);
    line->addSpacing(8);
    // Busy without a figure is the time when the card has its mark but the manager reports no
    // download for this model, for instance while the Whisper runtime is being installed.
    if (busy && !progress) {
        QLabel* preparing = text(localizedLiteral(language, "准备中", "準備中", "Preparing"), 12,
            VLFontWeight::regular, VLColor::vlTextSecondary(), language, false, row);
        preparing->setObjectName(QStringLiteral("usageGuide.preparing"));
        line->addWidget(preparing);
    } else if (busy) {
        auto* bar = new QProgressBar(row);
        bar->setObjectName(QStringLiteral("usageGuide.progress"));
        bar->setFixedWidth(76);
        bar->setTextVisible(false);
        bar->setRange(0, 1000);
        // The bar counts in thousandths and the cast cuts off the rest: 0.4567 becomes 456.
        // Clamping comes first, so that a stray figure does not leave the bar's range.
        bar->setValue(int(UsageGuideRules::clampedProgress(*progress) * 1000));
        bar->setAccessibleName(localizedLiteral(language, "下载进度", "下載進度", "Download progress"));
        line->addWidget(bar);
        QLabel* percent = text(UsageGuideRules::progressPercent(*progress), 12, VLFontWeight::regular,
            VLColor::vlTextSecondary(), language, false, row);
        percent->setObjectName(QStringLiteral("usageGuide.percent"));
        line->addWidget(percent);
    } else if (installed && selected) {
        // A check before the tag's text, both in the tag's colour.
        auto* label = new QWidget(row);
        auto* labelLine = new QHBoxLayout(label);
        labelLine->setContentsMargins(0, 0, 0, 0);
        labelLine->setSpacing(4);
        labelLine->addWidget(symbol(QStringLiteral("checkmark"), tagColor, 12, label), 0, Qt::AlignVCenter);
        QLabel* tag = text(selectedTag, 12, VLFontWeight::regular, tagColor, language, false, label);
        tag->setObjectName(QStringLiteral("usageGuide.selectedTag"));
        labelLine->addWidget(tag, 0, Qt::AlignVCenter);
        line->addWidget(label);
    } else if (action) {
        auto* button = new VLBorderedButton(
            buttonTitle, language, VLBorderedButton::Prominence::bordered, VLBorderedButton::Role::normal, row);
        button->setObjectName(QStringLiteral("usageGuide.modelButton"));
        // Uses the same condition as the prepare methods, so during a preparation the buttons of
        // the other rows look as inactive as they are.
        button->setEnabled(!downloading());
        // The lambda holds its own copy of the action, since the parameter is gone by the time of
        // a click.
        connect(button, &QPushButton::clicked, this, [action] { action(); });
        line->addWidget(button);
    }
    return row;
}

// Returns a widget without a parent, which the caller has to place or delete. Settings and
// managers may be null; the defaults below then stand in for them. Nothing here listens for
// changes, so new progress or a new selection appears only when the page is built again.
QWidget* UsageGuideOverlay::modelPage()
{
    const AppLanguage language = m_dependencies.language;
    AppSettings* settings = m_dependencies.settings;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("usageGuide.modelPage"));
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(14);
    auto* list = new QVBoxLayout;
    list->setSpacing(0);
    const QString selectedTag
        = localizedLiteral(language, "已下载 · 当前选择", "已下載 · 目前選擇", "Downloaded · Selected");
    const QString useTitle = localizedLiteral(language, "使用", "使用", "Use");
    const QString downloadTitle = localizedLiteral(language, "下载", "下載", "Download");
    WhisperModelManager* whisper = m_dependencies.whisperModels;
    // Without a manager no tier counts as usable. The pointer is captured by value, and the lambda
    // is used only while the page is being built.
    const auto whisperUsable = [whisper](WhisperModelTier tier) {
        return whisper && WhisperModelManager::isUsable(whisper->installationState(tier));
    };
    // The manager has a single progress figure, so it is passed on only for the tier being
    // downloaded. For any other tier the empty result makes a busy row say "Preparing".
    const auto whisperProgress = [whisper](WhisperModelTier tier) -> std::optional<double> {
        if (whisper && whisper->downloadingTier() == tier)
            return whisper->downloadProgress();
        return std::nullopt;
    };

    // Short dictation: the stored short tier of the local Whisper engine.
    const WhisperModelTier shortTier
        = storedTier(settings ? settings->whisperModelTierStorage() : QString());
    const bool shortSelected = settings && settings->deliveryEngine() == DeliveryEngine::whisper;
    // The mark stores a tier and not the row that set it. An empty mark equals no tier, so an idle
    // card gives false here.
    const bool shortBusy = (m_preparingWhisper == shortTier) || (whisper && whisper->downloadingTier() == shortTier);
    list->addWidget(modelRow(QStringLiteral("short"),
        localizedLiteral(language, "短录音：", "短錄音：", "Short recording: ") + whisperName(shortTier),
        localizedLiteral(language, "短录音使用本地 Whisper 模型，", "短錄音使用本機 Whisper 模型，",
            "Short recordings use a local Whisper model, ")
            + badge(downloadSizeText(shortTier)),
        whisperUsable(shortTier), shortSelected, shortBusy,
        shortBusy ? whisperProgress(shortTier) : std::nullopt,
        localizedLiteral(
            language, "短录音默认 · 已下载", "短錄音預設 · 已下載", "Short default · Downloaded"),
        VLColor::vlTextSecondary(), localizedLiteral(language, "用于短录音", "用於短錄音", "Use for short"),
        [this] { prepareShortWhisper(); }));

    // Without settings the page assumes Qwen, so the selected tag can still fall on a Qwen row.
    const LongSessionEngine longEngine
        = settings ? settings->longSessionDeliveryEngine() : LongSessionEngine::qwen3Asr;
    const QwenAsrModelVariant storedVariant
        = parseQwenAsrModelVariant(settings ? settings->longSessionQwenModelVariantStorage() : QString());
    QwenAsrModelManager* qwen = m_dependencies.qwenModels;
    const bool canPrepare = qwenCanPrepare();
    // The stored engine and variant take part in choosing the rows, as does the presence of model
    // files on disk.
    for (const QwenAsrModelVariant variant : UsageGuideModelCatalog::displayedQwenVariants(longEngine, storedVariant,
             [](QwenAsrModelVariant v) { return QwenAsrService::firstUsablePath(v).has_value(); })) {
        const bool installed = qwenInstalled(variant);
        const bool downloadingThis = qwen && qwen->downloadingVariant() == variant;
        QString detail = badge(downloadSizeText(variant));
        bool unavailable = false;
        // downloadingThis can be true only with a manager present, which makes the calls on qwen
        // below valid. The live status takes the place of the size for as long as there is one.
        if (downloadingThis && !qwen->statusText().isEmpty()) {
            detail = qwen->statusText();
        } else if (!installed && !canPrepare) {
            // Explains the missing button: the empty action passed below makes modelRow leave it
            // out. An installed variant never gets here and can be chosen even when automatic
            // setup is impossible.
            unavailable = true;
            detail = localizedLiteral(language, "Qwen 自动安装需要本机的 Qwen 运行环境",
                "Qwen 自動安裝需要本機的 Qwen 執行環境",
                "Automatic Qwen setup needs the Qwen runtime for this computer");
        }
        // Selected means that both the long-session engine and the stored variant match. With
        // Whisper as the engine, the stored Qwen variant shows a button and not the tag. The
        // action captures the variant by value, as the loop variable changes before any click.
        list->addWidget(modelRow(QStringLiteral("qwen.") + toString(variant), qwenName(variant),
            detail, installed, longEngine == LongSessionEngine::qwen3Asr && variant == storedVariant,
            downloadingThis || m_preparingQwen == variant,
            downloadingThis ? qwen->downloadProgress() : std::nullopt, selectedTag, VLColor::vlSuccess(),
            installed ? useTitle : downloadTitle,
            unavailable ? std::function<void()>() : [this, variant] { prepareQwen(variant); }));
    }

    // Kept under a key of its own, so the long-session tier can differ from the short one.
    const WhisperModelTier longTier
        = storedTier(settings ? settings->longSessionWhisperModelTierStorage() : QString());
    // The only Whisper tier offered for long sessions here. If the settings hold another one, such
    // as small, no long-session row carries the selected tag.
    const WhisperModelTier offered = WhisperModelTier::largeV3Turbo;
    // If the short tier is large-v3-turbo too, the mark would fit both rows, so it is left to the
    // short row. With that tier in preparation only the short row says "Preparing"; once the
    // manager reports the download, both rows show its progress.
    const bool longBusy
        = (m_preparingWhisper == offered && shortTier != offered) || (whisper && whisper->downloadingTier() == offered);
    list->addWidget(modelRow(QStringLiteral("whisper.") + toString(offered), whisperName(offered),
        badge(downloadSizeText(offered)), whisperUsable(offered),
        longEngine == LongSessionEngine::whisper && longTier == offered, longBusy,
        longBusy ? whisperProgress(offered) : std::nullopt, selectedTag, VLColor::vlSuccess(),
        whisperUsable(offered) ? useTitle : downloadTitle, [this, offered] { prepareWhisper(offered); }));
    stack->addLayout(list);
    // Stays through rebuilds until the next preparation starts, as the prepare methods clear it
    // first.
    if (m_downloadError) {
        QLabel* error = text(*m_downloadError, 13, VLFontWeight::regular, VLColor::vlDanger(), language, true, page);
        error->setObjectName(QStringLiteral("usageGuide.downloadError"));
        stack->addWidget(error);
    }
    stack->addWidget(
        text(localizedLiteral(language, "更多型号可以稍后在设置中选择。下载完成后，试说一次确认能用。",
                 "更多型號可以稍後在設定中選擇。下載完成後，試說一次確認能用。",
                 "More models are available in Settings. Try speaking after download to check "
                 "recognition."),
            12, VLFontWeight::regular, VLColor::vlTextMuted(), language, true, page));
    // Takes up the spare height, so the rows stay together at the top of a tall card.
    stack->addStretch(1);
    return page;
}

} // namespace velmora
