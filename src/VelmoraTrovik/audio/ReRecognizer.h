#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace velmora {

class GateFileManager;
class SessionSampleRecorder;
class SpeechRecognizer;
class SpeechRecognizerBackend;

// Recognises a finished recording again with the platform recogniser: the
// file is cut into speech ranges, each range into gain-normalised chunk files
// of at most 45 s with 1 s overlap, every chunk is recognised with a time
// limit, and the texts are joined without the words the overlap repeated.
// Any failure gives no text and the caller falls back.
//
// One object per recognition, main thread only.
class ReRecognizer {
public:
    struct SpeechRange {
        qint64 startFrame = 0; // inclusive
        qint64 endFrame = 0; // exclusive
        bool operator==(const SpeechRange&) const = default;
    };

    // Deletes a chunk file; the default goes through the deletion gate over
    // `files`.
    using ChunkRemover = std::function<void(const QString& path)>;

    // Each chunk's result is noted in `sampleRecorder`. The references
    // outlive the recogniser.
    ReRecognizer(QString localeIdentifier, QStringList contextualStrings, SpeechRecognizerBackend& backend,
        SessionSampleRecorder& sampleRecorder, Clock& clock, GateFileManager& files, ChunkRemover removeChunk = {});

    QCoro::Task<std::optional<QString>> transcript(
        QString path, std::optional<QString> sampleDirectory, std::optional<QString> requestID);

    // Interleaved float samples of `channels` channels at `rate`.
    static std::vector<SpeechRange> speechRanges(std::span<const float> samples, int channels, double rate);
    // The frame spans of the chunk files of one range, in order.
    static std::vector<SpeechRange> chunkPlan(const SpeechRange& range, double rate);
    static double rmsOf(std::span<const float> samples);
    static void applyGainNormalization(std::vector<float>& samples);
    static double chunkTimeLimitSeconds(double chunkDurationSeconds);
    static QString joinChunks(const QStringList& texts);
    static qsizetype joinOverlapCut(const QString& tail, const QString& head);
    static bool englishOverlapIsWordBounded(const QString& tail, const QString& head, qsizetype overlap);

private:
    QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> recognizeChunk(
        QString path, double timeoutSeconds);
    Result<QStringList> makeChunkFiles(const QString& path);
    void deleteChunks(const QStringList& chunks, const QString& source);

    QString m_locale;
    QStringList m_contextualStrings;
    SpeechRecognizerBackend& m_backend;
    SessionSampleRecorder& m_sampleRecorder;
    Clock& m_clock;
    ChunkRemover m_removeChunk;
    std::shared_ptr<SpeechRecognizer> m_recognizer;
};

} // namespace velmora
