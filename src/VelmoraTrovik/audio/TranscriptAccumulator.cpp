#include "VelmoraTrovik/audio/TranscriptAccumulator.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"

#include <algorithm>

namespace velmora {
namespace {

// Below this a draft covers no real speech.
constexpr double kMinimumSpan = 0.05;
// How far new speech may begin before the old speech ended.
constexpr double kOverlapAllowance = 0.75;
// How far past the old end the new speech must reach.
constexpr double kExtension = 0.05;
// How much later than the old speech the new speech must begin.
constexpr double kMinimumStartShift = 0.5;

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedNewlines(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isNewline(text[begin]))
        ++begin;
    while (end > begin && isNewline(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool isCjkIdeograph(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF);
}

qint64 milliseconds(double seconds)
{
    return static_cast<qint64>(seconds * 1000.0);
}

} // namespace

TranscriptAccumulator::TranscriptAccumulator(SessionSampleRecorder& journal) : m_journal(journal) { }

std::optional<QString> TranscriptAccumulator::appendText(
    const QString& text, bool isFinal, const std::optional<TranscriptSpeechRange>& speechRange)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normalized = TextTrimming::trimmedWhitespacesAndNewlines(normalized);

    m_journal.logFrame(normalized, isFinal);

    // The recogniser restarted its timing for a new stretch of speech: what
    // it said before is no longer part of its text.
    if (!isFinal && !normalized.isEmpty() && shouldCommitForTimestampRollover(speechRange)) {
        const std::optional<TranscriptSpeechRange> previous = m_currentSpeechRange;
        commitSegment();
        if (m_journal.isActive()) {
            m_journal.emit(QStringLiteral("transcript.apple_timestamp_rollover"), std::nullopt, std::nullopt,
                JsonObject {
                    { QStringLiteral("previousStartMs"), previous ? milliseconds(previous->lower) : 0 },
                    { QStringLiteral("previousEndMs"), previous ? milliseconds(previous->upper) : 0 },
                    { QStringLiteral("incomingStartMs"), speechRange ? milliseconds(speechRange->lower) : 0 },
                    { QStringLiteral("incomingEndMs"),
                        speechRange ? milliseconds(speechRange->upper) : 0 } });
        }
    }

    const QString draft = currentDraft(normalized);
    TROVLOG_DEBUG(Trovlog::session,
        "ASR preview replace isFinal=%{bool}d rawLen=%ld lockedLen=%ld draftLen=%ld", isFinal,
        Graphemes::count(normalized), Graphemes::count(m_lockedText), Graphemes::count(draft));

    if (!isFinal) {
        if (draft.isEmpty())
            return m_currentText.isEmpty() ? std::nullopt : std::optional(m_currentText);
        m_currentText = draft;
        m_currentSpeechRange = speechRange;
        notifyTextUpdate();
        return draft;
    }
    if (!draft.isEmpty())
        m_currentText = draft;
    commitSegment();
    return std::nullopt;
}

void TranscriptAccumulator::commitSegment()
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(m_currentText);
    if (trimmed.isEmpty())
        return;
    m_lockedText += trimmed;
    if (!m_lockedText.endsWith(QLatin1Char('\n')))
        m_lockedText += QLatin1Char('\n');
    m_currentText.clear();
    m_currentSpeechRange.reset();
    TROVLOG_INFO(Trovlog::session, "Committed explicit transcript boundary, lockedLength=%ld",
        Graphemes::count(m_lockedText));
    notifyTextUpdate();
}

void TranscriptAccumulator::reset()
{
    m_lockedText.clear();
    m_currentText.clear();
    m_currentSpeechRange.reset();
    notifyTextUpdate();
}

void TranscriptAccumulator::notifyTextUpdate()
{
    Q_EMIT textUpdated(m_lockedText + m_currentText);
}

bool TranscriptAccumulator::shouldCommitForTimestampRollover(
    const std::optional<TranscriptSpeechRange>& incoming) const
{
    if (TextTrimming::isBlank(m_currentText) || !m_currentSpeechRange || !incoming)
        return false;
    const TranscriptSpeechRange& p = *m_currentSpeechRange;
    const TranscriptSpeechRange& n = *incoming;
    return p.upper - p.lower > kMinimumSpan && n.lower >= p.upper - kOverlapAllowance
        && n.upper > p.upper + kExtension && n.lower > p.lower + kMinimumStartShift;
}

QString TranscriptAccumulator::currentDraft(const QString& raw) const
{
    if (raw.isEmpty())
        return QString();
    const QString locked = trimmedNewlines(m_lockedText);
    if (locked.isEmpty())
        return raw;

    QString joined = locked;
    joined.remove(QLatin1Char('\n'));
    const QString prefixes[] = { locked, m_lockedText, joined };
    const qsizetype rawCharacters = Graphemes::count(raw);
    for (const QString& prefix : prefixes) {
        if (prefix.isEmpty() || Graphemes::count(prefix) >= rawCharacters || !raw.startsWith(prefix)
            || !Graphemes::isBoundary(raw, prefix.size()))
            continue;
        // Chinese needs no word boundary; a Latin prefix must end at one, so
        // that a word the recogniser now hears as longer is not cut in half.
        const char32_t next = UnicodeProperties::firstScalar(QStringView(raw).mid(prefix.size()));
        if (UnicodeProperties::containsScalar(prefix, isCjkIdeograph) || UnicodeProperties::isWhiteSpace(next)
            || UnicodeProperties::isPunctuation(next))
            return TextTrimming::trimmedWhitespacesAndNewlines(QStringView(raw).mid(prefix.size()));
    }
    return raw;
}

std::optional<TranscriptSpeechRange> TranscriptAccumulator::speechRange(std::span<const Segment> segments)
{
    if (segments.empty())
        return std::nullopt;
    const double start = std::max(0.0, segments.front().timestamp);
    double end = start;
    for (const Segment& segment : segments)
        end = std::max(end, std::max(0.0, segment.timestamp + segment.duration));
    return TranscriptSpeechRange { start, end };
}

} // namespace velmora
