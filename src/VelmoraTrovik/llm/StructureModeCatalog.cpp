/*
 * Builds three fixed modes through one helper and finds them by identifier. The pickable list
 * holds copies of two of them; the long-session mode stays outside it, so mode() cannot return
 * that one, and asking for its identifier gives the clean-transcript mode instead.
 */
#include "VelmoraTrovik/llm/StructureModeCatalog.h"

#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/llm/StructureModePrompts.h"

#include <QStringList>

#include <span>

namespace velmora {

namespace {

// Shared by every built-in mode; the prompt assembler fills both placeholders.
QString userPromptTemplate()
{
    return QStringLiteral("Language hint: {{language}}\nDictation transcript:\n{{transcript}}");
}

// The name function is called once per language while the mode is built, so displayName holds
// finished strings under the keys zhCN, zhTW and en. The prompt span is only read during the call,
// because joining copies its characters.
StructureMode builtIn(const char16_t* id, QString (*name)(AppLanguage), double temperature,
    qint64 maxOutputTokens, qint64 localMaxOutputTokens, bool allowsFoundationModels, bool usesCommonPrefix,
    std::span<const char16_t* const> prompt)
{
    StructureMode mode;
    mode.id = QString::fromUtf16(id);
    mode.displayName = {
        { QStringLiteral("zhCN"), name(AppLanguage::zhCN) },
        { QStringLiteral("zhTW"), name(AppLanguage::zhTW) },
        { QStringLiteral("en"), name(AppLanguage::en) },
    };
    mode.systemPrompt = structure_mode_prompts::joinedLines(prompt);
    mode.userPromptTemplate = userPromptTemplate();
    mode.temperature = temperature;
    mode.maxOutputTokens = maxOutputTokens;
    mode.localMaxOutputTokens = localMaxOutputTokens;
    mode.allowsFoundationModels = allowsFoundationModels;
    mode.usesCommonPrefix = usesCommonPrefix;
    return mode;
}

} // namespace

const StructureMode& StructureModeCatalog::cleanTranscript()
{
    // The two limits are maxOutputTokens and localMaxOutputTokens; the flags after them are
    // allowsFoundationModels and usesCommonPrefix, both off here and both on for formal.
    static const StructureMode mode
        = builtIn(u"clean_transcript", &LanguageModelTexts::cleanTranscriptModeName, 0.0, 2048, 1024, false,
            false, structure_mode_prompts::kCleanTranscriptPromptLines);
    return mode;
}

const StructureMode& StructureModeCatalog::formal()
{
    static const StructureMode mode = builtIn(u"formal", &LanguageModelTexts::formalModeName, 0.15, 1024, 512,
        true, true, structure_mode_prompts::kFormalPromptLines);
    return mode;
}

const StructureMode& StructureModeCatalog::longSessionCleanTranscript()
{
    // Shares its display name with clean_transcript, so only the identifier tells them apart. The
    // general limit is 8192 instead of 2048; the local one is the same 1024.
    static const StructureMode mode
        = builtIn(u"long_session_clean_transcript", &LanguageModelTexts::cleanTranscriptModeName, 0.0, 8192,
            1024, false, false, structure_mode_prompts::kLongSessionCleanPromptLines);
    return mode;
}

const QList<StructureMode>& StructureModeCatalog::all()
{
    static const QList<StructureMode> modes { cleanTranscript(), formal() };
    return modes;
}

QString StructureModeCatalog::defaultModeId()
{
    return cleanTranscript().id;
}

StructureMode StructureModeCatalog::mode(const QString& id)
{
    // Checked before the list because no mode carries this identifier; without it the lookup would
    // end at clean transcript.
    if (id == QLatin1String("one_liner"))
        return formal();
    for (const StructureMode& candidate : all()) {
        if (candidate.id == id)
            return candidate;
    }
    // Unknown and empty identifiers end here, so callers get a usable mode but no sign that the
    // lookup failed.
    return cleanTranscript();
}

QString StructureModeCatalog::promptVersion(const StructureMode& mode)
{
    // The tag follows from the identifier alone and is not computed from the prompt. Whoever edits
    // a built-in prompt must change its tag by hand, or results cached under the old wording keep
    // matching. A mode with altered text but a built-in identifier still gets the built-in tag.
    if (mode.id == QLatin1String("clean_transcript"))
        return QStringLiteral("strict-clean-v8+strict-clean-integrity-v9");
    if (mode.id == QLatin1String("long_session_clean_transcript"))
        return QStringLiteral("long-session-conservative-clean-v2+long-session-clean-guard-v1");
    if (mode.id == QLatin1String("formal"))
        return QStringLiteral("formal-v1");
    return QStringLiteral("custom-v1");
}

} // namespace velmora
