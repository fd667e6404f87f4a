// An analysis run's artifact ("artifacts/<name>") as a crash or a synced
// copy left it, read as each kind of artifact a run keeps: what decodes
// writes back and decodes again as the same value. The first input byte
// picks the kind; the rest is the file.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingArtifact.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummaryCache.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisArtifactCodec.h"

#include "VelmoraBase/json/JsonValue.h"

#include <map>

using velmora::fuzz::require;
namespace artifact = velmora::analysis_artifact;

namespace {

template <class T> void roundTrip(const QByteArray& bytes)
{
    using Codec = velmora::LongSessionAnalysisArtifactCodec<T>;
    const std::optional<QJsonValue> json = artifact::parse(bytes);
    if (!json)
        return;
    const auto value = Codec::decode(*json, QString());
    if (!value)
        return;
    const auto written = artifact::write(Codec::encode(*value));
    if (!written)
        return; // a number JSON cannot carry
    const std::optional<QJsonValue> rejson = artifact::parse(*written);
    require(rejson.has_value(), "a written artifact is a JSON object or array");
    const auto reread = Codec::decode(*rejson, QString());
    require(reread.has_value(), "a written artifact decodes");
    require(*reread == *value, "a written artifact decodes as the same value");
}

} // namespace

VELMORA_FUZZ_TARGET(analysis_artifact)
{
    if (input.isEmpty())
        return;
    const QByteArray bytes = input.sliced(1).toByteArray();
    switch (static_cast<unsigned char>(input.front()) % 6) {
    case 0:
        return roundTrip<QList<velmora::LongSessionMeetingCandidate>>(bytes);
    case 1:
        return roundTrip<velmora::LongSessionMeetingArtifact>(bytes);
    case 2:
        return roundTrip<QList<velmora::PostMeetingAnalysis::SynthesizedMeetingTopic>>(bytes);
    case 3:
        return roundTrip<QList<velmora::PostMeetingAnalysis::MeetingWindowTopicSpan>>(bytes);
    case 4:
        return roundTrip<velmora::PersonalSummaryCache>(bytes);
    default:
        return roundTrip<std::map<QString, QString>>(bytes);
    }
}
