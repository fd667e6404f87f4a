/*
 * Writes a capability profile to JSON and reads it back. Both directions name the same nine keys,
 * so a field that is added or renamed has to change in both, or a written profile no longer reads
 * back.
 */
#include "VelmoraTrovik/longsession/analysis/PostMeetingCapabilityProfile.h"

#include "VelmoraTrovik/longsession/analysis/AnalysisJson.h"

namespace velmora {

// Every field is written under its own member name, including those with default values, because
// fromJson asks for each of them as required.
JsonValue PostMeetingCapabilityProfile::toJson() const
{
    return JsonObject {
        { QStringLiteral("supportsWholeTranscript"), supportsWholeTranscript },
        { QStringLiteral("wholeTranscriptCharacterLimit"), wholeTranscriptCharacterLimit },
        { QStringLiteral("extractionCoreTargetCharacters"), extractionCoreTargetCharacters },
        { QStringLiteral("extractionCoreHardLimitCharacters"), extractionCoreHardLimitCharacters },
        { QStringLiteral("contextCharactersPerSide"), contextCharactersPerSide },
        { QStringLiteral("mergeInputCharacterLimit"), mergeInputCharacterLimit },
        { QStringLiteral("maxMergeRounds"), maxMergeRounds },
        { QStringLiteral("extractionOutputTokens"), extractionOutputTokens },
        { QStringLiteral("mergeOutputTokens"), mergeOutputTokens },
    };
}

// Reads all fields first and asks for a failure once at the end, so a partly filled profile is
// never returned: the caller gets either all nine values or the reader's error. The values are not
// compared with one another here, so a caller that relies on the target staying below the hard
// limit has to check that itself.
JsonReadResult<PostMeetingCapabilityProfile> PostMeetingCapabilityProfile::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    PostMeetingCapabilityProfile profile;
    profile.supportsWholeTranscript = read.required<bool>(u"supportsWholeTranscript");
    profile.wholeTranscriptCharacterLimit = read.required<qint64>(u"wholeTranscriptCharacterLimit");
    profile.extractionCoreTargetCharacters = read.required<qint64>(u"extractionCoreTargetCharacters");
    profile.extractionCoreHardLimitCharacters = read.required<qint64>(u"extractionCoreHardLimitCharacters");
    profile.contextCharactersPerSide = read.required<qint64>(u"contextCharactersPerSide");
    profile.mergeInputCharacterLimit = read.required<qint64>(u"mergeInputCharacterLimit");
    profile.maxMergeRounds = read.required<qint64>(u"maxMergeRounds");
    profile.extractionOutputTokens = read.required<qint64>(u"extractionOutputTokens");
    profile.mergeOutputTokens = read.required<qint64>(u"mergeOutputTokens");
    if (read.failed())
        return std::unexpected(read.error());
    return profile;
}

} // namespace velmora
