/*
 * Translates the recognition enums to and from raw strings and turns a session language into the
 * policy that candidates are judged by. Each parser compares its input with the matching toString,
 * so a raw value is spelled in one place and both directions agree.
 */
#include "VelmoraTrovik/settings/RecognitionLanguagePolicy.h"

#include "VelmoraTrovik/values/LongSessionLanguage.h"

namespace velmora {

QString toString(RecognitionTask task)
{
    switch (task) {
    case RecognitionTask::verbatimTranscription:
        return QStringLiteral("verbatimTranscription");
    }
    return {};
}

std::optional<RecognitionTask> recognitionTaskFromString(QStringView raw)
{
    if (raw == toString(RecognitionTask::verbatimTranscription))
        return RecognitionTask::verbatimTranscription;
    return std::nullopt;
}

QString toString(RecognitionScript script)
{
    switch (script) {
    case RecognitionScript::han:
        return QStringLiteral("han");
    case RecognitionScript::latin:
        return QStringLiteral("latin");
    }
    return {};
}

std::optional<RecognitionScript> recognitionScriptFromString(QStringView raw)
{
    // A new script has to join this list as well, or its raw value could be written but not read
    // back.
    for (const auto script : { RecognitionScript::han, RecognitionScript::latin }) {
        if (raw == toString(script))
            return script;
    }
    return std::nullopt;
}

RecognitionLanguagePolicy RecognitionLanguagePolicy::forSession(LongSessionLanguage language)
{
    using Family = RecognitionLanguageFamily;
    using Script = RecognitionScript;
    switch (language) {
    case LongSessionLanguage::zh:
        // Latin stands beside Han so that a Chinese sentence with a foreign word in it, such as "用
        // Qt 写", keeps to the allowed scripts.
        return { RecognitionTask::verbatimTranscription, { Family::chinese },
            { Script::han, Script::latin } };
    case LongSessionLanguage::en:
        return { RecognitionTask::verbatimTranscription, { Family::english }, { Script::latin } };
    // Leaves the switch for the widest policy below, which a value outside the enum would get too.
    case LongSessionLanguage::mixed:
        break;
    }
    return { RecognitionTask::verbatimTranscription, { Family::chinese, Family::english },
        { Script::han, Script::latin } };
}

} // namespace velmora
