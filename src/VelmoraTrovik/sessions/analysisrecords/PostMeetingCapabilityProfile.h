#pragma once

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <QString>
#include <QStringList>

#include <QtGlobal>

#include <optional>

namespace velmora {

class JsonValue;

// The size budget one analysis run is planned with: how much text a window
// core holds, how much read-only context surrounds it, how large merges grow
// and how many output tokens each kind of call asks for. A run keeps the
// budget it started with. Sizes count user-perceived characters. A plain
// value; any thread.
struct PostMeetingCapabilityProfile {
    // The provider can take the whole transcript in one window.
    bool supportsWholeTranscript = false;
    // The longest raw text that single window may hold; 0 without that support.
    qint64 wholeTranscriptCharacterLimit = 0;
    // A unit that would take a non-empty core past this starts the next window.
    qint64 extractionCoreTargetCharacters = 0;
    // A core is closed as soon as its total reaches this.
    qint64 extractionCoreHardLimitCharacters = 0;
    qint64 contextCharactersPerSide = 0;
    // The largest input of one merge call; a personal run budgets its title
    // input with it.
    qint64 mergeInputCharacterLimit = 0;
    qint64 maxMergeRounds = 0;
    qint64 extractionOutputTokens = 0;
    qint64 mergeOutputTokens = 0;

    bool operator==(const PostMeetingCapabilityProfile&) const = default;

    // The budget for a provider kind and purpose. Only the cloud takes the
    // whole transcript in one window. A cloud run of one of the two
    // large-context models ("kimi-k2.7", "kimi-k2.7-code", compared by their
    // letters and digits in any case) on one of `largeContextHosts` (whole,
    // case-insensitive host names; the setting's list) gets the large budget
    // whatever its purpose.
    static PostMeetingCapabilityProfile resolved(StructureProviderKind kind, LongSessionPromptPurpose purpose,
        const std::optional<QString>& meetingModelID, const std::optional<QString>& endpointHost,
        const QStringList& largeContextHosts = {});

    // All nine keys, in declaration order; reading requires every one.
    JsonValue toJson() const;
    static JsonReadResult<PostMeetingCapabilityProfile> fromJson(const JsonReader& reader);
};

} // namespace velmora
