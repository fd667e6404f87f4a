/*
 * Sorts microphone start failures into a small set of categories and supplies the user message for
 * each. Errors that carry a category keep it; failing that, a list of substring rules is run over
 * the error text. The application's own failures take a separate path, with one switch for the
 * category and another for the detail text, so their category does not depend on wording.
 */
#include "VelmoraTrovik/audio/StartFailureCategory.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/audio/AudioTexts.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include <array>
#include <initializer_list>

namespace velmora::StartFailureCategories {

namespace {

// One category and the substrings that select it. Tokens must be written in lower case, because
// the text is lowered before the search and a capital letter would never match.
struct Rule {
    StartFailureCategory category;
    std::initializer_list<const char16_t*> tokens;
};

} // namespace

StartFailureCategory classifyDetail(const QString& detail)
{
    // Order decides when several rules match: "Timeout, no input" becomes noDevice, since that
    // rule comes before timeoutWaiting. Moving or widening a rule can therefore change the result
    // for texts that match a later one.
    static const std::array<Rule, 6> rules{{
        {StartFailureCategory::permission, {u"权限", u"permission", u"not granted"}},
        {StartFailureCategory::noDevice, {u"未检测", u"no device", u"no input", u"absent"}},
        {StartFailureCategory::formatUnreadable, {u"0 hz", u"0hz", u"format", u"格式", u"0 channel", u"0ch"}},
        {StartFailureCategory::invalidElement, {u"invalidelement"}},
        {StartFailureCategory::cannotDoInCurrentContext, {u"cannotdoincurrentcontext"}},
        {StartFailureCategory::timeoutWaiting, {u"超时", u"timeout", u"会议软件"}},
    }};
    const QString text = detail.toLower();
    for (const Rule& rule : rules)
        for (const char16_t* token : rule.tokens)
            if (text.contains(QString::fromUtf16(token)))
                return rule.category;
    return StartFailureCategory::unknownHardware;
}

StartFailureCategory classify(const Error& error)
{
    if (const TrovikError* trovik = error.as<TrovikError>()) {
        switch (trovik->kind) {
        case TrovikError::Kind::audioSessionFailed:
            // The carried category is preferred because the text may be reworded or translated;
            // the token rules are only the fallback.
            return trovik->startFailure ? *trovik->startFailure : classifyDetail(trovik->text);
        case TrovikError::Kind::speechRecognizerNotAuthorized:
            return StartFailureCategory::permission;
        // Other kinds are not searched for tokens, even if their text happens to contain one.
        default:
            return StartFailureCategory::unknownHardware;
        }
    }
    // English is requested whatever the interface language, so the same error lands in the same
    // category for every user.
    return classifyDetail(error.message(AppLanguage::en));
}

QString userMessage(StartFailureCategory category, AppLanguage language)
{
    // There is no default label, so a compiler can warn when a new category has no message. The
    // empty string after the switch is left for values outside the enumerators.
    switch (category) {
    case StartFailureCategory::invalidElement:
        return AudioTexts::micChannelUnavailable(language);
    case StartFailureCategory::cannotDoInCurrentContext:
        return AudioTexts::systemAudioBusy(language);
    case StartFailureCategory::formatUnreadable:
        return AudioTexts::micFormatUnreadable(language);
    case StartFailureCategory::noDevice:
        return AudioTexts::noMicrophoneDetected(language);
    case StartFailureCategory::permission:
        return AudioTexts::microphonePermissionNotGranted(language);
    case StartFailureCategory::timeoutWaiting:
        return AudioTexts::micDidNotRecover(language);
    case StartFailureCategory::unknownHardware:
        return AudioTexts::microphoneFailedToStart(language);
    }
    return {};
}

StartFailureCategory categoryOf(OwnStartFailure failure)
{
    switch (failure) {
    case OwnStartFailure::formatUnavailable:
        return StartFailureCategory::formatUnreadable;
    case OwnStartFailure::permissionNotGranted:
        return StartFailureCategory::permission;
    // These failures have no more specific category, so the user sees the general start message
    // and the difference survives only in the detail text.
    case OwnStartFailure::microphoneSilent:
    case OwnStartFailure::liveCaptureUnavailable:
    case OwnStartFailure::noWorkFolder:
    case OwnStartFailure::noMicrophonePipeline:
    case OwnStartFailure::sessionRebuilding:
        return StartFailureCategory::unknownHardware;
    }
    return StartFailureCategory::unknownHardware;
}

// If one of these texts does reach classifyDetail, "Microphone format unavailable" matches
// "format" and "Microphone permission not granted" matches "permission", in line with categoryOf.
// Keep those words when rewording.
QString detailOf(OwnStartFailure failure)
{
    switch (failure) {
    case OwnStartFailure::formatUnavailable:
        return QStringLiteral("Microphone format unavailable");
    case OwnStartFailure::permissionNotGranted:
        return QStringLiteral("Microphone permission not granted");
    case OwnStartFailure::microphoneSilent:
        return QStringLiteral("麦克风没有有效输入（可能在切换耳机通道），请检查设备后重试");
    case OwnStartFailure::liveCaptureUnavailable:
        return QStringLiteral("live capture unavailable");
    case OwnStartFailure::noWorkFolder:
        return QStringLiteral("no private work folder");
    case OwnStartFailure::noMicrophonePipeline:
        return QStringLiteral("no microphone pipeline");
    case OwnStartFailure::sessionRebuilding:
        return AudioTexts::sessionRebuilding();
    }
    return {};
}

} // namespace velmora::StartFailureCategories
