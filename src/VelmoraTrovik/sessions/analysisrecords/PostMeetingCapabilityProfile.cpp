/*
 * Chooses the size budget of an analysis run and stores it as JSON. The choice first tests for a
 * large-context cloud run, which overrides the purpose, and then falls back to four fixed budgets
 * by provider kind and purpose. The JSON pair carries the numbers themselves, so reading a profile
 * back does not go through that choice again and later changes to the table leave a stored budget
 * as it was.
 */
#include "VelmoraTrovik/sessions/analysisrecords/PostMeetingCapabilityProfile.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>

namespace velmora {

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
    // One test covers the nine reads above; the profile is returned once none of them has failed,
    // so a missing key cannot pass as a zero limit.
    if (read.failed())
        return std::unexpected(read.error());
    return profile;
}

namespace {

// The model id's letters and numbers, lower-cased: "Kimi-K2.7" is "kimik27".
QString normalizedModelID(const QString& modelID)
{
    QString normalized;
    // Walks whole code points rather than UTF-16 units, so a letter outside the basic plane is
    // tested and kept as one character. Punctuation, spaces and slashes fall away.
    UnicodeProperties::forEachScalar(modelID.toLower(), [&](char32_t c) {
        if (UnicodeProperties::isLetter(c) || UnicodeProperties::isNumber(c))
            normalized.append(QString::fromUcs4(&c, 1));
        return true;
    });
    return normalized;
}

// Requires three things at once: the cloud kind, one of two model ids and a listed host. An absent
// model or host counts as empty text and so fails its test.
bool isLargeContextRun(StructureProviderKind kind, const std::optional<QString>& meetingModelID,
    const std::optional<QString>& endpointHost, const QStringList& largeContextHosts)
{
    if (kind != StructureProviderKind::cloud)
        return false;
    const QString model = normalizedModelID(meetingModelID.value_or(QString()));
    // The whole normalized id must match. "Kimi-K2.7-Code" becomes "kimik27code" and passes, while
    // an id with a vendor prefix such as "x/kimi-k2.7" becomes "xkimik27" and does not.
    if (model != u"kimik27" && model != u"kimik27code")
        return false;
    const QString host = endpointHost.value_or(QString()).toLower();
    // The empty-host test keeps a blank entry in the list from matching a run without a host. An
    // empty list gives false.
    return std::any_of(largeContextHosts.begin(), largeContextHosts.end(),
        [&](const QString& listed) { return !host.isEmpty() && listed.toLower() == host; });
}

} // namespace

PostMeetingCapabilityProfile PostMeetingCapabilityProfile::resolved(StructureProviderKind kind,
    LongSessionPromptPurpose purpose, const std::optional<QString>& meetingModelID,
    const std::optional<QString>& endpointHost, const QStringList& largeContextHosts)
{
    // Must come before the split by purpose below, or a personal run on such a model would get the
    // small cloud budget. The values fill the fields in declaration order; most are of one integer
    // type, so a swapped pair would still compile.
    if (isLargeContextRun(kind, meetingModelID, endpointHost, largeContextHosts))
        return PostMeetingCapabilityProfile { true, 64000, 32000, 40000, 1000, 64000, 2, 16384, 16384 };

    // Takes one token count and uses it for both extraction and merge, which are equal in the four
    // budgets below.
    const auto profile = [](bool whole, qint64 wholeLimit, qint64 coreTarget, qint64 coreHard, qint64 context,
                             qint64 mergeInput, qint64 mergeRounds, qint64 outputTokens) {
        return PostMeetingCapabilityProfile { whole, wholeLimit, coreTarget, coreHard, context, mergeInput,
            mergeRounds, outputTokens, outputTokens };
    };
    const bool meeting = purpose == LongSessionPromptPurpose::meeting;
    if (kind == StructureProviderKind::cloud) {
        // The whole-transcript limit lies above the core target on purpose-built rows: a personal
        // transcript of 5500 characters is within 6000 and may go as one window, though packing
        // would start a new core past 5000.
        return meeting ? profile(true, 14000, 12000, 14000, 400, 18000, 2, 6144)
                       : profile(true, 6000, 5000, 5600, 180, 5500, 4, 4096);
    }
    // Any kind other than cloud lands here. The whole limit is 0 to go with the missing support,
    // and merging is held to one round.
    return meeting ? profile(false, 0, 4200, 4800, 300, 5400, 1, 2560)
                   : profile(false, 0, 1400, 1800, 200, 2200, 1, 2560);
}

} // namespace velmora
