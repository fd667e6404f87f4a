#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraBase/audio/MonoInt16Wav.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>

namespace velmora {

namespace {

using Code = LongSessionFileSlicerError::Code;

Error slicerError(Code code, QString fileName = {})
{
    return LongSessionFileSlicerError { code, std::move(fileName) };
}

bool isPositiveFinite(double value)
{
    return std::isfinite(value) && value > 0;
}

// The energy of a source over time, measured as its samples pass. The time
// is cut into buckets of b = duration / 400 seconds (1 to 5 s), and a time t
// is answered by bucket i = round(t / b), the last one for any time past it.
// Each bucket is measured over exactly the moments it answers for,
// [(i - 0.5) b, (i + 0.5) b) (the first from 0, the last to the end), so a
// time's energy is that of the audio around it: a point in silence never
// stands for speech that starts or ends a moment away. The energy is the
// mean |sample| / 32768; a bucket no sample reached counts as loud.
class BucketEnergy {
public:
    BucketEnergy(double duration, int sampleRate)
        : m_bucketSeconds(std::min(std::max(duration / 400, 1.0), 5.0))
        , m_buckets(std::max<qint64>(1, qint64(std::ceil(duration / m_bucketSeconds))))
        , m_sampleRate(sampleRate)
        , m_sums(size_t(m_buckets), 0)
        , m_counts(size_t(m_buckets), 0)
        , m_nextBucketFrame(endFrameOf(0))
    {
    }

    qint64 bucketOf(double seconds) const
    {
        const double position = std::round(std::max(seconds, 0.0) / m_bucketSeconds);
        // Also a time that is not a number, which the first bucket answers.
        if (!(position >= 0))
            return 0;
        return qint64(std::min(position, double(m_buckets - 1)));
    }

    // The frame after the last one `bucket` is measured over; for the last
    // bucket, which runs to the end of the source, none.
    qint64 endFrameOf(qint64 bucket) const
    {
        if (bucket + 1 >= m_buckets)
            return std::numeric_limits<qint64>::max();
        // The first frame whose time rounds to the next bucket, found by the
        // same rounding as the lookup so that no frame is measured in a
        // bucket other than the one its time is answered by.
        const qint64 next = bucket + 1;
        qint64 frame
            = std::max<qint64>(0, qint64(std::ceil((double(next) - 0.5) * m_bucketSeconds * m_sampleRate)));
        while (frame > 0 && bucketOf(double(frame - 1) / m_sampleRate) >= next)
            --frame;
        while (bucketOf(double(frame) / m_sampleRate) < next)
            ++frame;
        return frame;
    }

    void add(std::span<const qint16> samples)
    {
        size_t i = 0;
        while (i < samples.size()) {
            const qint64 count = std::min<qint64>(m_nextBucketFrame - m_frame, qint64(samples.size() - i));
            qint64 sum = 0;
            for (const qint16 sample : samples.subspan(i, size_t(count)))
                sum += std::abs(int(sample));
            m_sums[size_t(m_bucket)] += sum;
            m_counts[size_t(m_bucket)] += count;
            i += size_t(count);
            m_frame += count;
            if (m_frame == m_nextBucketFrame) {
                ++m_bucket;
                m_nextBucketFrame = endFrameOf(m_bucket);
            }
        }
    }

    float at(double seconds) const
    {
        const size_t bucket = size_t(bucketOf(seconds));
        if (m_counts[bucket] == 0)
            return 1.0f;
        return float(double(m_sums[bucket]) / 32768.0 / double(m_counts[bucket]));
    }

private:
    double m_bucketSeconds;
    qint64 m_buckets;
    int m_sampleRate;
    std::vector<qint64> m_sums; // of |sample|
    std::vector<qint64> m_counts;
    qint64 m_frame = 0; // frames measured so far
    qint64 m_bucket = 0; // the bucket of the next frame
    qint64 m_nextBucketFrame; // the first frame of the bucket after it
};

} // namespace

QString errorDomain(const LongSessionFileSlicerError&)
{
    return LongSessionFileSlicerError::kDomain;
}

int errorCode(const LongSessionFileSlicerError& error)
{
    return int(error.code);
}

QString errorMessage(const LongSessionFileSlicerError& error, AppLanguage)
{
    switch (error.code) {
    case Code::durationUnreadable:
        return LongSessionL10n::fileSlicerDurationUnreadable();
    case Code::noSlices:
        return LongSessionL10n::fileSlicerNoSlices();
    case Code::noAudioTrack:
        return LongSessionL10n::fileSlicerNoAudioTrack();
    case Code::existingSliceKept:
        return LongSessionL10n::fileSlicerExistingSliceKept(error.fileName);
    case Code::exportRangeTooShort:
        return LongSessionL10n::fileSlicerExportRangeTooShort();
    case Code::emptyPcm:
        return LongSessionL10n::fileSlicerEmptyPcm();
    }
    return {};
}

Result<QList<LongSessionFileSlice>> LongSessionFileAudioSlicer::slice(const QString& source,
    const QString& outputDirectory, double target, GateFileManager& files, const CancellationToken& cancel,
    const AtomicFaultHook& faultHook)
{
    if (cancel.isCancelled())
        return std::unexpected(Error::cancelled());
    errno = 0;
    if (!QDir().mkpath(outputDirectory))
        return std::unexpected(
            FileError::fromErrno(errno ? errno : EACCES, FileAccess::write, outputDirectory));

    auto asset = MediaReader::open(source);
    if (!asset)
        return std::unexpected(asset.error());
    const auto reported = (*asset)->durationSeconds(cancel);
    if (!reported)
        return std::unexpected(reported.error());
    if (!*reported || !isPositiveFinite(**reported))
        return std::unexpected(slicerError(Code::durationUnreadable));
    if (!(*asset)->hasAudioTrack())
        return std::unexpected(slicerError(Code::noAudioTrack));
    const double duration = **reported;

    // One decoding pass at the slice rate: the energy of each bucket is
    // measured as the samples pass, a cut is placed as soon as its search
    // window has been decoded, and each slice is written from the samples
    // kept since the cut before it. Only the audio from the last cut on is
    // held, about one slice and half a window.
    const bool probed = duration > kLongestUnprobedSeconds;
    // The energy, measured as makeEnergyProbe() measures it at its own rate;
    // buckets not yet (or never) measured count as loud.
    BucketEnergy meter(probed ? duration : 1, kSliceSampleRate);
    const EnergyFunction energy = [&](double t) { return probed ? meter.at(t) : 1.0f; };

    const QDir folder(outputDirectory);
    QList<LongSessionFileSlice> slices;
    std::optional<Error> failure;
    // A slice's file is written on a thread of its own while the decoding
    // goes on; each write waits for the one before, so at most two slices
    // are held, and the last ends (at the latest as the writer goes) before
    // this function returns.
    std::optional<Error> writeFailure; // the writer's, read after a drain
    SerialExecutor writer(QStringLiteral("Velmora.SliceWriter"));
    const auto settleWrites = [&]() -> bool {
        writer.drain();
        if (writeFailure && !failure)
            failure = writeFailure;
        return !failure;
    };
    std::vector<qint16> kept; // samples from `keptFrom` on
    qint64 keptFrom = 0;
    qint64 decoded = 0;
    double previous = 0;
    int pair = 0;
    bool planEnded = duration <= target + kSearchHalfWindowSeconds;

    const auto frameAt
        = [](double seconds) { return std::llround(std::max(seconds, 0.0) * kSliceSampleRate); };
    // Writes [start, end) from the kept samples (to the end of what was
    // decoded when `toEnd`), then lets go of them.
    const auto writeSlice = [&](double start, double end, bool toEnd) -> bool {
        const int number = pair++;
        if (!(start + kShortestExportedRangeSeconds < end))
            return true;
        const qint64 first = std::clamp<qint64>(frameAt(start) - keptFrom, 0, qint64(kept.size()));
        const qint64 last = toEnd ? qint64(kept.size())
                                  : std::clamp<qint64>(frameAt(end) - keptFrom, first, qint64(kept.size()));
        if (last <= first) {
            failure = slicerError(Code::emptyPcm);
            return false;
        }
        const QString path = folder.filePath(cformat("slice_%03d_%.0f_%.0f.wav", number, start, end));
        if (!settleWrites())
            return false;
        if (auto free = freeSlicePath(path, files); !free) {
            failure = free.error();
            return false;
        }
        // The kept buffer itself goes to the writer; only what follows the
        // cut is copied into a new one, made large enough for the next slice.
        std::vector<qint16> pcm = std::move(kept);
        kept = {};
        if (!toEnd) {
            kept.reserve(size_t(std::clamp<qint64>(
                frameAt(duration) - keptFrom - last, 0, frameAt(target + 2 * kSearchHalfWindowSeconds))));
            kept.assign(pcm.begin() + last, pcm.end());
        }
        pcm.resize(size_t(last));
        writer.post([&writeFailure, &faultHook, pcm = std::move(pcm), first, path] {
            const std::span<const qint16> samples = std::span<const qint16>(pcm).subspan(size_t(first));
            if (auto written = MonoInt16Wav::write(path, samples, kSliceSampleRate, faultHook); !written)
                writeFailure = written.error();
        });
        slices.append(LongSessionFileSlice { int(slices.size()), start, end, path });
        keptFrom += last;
        return true;
    };
    // Places every cut whose search window is decoded, with all the audio
    // its last bucket is measured over (all of them at the end of the
    // track), and writes the slices before them.
    const auto placeCuts = [&](bool atEnd) -> bool {
        while (!planEnded) {
            const double hi = std::min(
                previous + target + kSearchHalfWindowSeconds, duration - kLatestCutBeforeEndSeconds);
            const qint64 needed
                = std::max(frameAt(hi), probed ? meter.endFrameOf(meter.bucketOf(hi)) : qint64(0));
            if (!atEnd && decoded < needed)
                return true;
            const std::optional<double> cut
                = nextCutPoint(previous, duration, target, kSearchHalfWindowSeconds, energy);
            // A last slice shorter than a minute joins the one before it.
            if (!cut
                || (*cut + target >= duration - kSmallestCutStepSeconds
                    && duration - *cut < kShortestLastSliceSeconds)) {
                planEnded = true;
                break;
            }
            if (!writeSlice(previous, *cut, false))
                return false;
            previous = *cut;
        }
        return true;
    };

    // A write that fails stops the decoding through a token of its own.
    CancellationToken stop;
    const CancellationRegistration forward = cancel.onCancel([stop] { stop.cancel(); });
    const auto pass = (*asset)->decodeMonoInt16(
        kSliceSampleRate, MediaReader::Range {}, stop, [&](std::span<const qint16> samples) {
            if (failure)
                return;
            if (probed)
                meter.add(samples);
            kept.insert(kept.end(), samples.begin(), samples.end());
            decoded += qint64(samples.size());
            if (!placeCuts(false))
                stop.cancel();
        });
    if (failure)
        return std::unexpected(*failure);
    if (cancel.isCancelled())
        return std::unexpected(Error::cancelled());
    if (!pass)
        return std::unexpected(pass.error());
    if (!placeCuts(true) || !writeSlice(previous, duration, true) || !settleWrites())
        return std::unexpected(*failure);
    if (slices.isEmpty())
        return std::unexpected(slicerError(Code::noSlices));
    return slices;
}

Result<void> LongSessionFileAudioSlicer::freeSlicePath(const QString& destination, GateFileManager& files)
{
    if (files.fileExists(destination)) {
        // Inside the application's data folder the gate admits slice files by
        // their names; anything it keeps is never written over.
        const ExecuteSafetyGate::Receipt receipt = ExecuteSafetyGate::removePermanently(destination, files);
        using Kind = ExecuteSafetyGate::Outcome::Kind;
        const Kind kind = receipt.outcome.kind;
        if (kind != Kind::removed && kind != Kind::missing && kind != Kind::trashed)
            return std::unexpected(slicerError(Code::existingSliceKept, QFileInfo(destination).fileName()));
    }
    return {};
}

Result<void> LongSessionFileAudioSlicer::exportSlice(MediaReader& asset, double startSec, double endSec,
    const QString& destination, GateFileManager& files, const CancellationToken& cancel,
    const AtomicFaultHook& faultHook)
{
    if (auto free = freeSlicePath(destination, files); !free)
        return free;
    if (!asset.hasAudioTrack())
        return std::unexpected(slicerError(Code::noAudioTrack));

    const double start = std::max(startSec, 0.0);
    const double length = std::max(endSec - startSec, kShortestExportedRangeSeconds);
    std::vector<qint16> pcm;
    pcm.reserve(size_t(std::ceil(length * kSliceSampleRate)) + 1);
    const auto decoded
        = asset.decodeMonoInt16(kSliceSampleRate, MediaReader::Range { start, start + length }, cancel,
            [&](std::span<const qint16> samples) { pcm.insert(pcm.end(), samples.begin(), samples.end()); });
    if (!decoded)
        return std::unexpected(decoded.error());
    if (pcm.empty())
        return std::unexpected(slicerError(Code::emptyPcm));
    return MonoInt16Wav::write(destination, pcm, kSliceSampleRate, faultHook);
}

std::optional<double> LongSessionFileAudioSlicer::nextCutPoint(
    double previous, double duration, double target, double searchHalfWindow, const EnergyFunction& energyAt)
{
    const double ideal = previous + target;
    if (!(ideal < duration - kSmallestCutStepSeconds))
        return std::nullopt;
    const double lo = std::max(previous + kShortestCutDistanceSeconds, ideal - searchHalfWindow);
    const double hi = std::min(ideal + searchHalfWindow, duration - kLatestCutBeforeEndSeconds);
    double cut = ideal;
    if (lo < hi) {
        std::optional<double> quietest;
        float lowest = std::numeric_limits<float>::max();
        for (int j = 0; j < kProbePointsPerWindow; ++j) {
            const double t = lo + (hi - lo) * double(j) / double(kProbePointsPerWindow - 1);
            const float e = energyAt(t);
            // Clearly lower: among energies within a few percent of each
            // other the earliest point wins, so that measurements of one
            // source at another rate (the import's pass, a resume's probe)
            // cut it alike; a non-finite energy never wins.
            if (quietest ? e < lowest * (1 - kEnergyTieTolerance) : e < lowest) {
                lowest = e;
                quietest = t;
            }
        }
        cut = quietest.value_or((lo + hi) / 2);
    }
    cut = std::min(std::max(cut, previous + kSmallestCutStepSeconds), duration);
    if (cut - previous < kSmallestCutStepSeconds)
        return std::nullopt;
    return cut;
}

std::vector<double> LongSessionFileAudioSlicer::planCutPoints(
    double duration, double target, double searchHalfWindow, const EnergyFunction& energyAt)
{
    if (!isPositiveFinite(duration))
        return { 0, 0 };
    if (duration <= target + searchHalfWindow)
        return { 0, duration };

    std::vector<double> cuts { 0 };
    while (const std::optional<double> cut
        = nextCutPoint(cuts.back(), duration, target, searchHalfWindow, energyAt))
        cuts.push_back(*cut);
    if (cuts.back() != duration)
        cuts.push_back(duration);
    if (cuts.size() >= 3 && cuts[cuts.size() - 1] - cuts[cuts.size() - 2] < kShortestLastSliceSeconds)
        cuts.erase(cuts.end() - 2);
    return cuts;
}

Result<LongSessionFileAudioSlicer::EnergyFunction> LongSessionFileAudioSlicer::makeEnergyProbe(
    MediaReader& asset, double duration, const CancellationToken& cancel)
{
    if (cancel.isCancelled())
        return std::unexpected(Error::cancelled());
    const EnergyFunction flat = [](double) { return 1.0f; };
    if (duration <= kLongestUnprobedSeconds || !asset.hasAudioTrack())
        return flat;

    BucketEnergy meter(duration, kProbeSampleRate);
    const auto decoded = asset.decodeMonoInt16(kProbeSampleRate, MediaReader::Range {}, cancel,
        [&](std::span<const qint16> samples) { meter.add(samples); });
    // A decoder that does not start leaves every bucket unmeasured (a flat
    // curve); one that stops part way leaves the rest unmeasured.
    if (!decoded && decoded.error().isCancelled())
        return std::unexpected(decoded.error());
    if (cancel.isCancelled())
        return std::unexpected(Error::cancelled());
    return EnergyFunction([meter = std::move(meter)](double t) { return meter.at(t); });
}

} // namespace velmora
