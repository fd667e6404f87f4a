/*
 * Decides whether a capture holds only silence. The audio is cut into frames of 20 ms, each
 * frame's level is held against a threshold taken from the capture's own quiet, and the verdict
 * comes from the total length of speech-like frames together with the peak and the overall
 * loudness. The asynchronous entry does the same work through runBlocking. A file whose levels
 * cannot be read gives unavailable, not silence.
 */
#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidenceAnalyzer.h"

#include "VelmoraBase/audio/FrameLevels.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double kFrameSeconds = 0.02;
constexpr float kFloorDBFS = FrameLevels::kFloorDbfs;

void logUnavailable(const QString& path)
{
    TROVLOG_ERROR(Trovlog::audio(), "ShortCaptureSpeechEvidence: analysis unavailable for %{private}@",
        QFileInfo(path).fileName());
}

} // namespace

QString toString(ShortCaptureSilenceVerdict verdict)
{
    switch (verdict) {
    case ShortCaptureSilenceVerdict::confirmedSilence:
        return QStringLiteral("confirmedSilence");
    case ShortCaptureSilenceVerdict::notSilent:
        return QStringLiteral("notSilent");
    case ShortCaptureSilenceVerdict::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

std::optional<ShortCaptureSilenceVerdict> shortCaptureSilenceVerdictFromString(const QString& raw)
{
    // Matches against toString, so the two cannot drift apart in spelling; a new verdict must be
    // added to this list too.
    for (auto v : { ShortCaptureSilenceVerdict::confirmedSilence, ShortCaptureSilenceVerdict::notSilent,
             ShortCaptureSilenceVerdict::unavailable }) {
        if (toString(v) == raw)
            return v;
    }
    return std::nullopt;
}

QCoro::Task<ShortCaptureSpeechEvidence> ShortCaptureSpeechEvidenceAnalyzer::analyze(QString audioPath)
{
    auto work = [audioPath] { return analyzeSynchronously(audioPath); };
    co_return co_await runBlocking(std::move(work));
}

ShortCaptureSpeechEvidence ShortCaptureSpeechEvidenceAnalyzer::analyzeSynchronously(const QString& audioPath)
{
    const std::optional<FrameLevels> levels = FrameLevels::read(audioPath, kFrameSeconds);
    if (!levels) {
        logUnavailable(audioPath);
        return ShortCaptureSpeechEvidence::unavailableEvidence();
    }
    // A readable file without frames is silence, unlike the failed read above.
    if (levels->dbfs.empty())
        return { ShortCaptureSilenceVerdict::confirmedSilence, 0, kFloorDBFS, kFloorDBFS, kFloorDBFS, 0 };
    return classify(levels->integratedDbfs, levels->dbfs, kFrameSeconds, levels->seconds);
}

ShortCaptureSpeechEvidence ShortCaptureSpeechEvidenceAnalyzer::classify(float integratedRMSDBFS,
    const std::vector<float>& frameRMSDBFS, double frameDuration, std::optional<double> duration)
{
    if (frameRMSDBFS.empty()) {
        return { ShortCaptureSilenceVerdict::confirmedSilence, 0, integratedRMSDBFS, integratedRMSDBFS,
            integratedRMSDBFS, 0 };
    }
    std::vector<float> levels;
    levels.reserve(frameRMSDBFS.size());
    // NaN and infinities become the floor: a NaN among the values would break the ordering that
    // std::sort relies on.
    for (float level : frameRMSDBFS)
        levels.push_back(std::isfinite(level) ? std::max(level, kFloorDBFS) : kFloorDBFS);
    std::vector<float> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // The cast drops the fraction: 50 frames give 49 * 0.2 = 9.8, so index 9, the tenth quietest.
    // The subtraction relies on the empty case having returned above.
    const float noiseFloor = sorted[static_cast<size_t>(double(sorted.size() - 1) * 0.2)];
    const float maximum = sorted.back();
    // A soft voice far from the microphone is speech too: a frame counts by
    // how far it stands out of the capture's own quiet, down to any level a
    // microphone gives.
    const float threshold = FrameLevels::speechLikeThreshold(noiseFloor);
    const auto speechFrames
        = std::count_if(levels.begin(), levels.end(), [&](float l) { return l >= threshold; });

    const double frame = std::max(frameDuration, 0.0);
    const double seconds = duration ? *duration : frame * double(levels.size());
    const double speechSeconds = frame * double(speechFrames);
    // All three must hold, so a single frame at -30 dBFS rules silence out, however short it is.
    // Five speech-like frames of 20 ms make 0.10 s and may still pass; seven make 0.14 s and do
    // not. A NaN overall level compares false and so gives notSilent.
    const bool silent = speechSeconds < 0.12 && maximum <= -36.0f && integratedRMSDBFS <= -42.0f;
    return { silent ? ShortCaptureSilenceVerdict::confirmedSilence : ShortCaptureSilenceVerdict::notSilent,
        static_cast<int>(std::max(seconds, 0.0) * 1000.0), integratedRMSDBFS, noiseFloor, maximum,
        static_cast<int>(std::max(speechSeconds, 0.0) * 1000.0) };
}

} // namespace velmora
