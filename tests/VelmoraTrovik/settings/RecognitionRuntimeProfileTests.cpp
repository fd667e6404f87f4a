/*
 * Pins the raw names of the runtime resource types and the equality of runtime profiles. Equality
 * is tested by copying one base profile and changing a single field, so an ignored field shows up
 * as a failed inequality.
 */
#include "VelmoraTrovik/settings/RecognitionRuntimeProfile.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(RecognitionRuntimeProfile, ResourceTypeDecodesOnlyItsExactRawValues)
{
    using T = RecognitionRuntimeResourceType;
    for (const T type : { T::localHeavyModel, T::systemSpeech, T::unavailable })
        EXPECT_EQ(recognitionRuntimeResourceTypeFromString(toString(type)), type);
    EXPECT_EQ(toString(T::localHeavyModel), "localHeavyModel");
    EXPECT_EQ(toString(T::systemSpeech), "systemSpeech");
    EXPECT_EQ(toString(T::unavailable), "unavailable");
    // Near misses in case, separator and padding are refused, not normalised.
    for (const char* raw : { "LocalHeavyModel", "system_speech", " unavailable", "", "apple" })
        EXPECT_EQ(recognitionRuntimeResourceTypeFromString(QString::fromUtf8(raw)), std::nullopt) << raw;
}

TEST(RecognitionRuntimeProfile, EveryFieldTakesPartInEquality)
{
    const RecognitionRuntimeProfile whisper { "whisper:ggml-large-v3-turbo.bin",
        RecognitionRuntimeResourceType::localHeavyModel, 180.0, std::nullopt, false };
    EXPECT_EQ(whisper, whisper);

    // Assigning the base again before each change keeps the compared profiles one field apart.
    auto other = whisper;
    other.supportsTrueProgress = true;
    EXPECT_NE(other, whisper);

    other = whisper;
    other.runtimeIdentity = "whisper:ggml-base.bin";
    EXPECT_NE(other, whisper);

    other = whisper;
    other.resourceType = RecognitionRuntimeResourceType::systemSpeech;
    EXPECT_NE(other, whisper);

    // A missing limit is no limit, which is not the same as a limit of zero.
    other = whisper;
    // Dropping the 180-second limit must count as a change.
    other.startupTimeoutSeconds = std::nullopt;
    EXPECT_NE(other, whisper);
    auto zero = other;
    zero.startupTimeoutSeconds = 0.0;
    EXPECT_NE(zero, other);
    auto missing = other;
    EXPECT_EQ(missing, other);

    other = whisper;
    // The base has no limit here, so zero must differ from it.
    other.inferenceNoProgressTimeoutSeconds = 0.0;
    EXPECT_NE(other, whisper);
}
