#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidenceAnalyzer.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QFile>
#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double kFrameSeconds = 0.02;
constexpr float kFloorDBFS = -160.0f;

float levelDBFS(double sumOfSquares, double count)
{
    const double rms = std::sqrt(sumOfSquares / std::max(count, 1.0));
    return static_cast<float>(20.0 * std::log10(std::max(rms, 1e-8)));
}

void logUnavailable(const QString& path)
{
    TROVLOG_ERROR(Trovlog::audio(), "ShortCaptureSpeechEvidence: analysis unavailable for %{private}@",
        QFileInfo(path).fileName());
}

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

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
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndFileCloser> file(
        sf_open(QFile::encodeName(audioPath).constData(), SFM_READ, &info));
    if (!file) {
        logUnavailable(audioPath);
        return ShortCaptureSpeechEvidence::unavailableEvidence();
    }
    if (info.samplerate <= 0 || info.channels <= 0)
        return ShortCaptureSpeechEvidence::unavailableEvidence();
    // Samples come as floats in -1...1 whatever the stored format.
    sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

    const sf_count_t frameSize
        = std::max<sf_count_t>(1, static_cast<sf_count_t>(info.samplerate * kFrameSeconds));
    std::vector<float> buffer;
    try {
        buffer.resize(static_cast<size_t>(frameSize * info.channels));
    } catch (const std::bad_alloc&) {
        return ShortCaptureSpeechEvidence::unavailableEvidence();
    }
    std::vector<float> levels;
    levels.reserve(static_cast<size_t>(std::max<sf_count_t>(1, info.frames / frameSize)));

    double totalSum = 0;
    double totalCount = 0;
    for (;;) {
        const sf_count_t read = sf_readf_float(file.get(), buffer.data(), frameSize);
        if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
            logUnavailable(audioPath);
            return ShortCaptureSpeechEvidence::unavailableEvidence();
        }
        if (read <= 0)
            break;
        const size_t n = static_cast<size_t>(read * info.channels);
        double sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += double(buffer[i]) * double(buffer[i]);
        levels.push_back(levelDBFS(sum, double(n)));
        totalSum += sum;
        totalCount += double(n);
    }
    if (totalCount == 0) {
        return { ShortCaptureSilenceVerdict::confirmedSilence, 0, kFloorDBFS, kFloorDBFS, kFloorDBFS, 0 };
    }
    const float integrated = levelDBFS(totalSum, totalCount);
    const double duration = totalCount / (double(info.samplerate) * info.channels);
    return classify(integrated, levels, kFrameSeconds, duration);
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
    for (float level : frameRMSDBFS)
        levels.push_back(std::isfinite(level) ? std::max(level, kFloorDBFS) : kFloorDBFS);
    std::vector<float> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const float noiseFloor = sorted[static_cast<size_t>(double(sorted.size() - 1) * 0.2)];
    const float maximum = sorted.back();
    const float threshold = std::max(noiseFloor + 9.0f, -42.0f);
    const auto speechFrames
        = std::count_if(levels.begin(), levels.end(), [&](float l) { return l >= threshold; });

    const double frame = std::max(frameDuration, 0.0);
    const double seconds = duration ? *duration : frame * double(levels.size());
    const double speechSeconds = frame * double(speechFrames);
    const bool silent = speechSeconds < 0.12 && maximum <= -36.0f && integratedRMSDBFS <= -42.0f;
    return { silent ? ShortCaptureSilenceVerdict::confirmedSilence : ShortCaptureSilenceVerdict::notSilent,
        static_cast<int>(std::max(seconds, 0.0) * 1000.0), integratedRMSDBFS, noiseFloor, maximum,
        static_cast<int>(std::max(speechSeconds, 0.0) * 1000.0) };
}

} // namespace velmora
