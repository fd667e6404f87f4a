/*
 * Measures an audio file's loudness block by block through libsndfile and answers questions about
 * how those levels are spread. read() stores one level per block and keeps running sums for the
 * overall level and the length. The other members work only from the stored levels and the block
 * length, so they can be called in any order.
 */
#include "VelmoraBase/audio/FrameLevels.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora {

namespace {

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

} // namespace

float FrameLevels::levelOf(double sumOfSquares, double count)
{
    const double rms = std::sqrt(sumOfSquares / std::max(count, 1.0));
    // An RMS of 1e-8 is exactly -160 dB, so the inner floor keeps log10 away from zero and agrees
    // with kFloorDbfs. An RMS of 0.1 gives -20 dBFS.
    return std::max(kFloorDbfs, static_cast<float>(20.0 * std::log10(std::max(rms, 1e-8))));
}

std::optional<FrameLevels> FrameLevels::read(const QString& path, double frameSeconds)
{
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file || info.samplerate <= 0 || info.channels <= 0)
        return std::nullopt;
    // Samples come as floats in -1 … 1 whatever the stored format.
    sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

    const sf_count_t frameSize = std::max<sf_count_t>(1, static_cast<sf_count_t>(info.samplerate * frameSeconds));
    std::vector<float> buffer;
    try {
        buffer.resize(static_cast<size_t>(frameSize * info.channels));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    FrameLevels levels;
    // The real block length, not the one asked for: 0.025 s at 44100 Hz is 1102.5, cut to 1102
    // frames, or about 0.02499 s.
    levels.frameSeconds = double(frameSize) / double(info.samplerate);
    levels.dbfs.reserve(static_cast<size_t>(std::max<sf_count_t>(1, info.frames / frameSize + 1)));
    double totalSum = 0;
    double totalCount = 0;
    for (;;) {
        const sf_count_t read = sf_readf_float(file.get(), buffer.data(), frameSize);
        // Tested before the end check, since a failed read can also return nothing and would pass
        // for the end of the file.
        if (sf_error(file.get()) != SF_ERR_NO_ERROR)
            return std::nullopt;
        if (read <= 0)
            break;
        const size_t n = static_cast<size_t>(read * info.channels);
        double sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += double(buffer[i]) * double(buffer[i]);
        levels.dbfs.push_back(levelOf(sum, double(n)));
        totalSum += sum;
        totalCount += double(n);
    }
    // Taken from the sum over all samples, so a short last block weighs no more than its length.
    if (totalCount > 0)
        levels.integratedDbfs = levelOf(totalSum, totalCount);
    levels.seconds = totalCount / (double(info.samplerate) * info.channels);
    return levels;
}

float FrameLevels::rank(double share) const
{
    if (dbfs.empty())
        return kFloorDbfs;
    std::vector<float> sorted = dbfs;
    // The rank is rounded down: with 11 levels and a share of 0.2, 10 × 0.2 = 2 picks the third
    // lowest.
    const auto at = sorted.begin()
        + static_cast<std::ptrdiff_t>(double(sorted.size() - 1) * std::clamp(share, 0.0, 1.0));
    // Only the element at that rank has to be in place, so a full sort is not needed. It works on
    // a copy because dbfs is in time order.
    std::nth_element(sorted.begin(), at, sorted.end());
    return *at;
}

float FrameLevels::speechLikeThreshold(float quiet)
{
    // A quiet of -50 gives -41; a quiet of -90 would give -81 and is raised to -70.
    return std::max(quiet + kSpeechAboveQuietDb, kQuietestSpeechDbfs);
}

float FrameLevels::loudest() const
{
    return dbfs.empty() ? kFloorDbfs : *std::max_element(dbfs.begin(), dbfs.end());
}

double FrameLevels::secondsAtOrAbove(float threshold) const
{
    // A shorter last block counts at full length, so the result can slightly exceed `seconds`.
    return frameSeconds * double(std::count_if(dbfs.begin(), dbfs.end(), [&](float l) { return l >= threshold; }));
}

} // namespace velmora
