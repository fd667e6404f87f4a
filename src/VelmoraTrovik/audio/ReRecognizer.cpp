/*
 * Turns a finished recording into text by finding its speech, writing gain-adjusted chunk files,
 * recognising them one after another and joining the texts. transcript() drives the flow:
 * makeChunkFiles() combines speechRanges() and chunkPlan(), recognizeChunk() polls for each
 * result, and joinChunks() removes repeated text at the seams. Results arrive through a callback
 * into a locked ResultBox that the polling coroutine shares. A chunk reported as having no speech
 * is skipped, while another lasting error discards the whole transcript. Chunk files are deleted
 * on both outcomes, but the source recording is not.
 */
#include "VelmoraTrovik/audio/ReRecognizer.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velmora {

namespace {

// A single one of these matching at a seam is no evidence of overlap, because such characters
// commonly end one phrase and begin another.
const char32_t kJoinParticlesCJK[] = { U'啊', U'呢', U'吧', U'嘛', U'哦', U'呀', U'啦', U'呗', U'咯', U'噢', U'嗯', U'的', U'了' };
const char* const kJoinFillersEN[] = { "a", "an", "the", "um", "uh", "er", "erm", "ah", "hmm" };

bool isSpaceScalar(char32_t c)
{
    return QChar::isSpace(c);
}
// Overlap matching looks at content scalars alone, so a seam still matches when the two
// recognitions spaced or punctuated the same words differently.
bool isContentScalar(char32_t c)
{
    return !UnicodeProperties::isPunctuation(c) && !isSpaceScalar(c);
}

std::vector<char32_t> scalars(QStringView text)
{
    std::vector<char32_t> out;
    for (const char32_t c : text.toUcs4())
        out.push_back(c);
    return out;
}

// One grapheme cluster with its classification. The flags are not opposites: a cluster holding
// both a letter and a punctuation scalar sets both.
struct Character {
    QString text;
    bool content = false;
    bool spaceOrPunct = false;
};

std::vector<Character> characters(const QString& text)
{
    std::vector<Character> out;
    for (const TextRange& r : Graphemes::clusters(text)) {
        Character ch { text.mid(r.location, r.length) };
        for (const char32_t c : ch.text.toUcs4()) {
            ch.content = ch.content || isContentScalar(c);
            ch.spaceOrPunct = ch.spaceOrPunct || !isContentScalar(c);
        }
        out.push_back(std::move(ch));
    }
    return out;
}

bool isAsciiAlnum(QChar c)
{
    return c.unicode() < 128 && (c.isLetterOrNumber());
}

// A recognition's results, written from the recogniser's thread.
struct ResultBox {
    // Guards the three fields below, which the callback writes while the coroutine polls them.
    std::mutex lock;
    QStringList finals;
    // Time of the latest final result or error; the polling loop measures its quiet period from
    // here.
    std::optional<Clock::TimePoint> lastChangeAt;
    std::optional<QString> errorMessage;
};

Clock::Duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

} // namespace

ReRecognizer::ReRecognizer(QString localeIdentifier, QStringList contextualStrings,
    SpeechRecognizerBackend& backend, SessionSampleRecorder& sampleRecorder, Clock& clock, GateFileManager& files,
    ChunkRemover removeChunk)
    : m_locale(std::move(localeIdentifier))
    , m_contextualStrings(std::move(contextualStrings))
    , m_backend(backend)
    , m_sampleRecorder(sampleRecorder)
    , m_clock(clock)
    , m_removeChunk(std::move(removeChunk))
{
    if (!m_removeChunk)
        m_removeChunk = [files = &files](const QString& path) {
            (void)ExecuteSafetyGate::removePermanently(path, *files);
        };
}

// Averages over all samples, whatever their channel, so interleaved channels share one level.
// Empty input gives 0 rather than a division by zero.
double ReRecognizer::rmsOf(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const float s : samples)
        sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

// Raises quiet audio towards an RMS of 0.0708 and never lowers loud audio. An RMS of 0.01 gets a
// gain of 7.08; an RMS of 0.001 would need 70.8 and is held to 16.
void ReRecognizer::applyGainNormalization(std::vector<float>& samples)
{
    const double rms = rmsOf(samples);
    // Near-silence stays as it is, which also keeps the division below away from zero.
    if (rms <= 1e-6)
        return;
    double gain = 0.0708 / rms;
    if (gain < 1)
        return;
    gain = std::min(gain, 16.0);
    if (gain <= 1.001)
        return;
    // Peaks can pass full scale even when the average is low, so each sample is clamped after the
    // gain.
    for (float& s : samples)
        s = float(std::clamp(double(s) * gain, -1.0, 1.0));
}

// Grows with the audio but never drops below 8 s. A 45 s chunk gets 45 * 0.6 + 4 = 31 s; a 5 s
// chunk would get 7 s and is raised to 8.
double ReRecognizer::chunkTimeLimitSeconds(double chunkDurationSeconds)
{
    return std::max(chunkDurationSeconds * 0.6 + 4, 8.0);
}

// Classifies 50 ms windows as loud or quiet against a threshold taken from the recording itself,
// splits at long pauses, then merges close ranges and drops short ones. Unusable input, or audio
// with no loud window, gives an empty list.
std::vector<ReRecognizer::SpeechRange> ReRecognizer::speechRanges(
    std::span<const float> samples, int channels, double rate)
{
    // Written as a negated comparison so that a NaN rate is rejected too.
    if (!(rate > 0))
        return {};
    channels = std::max(channels, 1);
    const qint64 frames = qint64(samples.size()) / channels;
    const qint64 window = qint64(quint32(rate * 0.05));
    // A rate below 20 gives a window of 0 frames, and the loop below would never advance.
    if (window <= 0 || frames <= 0)
        return {};
    std::vector<double> levels;
    for (qint64 start = 0; start < frames; start += window) {
        const qint64 n = std::min(window, frames - start);
        const double rms = rmsOf(samples.subspan(size_t(start * channels), size_t(n * channels)));
        // Digital silence has no logarithm, so it is entered as -200 dB.
        levels.push_back(20 * (rms <= 1e-10 ? -10.0 : std::log10(rms)));
    }
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const size_t count = sorted.size();
    // The level a tenth of the way up the sorted list stands for the background: with 100 windows
    // that is index 10. A few silent windows therefore do not set it.
    const double floor = sorted[std::min(count / 10, count - 1)];
    // Speech has to be 8 dB above the background, within fixed limits. A floor of -45 gives -37, a
    // floor of -60 gives -50 instead of -52, and a floor of -30 gives -32 instead of -22.
    const double threshold = std::clamp(floor + 8, -50.0, -32.0);

    std::vector<SpeechRange> raw;
    std::optional<qint64> speechStart;
    // -1 while no quiet run is open (g++ 12 misreads an optional here at -O3).
    qint64 quietStart = -1;
    for (qint64 i = 0; i < qint64(levels.size()); ++i) {
        const bool loud = levels[size_t(i)] >= threshold;
        if (!loud) {
            if (speechStart && quietStart < 0)
                quietStart = i;
            continue;
        }
        if (!speechStart) {
            speechStart = i;
        } else if (quietStart >= 0) {
            const qint64 d = i - quietStart;
            // Only a pause of 16 windows (0.8 s) or more splits. The earlier range keeps the first
            // half of the pause as a tail: quiet from window 20 to a loud window 40 ends it at 30,
            // and the next range starts at 40.
            if (d >= 16) {
                const qint64 end = quietStart + d / 2;
                if (*speechStart < end)
                    raw.push_back({ *speechStart * window, end * window });
                speechStart = i;
            }
        }
        quietStart = -1;
    }
    // The last range runs to the end of the recording, including any quiet after the last loud
    // window.
    if (speechStart)
        raw.push_back({ *speechStart * window, frames });

    std::vector<SpeechRange> merged;
    // Compares what is left of a pause after the split above. At 16 kHz a pause of 16 windows
    // leaves a gap of 8 (0.4 s) and is merged again; one of 23 windows leaves 12 (0.6 s) and stays
    // split.
    const qint64 mergeGap = qint64(rate * 0.6);
    for (const SpeechRange& r : raw) {
        if (!merged.empty() && r.startFrame - merged.back().endFrame < mergeGap)
            merged.back().endFrame = r.endFrame;
        else
            merged.push_back(r);
    }
    // Applied after merging, so short bursts that lie close together can still add up to a range
    // of 0.3 s.
    const qint64 minimum = qint64(rate * 0.3);
    std::erase_if(merged, [&](const SpeechRange& r) { return r.endFrame - r.startFrame < minimum; });
    return merged;
}

// Cuts a range into spans of at most 45 s, each starting 1 s before the previous one ended, so a
// word cut at one edge can be whole in the next span. A 100 s range gives 0-45, 44-89 and 88-100.
std::vector<ReRecognizer::SpeechRange> ReRecognizer::chunkPlan(const SpeechRange& range, double rate)
{
    std::vector<SpeechRange> out;
    const qint64 longest = qint64(rate * 45);
    const qint64 overlap = qint64(rate);
    if (range.startFrame >= range.endFrame || longest <= 0)
        return out;
    qint64 p = range.startFrame;
    while (true) {
        const qint64 limit = p + longest;
        const qint64 end = std::min(range.endFrame, limit);
        out.push_back({ p, end });
        // Stops once a span reaches the end; stepping back by the overlap first would add a last
        // span made only of repeated audio.
        if (limit >= range.endFrame)
            break;
        p = end - overlap;
        if (p >= range.endFrame)
            break;
    }
    return out;
}

// Returns the chunk files in playing order, or the source path itself when no speech range was
// found, so the recogniser still gets the whole recording. On failure the chunks made so far are
// removed here, and the caller has none to delete.
Result<QStringList> ReRecognizer::makeChunkFiles(const QString& path)
{
    const auto info = readWavInfo(path);
    if (!info)
        return std::unexpected(info.error());
    const auto samples = readWavSamples(path);
    if (!samples)
        return std::unexpected(samples.error());
    const double rate = info->sampleRate;
    const int channels = std::max(info->channels, 1);
    const auto ranges = speechRanges(*samples, channels, rate);
    if (!(rate > 0) || ranges.empty())
        return QStringList { path };

    const AppFolders folders(AppFolderRoots::fromSystem());
    const QString stem = QStringLiteral("velmora-chunk-") + UuidText::format(QUuid::createUuid()) + "-";
    QStringList chunks;
    // Counts across all ranges, so each chunk of this recording has its own file name.
    int number = 0;
    for (const SpeechRange& range : ranges) {
        for (const SpeechRange& span : chunkPlan(range, rate)) {
            // Spans are in frames and samples are interleaved, so offsets are multiplied by the
            // channel count. Gain is applied to a copy of each span, letting a quiet passage be
            // raised independently of a loud one.
            const auto first = samples->begin() + span.startFrame * channels;
            std::vector<float> data(first, first + (span.endFrame - span.startFrame) * channels);
            applyGainNormalization(data);
            auto created = folders.createPrivateTemporaryFile(stem + QString::number(number) + ".wav");
            if (!created) {
                deleteChunks(chunks, path);
                return std::unexpected(Error(created.error()));
            }
            const QString chunkPath = created->path;
            // Listed before anything is written, so a failed write below deletes this file as
            // well.
            chunks.push_back(chunkPath);
            auto file = WavFile::create(created->fd.release(), chunkPath,
                AudioFormat { rate, quint32(channels), AudioCommonFormat::pcmFormatFloat32, true });
            Result<void> written = file ? (*file)->write(AudioPcmBuffer::fromInterleavedFloats(rate, quint32(channels), data))
                                        : Result<void>(std::unexpected(file.error()));
            // A failing close counts as a failed write, so a chunk whose file was not completed is
            // not handed to the recogniser.
            if (written && file)
                written = (*file)->close();
            if (!written) {
                deleteChunks(chunks, path);
                return std::unexpected(written.error());
            }
            ++number;
        }
    }
    return chunks;
}

// The source can be in the list when no speech range was found, and it must survive.
void ReRecognizer::deleteChunks(const QStringList& chunks, const QString& source)
{
    for (const QString& chunk : chunks)
        if (chunk != source)
            m_removeChunk(chunk);
}

// Gives the text in the first member and an error in the second. Both can be set, when an error
// arrives after some final results; a missing text always comes with an error.
QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> ReRecognizer::recognizeChunk(
    QString path, double timeoutSeconds)
{
    using Outcome = std::pair<std::optional<QString>, std::optional<QString>>;
    // Made on first use and kept for the later chunks.
    if (!m_recognizer)
        m_recognizer = m_backend.makeRecognizer(m_locale);
    if (!m_recognizer || !m_recognizer->isAvailable()) {
        TROVLOG_ERROR(Trovlog::session, "ReRecognizer: recognizer unavailable for %{public}s", m_locale);
        co_return Outcome { std::nullopt, QStringLiteral("recognizer unavailable") };
    }
    // Shared with the callback, so a result that arrives after this coroutine has returned still
    // has somewhere to go.
    auto box = std::make_shared<ResultBox>();
    SpeechFileRecognitionRequest request { path, {} };
    request.options.shouldReportPartialResults = false;
    request.options.requiresOnDeviceRecognition = false;
    if (!m_contextualStrings.isEmpty())
        request.options.contextualStrings = m_contextualStrings;
    Clock* clock = &m_clock;
    const auto task = m_recognizer->recognitionTask(request,
        [box, clock](const std::optional<SpeechRecognitionResult>& result,
            const std::optional<SpeechRecognitionError>& error) {
            std::lock_guard guard(box->lock);
            if (result && result->isFinal) {
                box->finals.push_back(result->formattedString);
                box->lastChangeAt = clock->monotonicNow();
            }
            if (error) {
                box->errorMessage = error->localizedDescription;
                box->lastChangeAt = clock->monotonicNow();
            }
        });

    const Clock::TimePoint deadline = m_clock.monotonicNow() + seconds(timeoutSeconds);
    // Polls every 200 ms. An error ends the wait at once; a final result ends it after more than
    // 350 ms without another, since one file may give several. With a final at 1.0 s and polls at
    // 1.2 and 1.4 s, the wait ends at 1.4.
    while (m_clock.monotonicNow() < deadline) {
        (void)co_await sleepFor(m_clock, std::chrono::milliseconds(200));
        // Taken after the sleep and released at the end of each pass, so the lock is never held
        // while the coroutine is suspended.
        std::lock_guard guard(box->lock);
        if (box->errorMessage)
            break;
        if (!box->finals.isEmpty() && box->lastChangeAt
            && m_clock.monotonicNow() - *box->lastChangeAt > std::chrono::milliseconds(350))
            break;
    }
    if (task)
        task->cancel();
    std::lock_guard guard(box->lock);
    QStringList kept;
    for (const QString& f : box->finals)
        if (const QString t = f.trimmed(); !t.isEmpty())
            kept.push_back(t);
    if (!kept.isEmpty())
        co_return Outcome { kept.join('\n'), box->errorMessage };
    // Final results that were all blank end here too. transcript() compares this exact text to
    // decide on a retry, so both places must change together.
    co_return Outcome { std::nullopt, box->errorMessage.value_or(QStringLiteral("no result before timeout")) };
}

QCoro::Task<std::optional<QString>> ReRecognizer::transcript(
    QString path, std::optional<QString> sampleDirectory, std::optional<QString> requestID)
{
    if (m_backend.authorizationStatus() != SpeechAuthorizationStatus::authorized) {
        TROVLOG_ERROR(Trovlog::session, "ReRecognizer: speech not authorized, fallback");
        co_return std::nullopt;
    }
    const auto info = readWavInfo(path);
    if (!info || info->sampleRate <= 0) {
        TROVLOG_ERROR(Trovlog::session, "ReRecognizer: cannot open session audio");
        co_return std::nullopt;
    }
    const double duration = double(info->frames) / info->sampleRate;
    // Recordings shorter than 0.4 s are not worth a recognition and give no text.
    if (duration < 0.4)
        co_return std::nullopt;
    const auto chunks = makeChunkFiles(path);
    if (!chunks) {
        TROVLOG_ERROR(Trovlog::session, "ReRecognizer: chunking failed: %s", chunks.error().message(AppLanguage::en));
        co_return std::nullopt;
    }
    const auto n = chunks->size();
    QStringList texts;
    for (qsizetype i = 0; i < n; ++i) {
        const QString chunk = chunks->at(i);
        const auto chunkInfo = readWavInfo(chunk);
        const double chunkDuration
            = chunkInfo && chunkInfo->sampleRate > 0 ? double(chunkInfo->frames) / chunkInfo->sampleRate : 0;
        const double limit = chunkTimeLimitSeconds(chunkDuration);
        auto outcome = co_await recognizeChunk(chunk, limit);
        // Only a chunk without any result or reported error is retried, once, after a short pause
        // and with the same time limit. The recorder below sees just the second outcome.
        if (!outcome.first && outcome.second == QStringLiteral("no result before timeout")) {
            TROVLOG_INFO(Trovlog::session, "ReRecognizer: chunk %ld starved, retrying after settle", qint64(i + 1));
            (void)co_await sleepFor(m_clock, std::chrono::milliseconds(800));
            outcome = co_await recognizeChunk(chunk, limit);
        }
        m_sampleRecorder.noteChunk(
            int(i + 1), int(n), chunkDuration, outcome.first, outcome.second, sampleDirectory, requestID);
        // Text wins over an error that came with it.
        if (outcome.first) {
            texts.push_back(*outcome.first);
            continue;
        }
        const QString error = outcome.second.value_or(QString());
        // An error that means silence costs only this chunk. Any other error ends the transcript,
        // since a text with an unmarked hole would look complete.
        if (error.contains(QStringLiteral("No speech detected"), Qt::CaseInsensitive)
            || error.contains(QStringLiteral("kAFAssistantErrorDomain"), Qt::CaseInsensitive)) {
            TROVLOG_INFO(Trovlog::session, "ReRecognizer: chunk %ld no speech, skipped", qint64(i + 1));
            continue;
        }
        TROVLOG_ERROR(Trovlog::session, "ReRecognizer: chunk %ld/%ld failed (%s), fallback", qint64(i + 1),
            qint64(n), outcome.second.value_or(QStringLiteral("unknown")));
        deleteChunks(*chunks, path);
        co_return std::nullopt;
    }
    const QString joined = joinChunks(texts);
    deleteChunks(*chunks, path);
    if (joined.isEmpty())
        co_return std::nullopt;
    TROVLOG_INFO(Trovlog::session, "ReRecognizer: done duration=%lds chunks=%ld chars=%ld", qint64(duration),
        qint64(n), qint64(Graphemes::count(joined)));
    co_return joined;
}

// Appends each text without the part that repeats the end of what is already joined. "we meet at
// noon" and "at noon tomorrow" give a cut of 8, leaving "tomorrow", and the result is "we meet at
// noon tomorrow".
QString ReRecognizer::joinChunks(const QStringList& texts)
{
    QString result;
    bool started = false;
    for (const QString& raw : texts) {
        const QString text = raw.trimmed();
        if (text.isEmpty())
            continue;
        if (!started) {
            result = text;
            started = true;
            continue;
        }
        const qsizetype cut = joinOverlapCut(result, text);
        const auto bounds = Graphemes::boundaries(text);
        // The cut counts grapheme clusters while mid() takes UTF-16 offsets, so it goes through
        // the boundary table. The clamp keeps the index inside that table.
        const QString rest = text.mid(bounds[std::min<qsizetype>(cut, bounds.size() - 1)]);
        if (rest.isEmpty())
            continue;
        // The cut also removes spaces after the overlap, so a space is put back between ASCII
        // letters or digits. Chinese text is joined without one.
        if (!result.isEmpty() && isAsciiAlnum(result.back()) && isAsciiAlnum(rest.front()))
            result += ' ';
        result += rest;
    }
    return result.trimmed();
}

// Returns how many leading clusters of head repeat the end of tail, or 0 for no usable overlap.
// For "we meet at noon" and "at noon tomorrow" the longest match is "atnoon", 6 content scalars;
// that is 7 clusters with the space, and 8 with the space after it.
qsizetype ReRecognizer::joinOverlapCut(const QString& tail, const QString& head)
{
    std::vector<char32_t> t;
    std::vector<char32_t> h;
    for (const char32_t c : scalars(tail))
        if (isContentScalar(c))
            t.push_back(c);
    for (const char32_t c : scalars(head))
        if (isContentScalar(c))
            h.push_back(c);
    if (t.empty() || h.empty())
        return 0;
    const auto isCJK = [](char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; };
    const bool chinese = std::any_of(t.begin(), t.end(), isCJK) || std::any_of(h.begin(), h.end(), isCJK);
    // A single CJK ideograph in either text selects the Chinese rules for both, with a shorter
    // limit of 12 scalars instead of 32.
    const qsizetype longest = std::min<qsizetype>(chinese ? 12 : 32, qsizetype(std::min(t.size(), h.size())));
    // Goes from long to short, and the first match decides: if a check below rejects it, no
    // shorter match is tried. The comparison is exact, including case.
    for (qsizetype k = longest; k >= 1; --k) {
        if (!std::equal(h.begin(), h.begin() + k, t.end() - k))
            continue;
        if (chinese) {
            if (k == 1 && std::ranges::find(kJoinParticlesCJK, h[0]) != std::end(kJoinParticlesCJK))
                return 0;
        } else {
            if (!englishOverlapIsWordBounded(tail, head, k))
                return 0;
            QStringList words;
            for (const QString& w : head.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                QString trimmed = w;
                while (!trimmed.isEmpty() && trimmed.front().isPunct())
                    trimmed.remove(0, 1);
                while (!trimmed.isEmpty() && trimmed.back().isPunct())
                    trimmed.chop(1);
                if (!trimmed.isEmpty())
                    words.push_back(trimmed);
            }
            // Counts the whole words of head that fit into k. "at noon tomorrow" with k = 6 gives
            // totals 2, 6 and 14, so 2 words are covered.
            qsizetype covered = 0;
            qsizetype total = 0;
            for (const QString& w : words) {
                total += Graphemes::count(w);
                if (total > k)
                    break;
                ++covered;
            }
            if (covered > 4)
                return 0;
            // One repeated filler is too weak as evidence; the text is kept whole rather than risk
            // losing a spoken word.
            if (covered == 1
                && std::ranges::any_of(kJoinFillersEN, [&](const char* f) { return words[0].toLower() == QLatin1String(f); }))
                return 0;
        }
        // Maps the match back from content scalars to clusters of the original head, where spaces
        // and punctuation count as well.
        const auto chars = characters(head);
        qsizetype contentSeen = 0;
        qsizetype taken = 0;
        for (; taken < qsizetype(chars.size()) && contentSeen < k; ++taken)
            contentSeen += chars[size_t(taken)].content ? 1 : 0;
        if (contentSeen < k)
            return 0;
        // Punctuation and spaces after the overlap belong to the repeated part and go with it.
        while (taken < qsizetype(chars.size()) && chars[size_t(taken)].spaceOrPunct)
            ++taken;
        return taken;
    }
    return 0;
}

// Checks that the overlap starts and ends at word edges. For "the cat" and "at noon" the match
// "at" is refused, because the "c" before it in the tail belongs to the same word.
bool ReRecognizer::englishOverlapIsWordBounded(const QString& tail, const QString& head, qsizetype overlap)
{
    const auto h = characters(head);
    qsizetype seen = 0;
    qsizetype i = 0;
    for (; i < qsizetype(h.size()); ++i) {
        if (h[size_t(i)].content && ++seen == overlap)
            break;
    }
    if (seen < overlap)
        return false;
    // i is on the last matched cluster, so the one after it must be a separator or the end of the
    // text.
    const bool headOk = i + 1 == qsizetype(h.size()) || h[size_t(i + 1)].spaceOrPunct;

    const auto t = characters(tail);
    seen = 0;
    // Walks backwards to the first cluster of the overlap; the one before it must be a separator
    // or the start of the text.
    qsizetype j = qsizetype(t.size()) - 1;
    for (; j >= 0; --j) {
        if (t[size_t(j)].content && ++seen == overlap)
            break;
    }
    if (seen < overlap)
        return false;
    const bool tailOk = j == 0 || t[size_t(j - 1)].spaceOrPunct;
    return headOk && tailOk;
}

} // namespace velmora
