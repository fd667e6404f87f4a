// Times a file import's own road over one audio file with the real
// whisper.cpp programs: the session's copy of the file, then its 16 kHz WAV
// slices cut by LongSessionFileAudioSlicer in one decoding pass, then each slice
// recognised in order through WhisperService over the persistent
// whisper-server session, each slice file removed once it is answered (as
// the import does). Prints one line of figures; bench/file-import-vs-cli.sh
// runs it beside bare whisper-cli on the same cores.
//
// Usage: velmora_file_import_bench <audio file> <ggml model> [language [transcript file]]
//   language: a whisper code or "auto" (the default); the recognised text of
//   the slices, one after the other, goes to the transcript file when named.
// Build in Release.

#include "PeakMemory.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"
#include "VelmoraTrovik/longsession/LongSessionFileSliceEngineRecognition.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

double secondsSince(Steady::time_point start)
{
    return std::chrono::duration<double>(Steady::now() - start).count();
}

using bench::peakMemoryMiB;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
            "usage: velmora_file_import_bench <audio file> <ggml model> [language [transcript file]]\n");
        return 2;
    }
    const QString source = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString model = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString language = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("auto");
    const QString transcript = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    QTemporaryDir work;
    GateFileManager files([] { return AppLanguage::en; });
    const CancellationToken cancel;

    const auto start = Steady::now();
    const QString copy = work.filePath(QStringLiteral("source_audio.") + QFileInfo(source).suffix());
    if (!QFile::copy(source, copy)) {
        std::fprintf(stderr, "could not copy %s\n", argv[1]);
        return 1;
    }
    const QString segments = work.filePath(QStringLiteral("segments"));
    const auto slices = LongSessionFileAudioSlicer::slice(
        copy, segments, LongSessionFileAudioSlicer::kImportSliceTargetSeconds, files, cancel);
    if (!slices) {
        std::fprintf(stderr, "slicing failed: %s\n", qPrintable(slices.error().message(AppLanguage::en)));
        return 1;
    }
    const double prepared = secondsSince(start);

    WhisperBackendPolicy::Options options;
    options.profiles = QList<WhisperBackendPolicy::Profile> {};
    WhisperBackendPolicy policy(options);
    HttpClient http { Clock::system() };
    WhisperPersistentSession session(Clock::system(), http);
    WhisperService service(policy, Clock::system(), files);
    int recognised = 0;
    double audioSeconds = 0;
    QString text;
    for (const LongSessionFileSlice& slice : *slices) {
        // The request the import's own recognition makes of a slice.
        const WhisperService::Request request = LongSessionFileSliceEngineRecognition::whisperRequest(
            slice.url, model, language, &session);
        const auto result = QCoro::waitFor(service.transcribeCandidateUsingSelectedBackend(request, cancel));
        recognised += result.outcome.isFailed() ? 0 : 1;
        if (const RecognitionCandidate* candidate = result.outcome.recognized())
            text += candidate->text + u'\n';
        audioSeconds += slice.endSec - slice.startSec;
        QFile::remove(slice.url);
    }
    QCoro::waitFor(
        WhisperPersistentSession::stopAndWaitForExit(session.detachProcesses(), std::chrono::seconds(2)));
    const double total = secondsSince(start);
    if (!transcript.isEmpty()) {
        QFile out(transcript);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(transcript));
            return 1;
        }
    }
    std::printf("file=%s audio_s=%.1f slices=%lld recognised=%d prepare_s=%.2f recognise_s=%.2f total_s=%.2f "
                "peak_mib=%.0f\n",
        qPrintable(QFileInfo(source).fileName()), audioSeconds, qint64(slices->size()), recognised, prepared,
        total - prepared, total, peakMemoryMiB());
    return recognised == slices->size() ? 0 : 1;
}
