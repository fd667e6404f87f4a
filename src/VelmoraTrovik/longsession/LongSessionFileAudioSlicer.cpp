#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraBase/audio/MonoInt16Wav.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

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
    const QString& outputDirectory, double target, GateFileManager& files, const CancellationToken& cancel)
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
    const auto duration = (*asset)->durationSeconds(cancel);
    if (!duration)
        return std::unexpected(duration.error());
    if (!*duration || !isPositiveFinite(**duration))
        return std::unexpected(slicerError(Code::durationUnreadable));
    if (!(*asset)->hasAudioTrack())
        return std::unexpected(slicerError(Code::noAudioTrack));

    const auto energy = makeEnergyProbe(**asset, **duration, cancel);
    if (!energy)
        return std::unexpected(energy.error());
    const std::vector<double> cuts = planCutPoints(**duration, target, kSearchHalfWindowSeconds, *energy);

    const QDir folder(outputDirectory);
    QList<LongSessionFileSlice> slices;
    for (size_t pair = 0; pair + 1 < cuts.size(); ++pair) {
        if (cancel.isCancelled())
            return std::unexpected(Error::cancelled());
        const double start = cuts[pair];
        const double end = cuts[pair + 1];
        if (!(start + kShortestExportedRangeSeconds < end))
            continue;
        const QString path = folder.filePath(cformat("slice_%03d_%.0f_%.0f.wav", int(pair), start, end));
        if (auto exported = exportSlice(**asset, start, end, path, files, cancel); !exported)
            return std::unexpected(exported.error());
        slices.append(LongSessionFileSlice { int(slices.size()), start, end, path });
    }
    if (slices.isEmpty())
        return std::unexpected(slicerError(Code::noSlices));
    return slices;
}

Result<void> LongSessionFileAudioSlicer::exportSlice(MediaReader& asset, double startSec, double endSec,
    const QString& destination, GateFileManager& files, const CancellationToken& cancel)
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
    return writeMonoInt16Wav(pcm, kSliceSampleRate, destination);
}

std::vector<double> LongSessionFileAudioSlicer::planCutPoints(
    double duration, double target, double searchHalfWindow, const EnergyFunction& energyAt)
{
    if (!isPositiveFinite(duration))
        return { 0, 0 };
    if (duration <= target + searchHalfWindow)
        return { 0, duration };

    std::vector<double> cuts { 0 };
    double previous = 0;
    double ideal = target;
    while (ideal < duration - kSmallestCutStepSeconds) {
        const double lo = std::max(previous + kShortestCutDistanceSeconds, ideal - searchHalfWindow);
        const double hi = std::min(ideal + searchHalfWindow, duration - kLatestCutBeforeEndSeconds);
        double cut = ideal;
        if (lo < hi) {
            std::optional<double> quietest;
            float lowest = std::numeric_limits<float>::max();
            for (int j = 0; j < kProbePointsPerWindow; ++j) {
                const double t = lo + (hi - lo) * double(j) / double(kProbePointsPerWindow - 1);
                const float e = energyAt(t);
                // Strictly lower: among equal energies the earliest point wins,
                // and a non-finite energy never does.
                if (e < lowest) {
                    lowest = e;
                    quietest = t;
                }
            }
            cut = quietest.value_or((lo + hi) / 2);
        }
        cut = std::min(std::max(cut, previous + kSmallestCutStepSeconds), duration);
        if (cut - previous < kSmallestCutStepSeconds)
            break;
        cuts.push_back(cut);
        previous = cut;
        ideal = cut + target;
    }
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
    if (duration <= kLongestUnprobedSeconds)
        return flat;

    const double bucketSeconds = std::min(std::max(duration / 400, 1.0), 5.0);
    const qint64 buckets = std::max<qint64>(1, qint64(std::ceil(duration / bucketSeconds)));
    if (!asset.hasAudioTrack())
        return flat;

    const qint64 perBucket = std::max<qint64>(1, std::llround(bucketSeconds * kProbeSampleRate));
    std::vector<double> sums(static_cast<size_t>(buckets), 0.0);
    std::vector<qint64> counts(static_cast<size_t>(buckets), 0);
    qint64 k = 0; // running sample number
    const auto decoded = asset.decodeMonoInt16(
        kProbeSampleRate, MediaReader::Range {}, cancel, [&](std::span<const qint16> samples) {
            for (const qint16 sample : samples) {
                const qint64 bucket = k / perBucket;
                const qint64 offset = k % perBucket;
                ++k;
                if (bucket >= buckets)
                    return;
                if (offset < kMeasuredSamplesPerBucket) {
                    sums[size_t(bucket)] += std::abs(int(sample)) / 32768.0;
                    ++counts[size_t(bucket)];
                }
            }
        });
    // A decoder that does not start leaves every bucket unmeasured (a flat
    // curve); one that stops part way leaves the rest unmeasured.
    if (!decoded && decoded.error().isCancelled())
        return std::unexpected(decoded.error());
    if (cancel.isCancelled())
        return std::unexpected(Error::cancelled());

    std::vector<float> energies(static_cast<size_t>(buckets));
    for (size_t i = 0; i < energies.size(); ++i)
        energies[i] = counts[i] > 0 ? float(sums[i] / double(counts[i])) : 1.0f;
    return EnergyFunction([energies = std::move(energies), bucketSeconds](double t) {
        const double last = double(energies.size() - 1);
        const double position = std::round(std::max(t, 0.0) / bucketSeconds);
        return energies[size_t(position >= 0 ? std::min(position, last) : 0.0)];
    });
}

Result<void> LongSessionFileAudioSlicer::writeMonoInt16Wav(
    std::span<const qint16> pcm, int sampleRate, const QString& path)
{
    return MonoInt16Wav::write(path, pcm, sampleRate);
}

} // namespace velmora
