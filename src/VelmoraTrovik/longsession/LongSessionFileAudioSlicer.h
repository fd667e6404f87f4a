#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraTrovik/longsession/LongSessionFileSlice.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

class GateFileManager;
class MediaReader;

// A failure of the file slicer. The messages are in Simplified Chinese
// whatever the interface language.
struct LongSessionFileSlicerError {
    static inline const QString kDomain = QStringLiteral("Velmora.FileSlicer");

    enum class Code : int {
        durationUnreadable = 1, // the source's duration is not a positive finite number
        noSlices = 2,
        noAudioTrack = 4,
        existingSliceKept = 5, // a slice file was in the way and the deletion gate kept it
        exportRangeTooShort = 7, // a resumed range of 0.05 s or less
        emptyPcm = 9, // the range decoded to no samples
    };

    Code code = Code::durationUnreadable;
    QString fileName; // existingSliceKept only

    bool operator==(const LongSessionFileSlicerError&) const = default;
};

QString errorDomain(const LongSessionFileSlicerError& error);
int errorCode(const LongSessionFileSlicerError& error);
QString errorMessage(const LongSessionFileSlicerError& error, AppLanguage language);

// Cuts an imported audio or video file into slices of about `target`
// seconds, each cut at the quietest probed moment near its ideal place, and
// writes every slice as a 16 kHz mono 16-bit WAVE file. Stateless; every
// operation runs synchronously on the calling thread (the import's
// background task) and stops within one decoded buffer once `cancel` is
// cancelled. Errors are the slicer's own, the media reader's, file errors,
// or the cancellation error.
class LongSessionFileAudioSlicer {
public:
    // The slice length the file import asks for.
    static constexpr double kImportSliceTargetSeconds = 600;
    static constexpr double kSearchHalfWindowSeconds = 30;
    static constexpr double kShortestCutDistanceSeconds = 75;
    static constexpr double kSmallestCutStepSeconds = 1;
    static constexpr double kLatestCutBeforeEndSeconds = 0.05;
    static constexpr int kProbePointsPerWindow = 25;
    // A probed point replaces the quietest so far only when it is at least
    // this much quieter.
    static constexpr float kEnergyTieTolerance = 0.02f;
    static constexpr double kShortestLastSliceSeconds = 60;
    static constexpr double kShortestExportedRangeSeconds = 0.05;
    static constexpr double kLongestUnprobedSeconds = 630;
    static constexpr int kProbeSampleRate = 8000;
    static constexpr int kSliceSampleRate = 16000;

    // Energy of the source at a time in seconds.
    using EnergyFunction = std::function<float(double seconds)>;

    // Slices `source` into `outputDirectory` (made with any missing
    // parents), in time order, numbered from 0, decoding it once: the energy
    // is measured as the samples pass and each slice is written as soon as
    // its cut is placed. Files are named "slice_%03d_%.0f_%.0f.wav" after
    // the cut pair and its start and end seconds. A failed write ends the
    // call; slices written before it stay and belong to the caller, like the
    // returned ones. `faultHook` (tests) is asked at every step of every
    // slice write.
    static Result<QList<LongSessionFileSlice>> slice(const QString& source, const QString& outputDirectory,
        double target, GateFileManager& files, const CancellationToken& cancel,
        const AtomicFaultHook& faultHook = {});

    // Decodes [startSec, endSec] of `asset` (at least 0.05 s of it) and writes
    // it as a slice file at `destination`. A file already there is removed
    // through the deletion gate first; when the gate does not remove it, it
    // stays and the export fails (existingSliceKept).
    static Result<void> exportSlice(MediaReader& asset, double startSec, double endSec,
        const QString& destination, GateFileManager& files, const CancellationToken& cancel,
        const AtomicFaultHook& faultHook = {});

    // The cut times for a source of `duration` seconds, from 0 to the
    // duration: each cut is the quietest of 25 points in its search window
    // (the earliest among those within 2 % of each other; at least 75 s
    // after the previous cut, `searchHalfWindow` around its ideal place
    // `target` seconds after the previous cut); a last slice shorter than
    // 60 s joins the one before it. Pure.
    static std::vector<double> planCutPoints(
        double duration, double target, double searchHalfWindow, const EnergyFunction& energyAt);
    // One step of that plan: the cut after `previous`, before the last
    // slice's joining rule; none once the plan has reached the end. Reads
    // the energy only inside the search window. Pure.
    static std::optional<double> nextCutPoint(double previous, double duration, double target,
        double searchHalfWindow, const EnergyFunction& energyAt);

    // The energy of `asset` over time: sources up to 630 s, or without a
    // readable audio track, get 1.0 everywhere; longer ones are decoded once
    // at 8 kHz into buckets of b = duration / 400 seconds (1 to 5 s). A time
    // t gets the energy of bucket i = round(t / b) (the last for any time
    // past it), measured over all the audio that bucket answers for, from
    // (i - 0.5) b to (i + 0.5) b, as slice() measures it at its own rate. A
    // decode that fails part way keeps what it measured; the buckets it did
    // not reach get 1.0. Fails only when cancelled.
    static Result<EnergyFunction> makeEnergyProbe(
        MediaReader& asset, double duration, const CancellationToken& cancel);

private:
    // Frees `destination` through the deletion gate, or fails with
    // existingSliceKept.
    static Result<void> freeSlicePath(const QString& destination, GateFileManager& files);
};

} // namespace velmora
