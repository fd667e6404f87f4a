// The HTTP/1.1 framing of every answer the client reads, as it comes off
// the connection: however the connection cuts the bytes into reads, the head,
// the body and the failure are the same as from one read, and every read
// makes progress. The first input byte says whether the request was a HEAD
// and picks the cuts; the rest is the answer.

#include "fuzz/FuzzTarget.h"

#include "VelmoraBase/net/HttpAnswerFraming.h"

#include <algorithm>

using velmora::HttpAnswerFraming;
using velmora::fuzz::require;

namespace {

struct Outcome {
    std::optional<velmora::HttpResponseHead> head;
    QByteArray body;
    std::optional<velmora::HttpError> failure;
    bool complete = false;

    bool operator==(const Outcome&) const = default;
};

// The framing fed `bytes` in reads of 1, 2, … `longest` bytes, over and
// over, then the connection's end, as the client does.
Outcome read(QByteArrayView bytes, bool bodiless, qsizetype longest)
{
    HttpAnswerFraming framing(bodiless);
    Outcome outcome;
    qsizetype size = 1;
    qsizetype at = 0;
    while (at < bytes.size() && !outcome.failure && !framing.isComplete()) {
        const QByteArrayView piece = bytes.sliced(at, std::min(size, bytes.size() - at));
        qsizetype used = 0;
        outcome.failure = framing.feed(piece, outcome.body, used);
        require(used >= 0 && used <= piece.size(), "a read uses no more than it was given");
        const bool head = framing.hasNewHead();
        if (head) {
            require(!outcome.head, "one final head an answer");
            outcome.head = framing.takeHead();
            require(!framing.hasNewHead(), "a head is taken once");
        }
        require(used > 0 || head || outcome.failure || framing.isComplete(), "a read makes progress");
        at += used;
        if (used == piece.size())
            size = size % longest + 1;
    }
    if (!outcome.failure && !framing.isComplete())
        outcome.failure = framing.closed();
    outcome.complete = framing.isComplete();
    if (outcome.complete)
        require(!outcome.failure, "a complete answer has no failure");
    if (!outcome.failure && outcome.complete)
        require(outcome.head.has_value(), "a complete answer has a head");
    return outcome;
}

} // namespace

VELMORA_FUZZ_TARGET(http_answer_framing)
{
    if (input.isEmpty())
        return;
    const unsigned char control = static_cast<unsigned char>(input.front());
    const bool bodiless = control & 0x80;
    const QByteArrayView answer = input.sliced(1);
    const Outcome whole = read(answer, bodiless, answer.size() + 1);
    if (bodiless)
        require(whole.body.isEmpty(), "a HEAD answer has no body");
    const qsizetype longest = 1 + (control & 0x3F);
    require(read(answer, bodiless, longest) == whole, "every cut of the answer reads the same");
}
