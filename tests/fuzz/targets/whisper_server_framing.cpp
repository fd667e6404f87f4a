// The HTTP framing of whisper-server's answer, as the exchange reads it off
// its socket: however the connection cuts the bytes into reads, the answer
// (or the failure) is the same as from one read, and its body never passes
// its bound. The first input byte picks the cuts, the rest is the answer.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/engines/whisper/WhisperServerAnswerReader.h"

using velmora::WhisperServerAnswerReader;
using velmora::fuzz::require;

namespace {

struct Outcome {
    WhisperServerAnswerReader::Progress progress = WhisperServerAnswerReader::Progress::needMore;
    velmora::WhisperServerExchange::Answer answer;

    bool operator==(const Outcome&) const = default;
};

// The reader fed `bytes` in reads of 1, 2, … `longest` bytes, over and
// over, then the connection's end, as the exchange does.
Outcome read(QByteArrayView bytes, qsizetype longest)
{
    using Progress = WhisperServerAnswerReader::Progress;
    WhisperServerAnswerReader reader;
    Outcome outcome;
    qsizetype size = 1;
    for (qsizetype at = 0; at < bytes.size() && outcome.progress == Progress::needMore;) {
        const qsizetype taken = std::min(size, bytes.size() - at);
        outcome.progress = reader.add(bytes.sliced(at, taken).toByteArray());
        at += taken;
        size = size % longest + 1;
    }
    if (outcome.progress == Progress::needMore)
        outcome.progress = reader.end();
    if (outcome.progress == Progress::complete)
        outcome.answer = reader.take();
    return outcome;
}

} // namespace

VELMORA_FUZZ_TARGET(whisper_server_framing)
{
    if (input.isEmpty())
        return;
    const QByteArrayView answer = input.sliced(1);
    const Outcome whole = read(answer, answer.size() + 1);
    if (whole.progress == WhisperServerAnswerReader::Progress::complete) {
        const auto& [status, body] = whole.answer;
        require(body.size() <= velmora::whisperanswer::kMostAnswerBytes, "a body is within its bound");
        require(status >= 200 && status <= 299 ? true : body.size() <= velmora::whisperanswer::kMostErrorBytes,
            "an error body is within its bound");
        require(status >= 200 && status <= 999, "an answer has a final status");
    }
    // A head is judged by its bound only once it is longer than that.
    if (answer.size() < velmora::whisperanswer::kMostHeadBytes) {
        const qsizetype longest = 1 + static_cast<unsigned char>(input.front()) % 64;
        require(read(answer, longest) == whole, "every cut of the answer reads the same");
    }
}
