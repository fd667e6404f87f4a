#pragma once

#include "VelmoraBase/text/GraphemeIndex.h"

#include <QString>
#include <QStringView>

#include <optional>

// Where the next rolling window of a growing transcript lies, the
// background shown before it, and the prefix digest every rolling result is
// checked against. A transcript of hours is counted once per revision: the
// index of the text on screen is kept and extended when text is appended.
// Characters are user-perceived characters. Pure apart from the kept index,
// which belongs to the main thread.
namespace velmora::LongSessionInsightService {

// A window aims at this many characters from its start, snapped to a
// sentence end, and never holds more than the maximum.
inline constexpr qsizetype kRollingWindowTargetChars = 1500;
inline constexpr qsizetype kRollingWindowMaxChars = 2200;
// The window and its background stay within the context less the reserve;
// the background is at most its own maximum.
inline constexpr qsizetype kRollingContextChars = 3000;
inline constexpr qsizetype kRollingContextReserveChars = 260;
inline constexpr qsizetype kRollingBackgroundMaxChars = 500;

struct RollingWindowBounds {
    qsizetype start = 0;
    qsizetype end = 0;

    bool operator==(const RollingWindowBounds&) const = default;
};

// The window from `start`: the target 1,500 characters on, snapped to the
// nearest sentence end within 200 characters, cut at 2,200 characters and
// at the text's end. None when `start` is at or past the end.
std::optional<RollingWindowBounds> rollingWindowFrom(const GraphemeIndex& raw, qsizetype start);

// The range of the background before a window at `start` of `windowChars`
// characters: up to 500 characters, within 2,740 − `windowChars`. None at
// the transcript's start and when no room is left.
std::optional<GraphemeIndex::Range> rollingBackgroundRange(qsizetype start, qsizetype windowChars);

// The characters start ..< end; none when either lies past the end or
// `start` is not before `end`.
std::optional<QString> rawTextSlice(const GraphemeIndex& raw, qsizetype start, qsizetype end);

// The lower-case hex SHA-256 of the first `count` characters; none when the
// count is negative or larger than the text.
std::optional<QString> rawPrefixDigest(const GraphemeIndex& raw, qint64 count);

// The first `count` characters of `raw` are exactly `prefix`: the same
// test as comparing their digests, without hashing the prefix again.
bool rawPrefixEquals(const GraphemeIndex& raw, qint64 count, QStringView prefix);

// The index of the transcript on screen, kept from one call to the next:
// the same text gives the same index, appended text extends it, any other
// change builds it afresh. Main thread.
class RollingTranscriptIndex {
public:
    const GraphemeIndex& of(const QString& text);

private:
    GraphemeIndex m_index;
};

} // namespace velmora::LongSessionInsightService
