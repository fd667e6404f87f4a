/*
 * Turns the stored engine and model settings into menu tags, options and row descriptions, and
 * turns a picked tag back into settings. Tags are joined by the two tag overloads and taken apart
 * by localChoice, so reading and writing agree on one format. The Readiness callbacks decide which
 * options carry the not-downloaded suffix, which are disabled and which writes are refused. The
 * row functions work from plain input structs and read no settings, so a caller fills in the
 * scopeUse result and the manager states first. Nothing is kept between calls.
 */
#include "VelmoraTrovik/settingsui/SettingsRecognitionChoices.h"

#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsModelRowPieces.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

namespace velmora::SettingsRecognitionChoices {

namespace {

// The colon belongs to the prefix, so cutting the prefix length from "whisper:abc" leaves exactly
// "abc" for the tier parser.
const QString kQwenPrefix = QStringLiteral("qwen3Asr:");
const QString kWhisperPrefix = QStringLiteral("whisper:");

// An empty callback counts as not ready. It has to be tested before the call, because calling an
// empty std::function throws.
bool ask(const Readiness& readiness, QwenAsrModelVariant variant)
{
    return readiness.qwen && readiness.qwen(variant);
}

bool ask(const Readiness& readiness, WhisperModelTier tier)
{
    return readiness.whisper && readiness.whisper(tier);
}

// The variant parser returns a plain variant, not an optional, so there is no fallback to choose
// here as there is in storedTier.
QwenAsrModelVariant shortVariant(const AppSettings& settings)
{
    return parseQwenAsrModelVariant(settings.qwenAsrModelVariantStorage());
}

QwenAsrModelVariant longVariant(const AppSettings& settings)
{
    return parseQwenAsrModelVariant(settings.longSessionQwenModelVariantStorage());
}

// What a tag names; nothing for a tag of neither local engine.
struct LocalChoice {
    // At most one of variant and tier is set. When named is true exactly one is, which is what
    // lets the write functions dereference tier once variant is found empty.
    std::optional<QwenAsrModelVariant> variant;
    std::optional<WhisperModelTier> tier;
    bool named = false;
};

// A tag with the Qwen prefix is always named, whatever follows it, since its parser always yields
// a variant. A Whisper tag is named only if its tier is known.
LocalChoice localChoice(const QString& tag)
{
    if (tag.startsWith(kQwenPrefix))
        return { parseQwenAsrModelVariant(tag.mid(kQwenPrefix.size())), std::nullopt, true };
    if (tag.startsWith(kWhisperPrefix)) {
        // An unknown tier is no choice at all.
        const std::optional<WhisperModelTier> tier
            = whisperModelTierFromString(tag.mid(kWhisperPrefix.size()));
        return { std::nullopt, tier, tier.has_value() };
    }
    // "apple" ends here too, so writeShortSelection has to handle it before calling this, and
    // writeLongSelection ignores it.
    return {};
}

} // namespace

QString tag(QwenAsrModelVariant variant)
{
    return kQwenPrefix + toString(variant);
}

QString tag(WhisperModelTier tier)
{
    return kWhisperPrefix + toString(tier);
}

// This fallback is for stored settings. A menu tag with an unknown tier does not become small;
// localChoice rejects it.
WhisperModelTier storedTier(const QString& text)
{
    return whisperModelTierFromString(text).value_or(WhisperModelTier::small);
}

// The engine picks which stored model is read; the model stored for the other engine has no effect
// on the tag. The Qwen case leaves the switch and shares the final return.
QString shortSelectionTag(const AppSettings& settings)
{
    switch (settings.deliveryEngine()) {
    case DeliveryEngine::apple:
        return kAppleTag;
    case DeliveryEngine::whisper:
        return tag(storedTier(settings.whisperModelTierStorage()));
    case DeliveryEngine::qwen3Asr:
        break;
    }
    return tag(shortVariant(settings));
}

// Long recordings have no system dictation choice, so each engine other than Whisper is read as
// Qwen.
QString longSelectionTag(const AppSettings& settings)
{
    if (settings.longSessionDeliveryEngine() == LongSessionEngine::whisper)
        return tag(storedTier(settings.longSessionWhisperModelTierStorage()));
    return tag(longVariant(settings));
}

// Readiness changes only the label. The tag stays the same before and after a download, so a
// selection still matches its option once the model arrives.
QList<SettingsBindings::Option> localOptions(AppLanguage language, const Readiness& readiness)
{
    QList<SettingsBindings::Option> options;
    const QString suffix = SettingsTexts::notDownloadedSuffix(language);
    for (QwenAsrModelVariant variant : kAllQwenAsrModelVariants)
        options.append({ tag(variant),
            QStringLiteral("Qwen · ") + displayName(variant, language)
                + (ask(readiness, variant) ? QString() : suffix) });
    // Whisper is the engine that runs here, so its tiers are offered in
    // every interface language.
    for (WhisperModelTier tier : kAllWhisperModelTiers)
        options.append({ tag(tier),
            QStringLiteral("Whisper · ") + displayName(tier, language)
                + (ask(readiness, tier) ? QString() : suffix) });
    return options;
}

// The current choice is matched as text, so currentTag must come from the same tag functions.
// Passing "apple" is fine: it is not in this set, and removing an absent value does nothing.
QSet<QString> localDisabledValues(const QString& currentTag, const Readiness& readiness)
{
    QSet<QString> disabled;
    for (QwenAsrModelVariant variant : kAllQwenAsrModelVariants) {
        if (!ask(readiness, variant))
            disabled.insert(tag(variant));
    }
    for (WhisperModelTier tier : kAllWhisperModelTiers) {
        if (!ask(readiness, tier))
            disabled.insert(tag(tier));
    }
    // The current choice stays selectable even when its model has gone.
    disabled.remove(currentTag);
    return disabled;
}

QList<SettingsBindings::Option> shortOptions(AppLanguage language, const Readiness& readiness)
{
    QList<SettingsBindings::Option> options { { kAppleTag, SettingsTexts::systemDictationOption(language) } };
    options.append(localOptions(language, readiness));
    return options;
}

// The local set does not contain the system dictation tag, so it is added here unless it is the
// current choice.
QSet<QString> shortDisabledValues(const AppSettings& settings, const Readiness& readiness)
{
    const QString current = shortSelectionTag(settings);
    QSet<QString> disabled = localDisabledValues(current, readiness);
    if (current != kAppleTag)
        disabled.insert(kAppleTag);
    return disabled;
}

QList<SettingsBindings::Option> longOptions(AppLanguage language, const Readiness& readiness)
{
    return localOptions(language, readiness);
}

QSet<QString> longDisabledValues(const AppSettings& settings, const Readiness& readiness)
{
    return localDisabledValues(longSelectionTag(settings), readiness);
}

// All checks come before the first setter, so a refused or ignored tag leaves the settings as they
// were. The model is stored before the engine; in the other order the settings would for a moment
// name the new engine with its previously stored model.
SelectionWrite writeShortSelection(AppSettings& settings, const QString& tag, const Readiness& readiness)
{
    if (tag == kAppleTag) {
        // System dictation does not run here: it can only be kept.
        if (settings.deliveryEngine() != DeliveryEngine::apple)
            return SelectionWrite::ignored;
        settings.setDeliveryEngine(DeliveryEngine::apple);
        return SelectionWrite::written;
    }
    const LocalChoice choice = localChoice(tag);
    if (!choice.named)
        return SelectionWrite::ignored;
    if (choice.variant) {
        if (!ask(readiness, *choice.variant))
            return SelectionWrite::refused;
        settings.setQwenAsrModelVariantStorage(toString(*choice.variant));
        Q_EMIT settings.objectWillChange();
        settings.setDeliveryEngine(DeliveryEngine::qwen3Asr);
        return SelectionWrite::written;
    }
    // With a named choice and no variant, localChoice has set the tier, so the dereference holds.
    if (!ask(readiness, *choice.tier))
        return SelectionWrite::refused;
    settings.setWhisperModelTierStorage(toString(*choice.tier));
    Q_EMIT settings.objectWillChange();
    settings.setDeliveryEngine(DeliveryEngine::whisper);
    return SelectionWrite::written;
}

// Follows the same order as writeShortSelection: check, store the model, then store the engine.
// The engine is stored as text here and the change signal is sent after each of the two stores, so
// at the first signal the new model may still stand beside the old engine.
SelectionWrite writeLongSelection(AppSettings& settings, const QString& tag, const Readiness& readiness)
{
    const LocalChoice choice = localChoice(tag);
    if (!choice.named)
        return SelectionWrite::ignored;
    if (choice.variant) {
        if (!ask(readiness, *choice.variant))
            return SelectionWrite::refused;
        settings.setLongSessionQwenModelVariantStorage(toString(*choice.variant));
        Q_EMIT settings.objectWillChange();
        settings.setLongSessionDeliveryEngineStorage(toString(LongSessionEngine::qwen3Asr));
        Q_EMIT settings.objectWillChange();
        return SelectionWrite::written;
    }
    if (!ask(readiness, *choice.tier))
        return SelectionWrite::refused;
    settings.setLongSessionWhisperModelTierStorage(toString(*choice.tier));
    Q_EMIT settings.objectWillChange();
    settings.setLongSessionDeliveryEngineStorage(toString(LongSessionEngine::whisper));
    Q_EMIT settings.objectWillChange();
    return SelectionWrite::written;
}

// System dictation has no model to fetch, so shortMissing stays false for it. The scopes are
// judged separately: if both use the same model and it is not ready, both flags are true.
PendingDownloads pendingDownloads(const AppSettings& settings, const Readiness& readiness)
{
    PendingDownloads pending;
    switch (settings.deliveryEngine()) {
    case DeliveryEngine::apple:
        break;
    case DeliveryEngine::whisper:
        pending.shortMissing = !ask(readiness, storedTier(settings.whisperModelTierStorage()));
        break;
    case DeliveryEngine::qwen3Asr:
        pending.shortMissing = !ask(readiness, shortVariant(settings));
        break;
    }
    if (settings.longSessionDeliveryEngine() == LongSessionEngine::whisper)
        pending.longMissing = !ask(readiness, storedTier(settings.longSessionWhisperModelTierStorage()));
    else
        pending.longMissing = !ask(readiness, longVariant(settings));
    return pending;
}

// A scope uses a model only if its engine matches as well. With Whisper as the short engine, a
// Qwen variant still stored for short dictation does not count as in use.
ScopeUse scopeUse(const AppSettings& settings, QwenAsrModelVariant variant)
{
    return { settings.deliveryEngine() == DeliveryEngine::qwen3Asr && shortVariant(settings) == variant,
        settings.longSessionDeliveryEngine() == LongSessionEngine::qwen3Asr
            && longVariant(settings) == variant };
}

// The stored text goes through storedTier, so with Whisper active an unreadable tier marks the
// small row as used, in line with the selection tag.
ScopeUse scopeUse(const AppSettings& settings, WhisperModelTier tier)
{
    return { settings.deliveryEngine() == DeliveryEngine::whisper
            && storedTier(settings.whisperModelTierStorage()) == tier,
        settings.longSessionDeliveryEngine() == LongSessionEngine::whisper
            && storedTier(settings.longSessionWhisperModelTierStorage()) == tier };
}

// Only one row is recommended: Whisper's large-v3-turbo, the engine that runs
// here.
QString rowTitle(QwenAsrModelVariant variant, AppLanguage language)
{
    return QStringLiteral("Qwen · ") + displayName(variant, language);
}

// The title matches the menu label of localOptions without the not-downloaded suffix; the row
// shows that state by other means.
QString rowTitle(WhisperModelTier tier, AppLanguage language)
{
    return QStringLiteral("Whisper · ") + displayName(tier, language);
}

namespace {

// Use by both scopes must be tested first, or the short test would catch it. The ready flag only
// changes the wording; an unused model gets no pill in either case.
std::optional<QString> scopePill(const ScopeUse& use, bool ready, AppLanguage language)
{
    if (use.shortScope && use.longScope)
        return SettingsTexts::scopeShortAndLong(language, ready);
    if (use.shortScope)
        return SettingsTexts::scopeShort(language, ready);
    if (use.longScope)
        return SettingsTexts::scopeLong(language, ready);
    return std::nullopt;
}

} // namespace

// Settles the pill, the status line and the trailing control one after another, each with its own
// priority. They can therefore draw on different facts: a selected model that is downloading has a
// pill about its scope, the manager's text as status and a Cancel button.
RowState qwenRowState(const QwenRowInputs& in, AppLanguage language)
{
    using Kind = QwenAsrModelManager::DownloadInterruption::Kind;
    RowState row;
    row.title = rowTitle(in.variant, language);
    row.emphasised = in.use.any();
    if (in.use.any()) {
        // An installed model skips this branch even where setup is unsupported, and gets the
        // ordinary scope pill.
        if (!in.installed && in.setupUnsupported) {
            row.pill = SettingsTexts::selectedStatusUnconfirmed(language);
            row.pillSuccess = false;
        } else {
            row.pill = scopePill(in.use, in.installed, language);
            row.pillSuccess = in.installed;
        }
    }

    // An empty optional never equals a variant, so this is false when no Qwen download runs.
    const bool downloading = in.downloadingVariant == in.variant;
    // An interruption left over from an earlier attempt is disregarded once the model is
    // installed. The kind holds one value, so failed and cancelled are never both true.
    const bool failed = !in.installed && in.interruption && in.interruption->kind == Kind::failed;
    const bool cancelled = !in.installed && in.interruption && in.interruption->kind == Kind::cancelled;
    if (failed)
        row.status = in.interruption->message;
    else if (downloading)
        row.status = in.statusText;
    else if (cancelled)
        row.status = SettingsTexts::downloadCancelled(language);
    else if (!in.installed && in.setupUnsupported)
        row.status = SettingsTexts::qwenSetupUnsupported(language);
    // An empty failure message or manager text counts as no status at all.
    if (row.status && row.status->isEmpty())
        row.status.reset();
    // The danger flag does not depend on there being a status text. A selected, uninstalled model
    // with setup supported and no interruption has no status, yet this is true.
    row.statusDanger = failed || (in.use.any() && !in.installed && !in.setupUnsupported);

    // The running download is tested before installed, so Cancel stays available for as long as
    // the manager names this variant.
    if (downloading) {
        row.trailing = RowState::Trailing::progress;
        row.buttonTitle = SettingsTexts::modelCancel(language);
        row.followsManagerProgress = true;
    } else if (in.installed) {
        row.trailing = RowState::Trailing::uninstall;
        row.buttonTitle = SettingsTexts::modelUninstall(language);
    } else if (in.setupUnsupported) {
        // The title stays empty and buttonEnabled keeps its default of true, so it is the trailing
        // kind that says there is no button.
        row.trailing = RowState::Trailing::nothing;
    } else {
        row.trailing = RowState::Trailing::download;
        row.buttonTitle = failed ? SettingsTexts::modelRetry(language)
            : cancelled          ? SettingsTexts::modelContinueDownload(language)
                                 : SettingsTexts::modelDownload(language);
        // One Qwen download at a time.
        row.buttonEnabled = !in.downloadingVariant.has_value();
    }
    return row;
}

// Unchecked and checking count as installed, so a model can be used before its check has finished.
// States outside these three, such as missing or incomplete, do not.
bool whisperReady(WhisperModelIntegrityState state, bool binaryAvailable)
{
    const bool installed = state == WhisperModelIntegrityState::unchecked
        || state == WhisperModelIntegrityState::checking || state == WhisperModelIntegrityState::verified;
    return installed && binaryAvailable;
}

// The restart text stands after the switch, so a value the switch does not name would get it too.
QString downloadNoticeText(const WhisperModelManager::DownloadNotice& notice, AppLanguage language)
{
    using Kind = WhisperModelManager::DownloadNotice::Kind;
    switch (notice.kind) {
    case Kind::retrying:
        return SettingsTexts::downloadRetrying(language, int(notice.wait.count()), notice.attempt);
    case Kind::restartedAfterMismatch:
        break;
    }
    return SettingsTexts::downloadRestartedAfterMismatch(language);
}

RowState whisperRowState(const WhisperRowInputs& in, AppLanguage language)
{
    RowState row;
    // The model file alone decides between download and uninstall; a
    // missing whisper.cpp is the page's own note, not the row's.
    const bool installed = whisperReady(in.state, true);
    // The two values differ when the binary is missing. A verified file without a binary gives
    // installed true and ready false: the row offers Uninstall, while a selected row has a pill
    // without success and the danger flag set.
    const bool ready = whisperReady(in.state, in.binaryAvailable);
    // Preparing covers more than the download itself: downloadingTier may be empty or name another
    // tier while this one is prepared.
    const bool preparing = in.preparingTier == in.tier;
    row.title = rowTitle(in.tier, language);
    row.emphasised = in.use.any();
    row.pill = scopePill(in.use, ready, language);
    // An unused model has no pill, so this stays false for it even when it is ready.
    row.pillSuccess = row.pill && ready;
    // While preparing, the status stays empty unless a notice belongs to this tier's own download;
    // the integrity state is not shown then.
    if (preparing) {
        if (in.notice && in.downloadingTier == in.tier)
            row.status = downloadNoticeText(*in.notice, language);
    } else if (in.digestMismatch) {
        row.status = SettingsTexts::whisperFileNotPublishedModel(language);
    } else if (in.keptShare && !installed) {
        // progressPercent clamps before it rounds, so a share of 0.125 reads 13, and one above 1
        // reads 100.
        row.status = SettingsTexts::downloadKeptShare(
            language, int(SettingsModelRowPieces::progressPercent(*in.keptShare)));
    } else {
        row.status = SettingsL10n::whisperIntegrityStatus(in.state, language);
    }
    // A digest mismatch counts as danger even on an unused row, but no longer once a new
    // preparation runs. A selected model that is not ready keeps the flag throughout.
    row.statusDanger = (in.use.any() && !ready) || (!preparing && in.digestMismatch);

    if (preparing) {
        row.trailing = RowState::Trailing::progress;
        row.buttonTitle = SettingsTexts::modelCancel(language);
        // Until the download of this tier begins, the row shows a spinner rather than the
        // manager's fraction.
        row.followsManagerProgress = in.downloadingTier == in.tier;
    } else if (!installed) {
        row.trailing = RowState::Trailing::download;
        // A kept partial download takes precedence over repair. An incomplete file with a digest
        // mismatch is offered as a plain download, not as a repair.
        if (in.keptShare)
            row.buttonTitle = SettingsTexts::modelContinueDownload(language);
        else if (in.state == WhisperModelIntegrityState::incomplete && !in.digestMismatch)
            row.buttonTitle = SettingsTexts::modelRepair(language);
        else
            row.buttonTitle = SettingsTexts::modelDownload(language);
        // One Whisper preparation at a time.
        row.buttonEnabled = !in.preparingTier && !in.isDownloading;
    } else {
        row.trailing = RowState::Trailing::uninstall;
        row.buttonTitle = SettingsTexts::modelUninstall(language);
    }
    return row;
}

} // namespace velmora::SettingsRecognitionChoices
