/*
 * Checks JSON containers inside a text with a hand-written grammar pass and remembers the result
 * for each opening bracket. valueEnd starts a pass only for a bracket whose outcome is unknown,
 * then answers from the per-position tables that check fills. The skip helpers advance a shared
 * position past one string, literal or number and report whether it was well formed. Since later
 * passes jump over containers already settled, the tables must never be changed outside check.
 */
#include "VelmoraBase/json/EmbeddedJsonScan.h"

#include <QByteArray>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

// QJsonDocument refuses a document nested deeper than this.
constexpr std::int32_t kNestingLimit = 1024;

// Exactly the four whitespace characters of JSON. Others, such as a no-break space, count as
// content and make the pass fail between tokens.
bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

// Offsets are stored as 32-bit integers, so a text too long for them is replaced by an empty view
// and every query then gives none. The tables take their size from m_text, which therefore has to
// be initialized first.
EmbeddedJsonScan::EmbeddedJsonScan(QStringView text)
    : m_text(text.size() < std::numeric_limits<std::int32_t>::max() ? text : QStringView())
    , m_outcome(std::size_t(m_text.size()), Outcome::unknown)
    , m_end(std::size_t(m_text.size()), 0)
    , m_depth(std::size_t(m_text.size()), 0)
    , m_onlyObjects(std::size_t(m_text.size()), false)
{
}

std::optional<qsizetype> EmbeddedJsonScan::valueEnd(qsizetype start)
{
    if (start < 0 || start >= m_text.size())
        return std::nullopt;
    const char16_t c = m_text[start].unicode();
    if (c != u'{' && c != u'[')
        return std::nullopt;
    if (m_outcome[std::size_t(start)] == Outcome::unknown)
        check(start);
    // Too much depth is tested here rather than recorded as broken, because the inner containers
    // may still be readable: of 1025 nested arrays the outermost gives none, while the second,
    // 1024 levels deep, gives its end.
    if (m_outcome[std::size_t(start)] != Outcome::complete || m_depth[std::size_t(start)] > kNestingLimit)
        return std::nullopt;
    return m_end[std::size_t(start)];
}

bool EmbeddedJsonScan::holdsOnlyObjects(qsizetype start)
{
    // valueEnd has to come first: it checks the range of start and fills the table read last. The
    // bracket test is needed because the flag is recorded for objects too.
    return valueEnd(start) && m_text[start] == u'[' && m_onlyObjects[std::size_t(start)];
}

// One pass of the grammar from `start`, with an explicit stack so that deep
// nesting costs no call depth. A container found complete or broken before
// is stepped over; every container opened here gets its outcome: complete
// when it closes, broken when the pass fails while it is open (alone it
// would fail at the same place).
void EmbeddedJsonScan::check(qsizetype start)
{
    // What the grammar allows next in a container. Only the states ending in OrEnd accept the
    // closing bracket, which is how "[]" passes and "[1,]" fails.
    enum class Expect { keyOrEnd, key, colon, value, valueOrEnd, commaOrEnd };
    struct Frame {
        qsizetype start;
        bool object;
        Expect expect;
        std::int32_t innerDepth;
        bool onlyObjects;
    };
    std::vector<Frame> frames;
    // Only containers still open are marked. In "[{} x" the array becomes broken, but the object
    // inside has already been popped and stays complete.
    const auto fail = [&] {
        for (const Frame& frame : frames)
            m_outcome[std::size_t(frame.start)] = Outcome::broken;
    };
    // A value ended inside the innermost open container.
    const auto valueDone = [&](std::int32_t depth, bool object) {
        Frame& frame = frames.back();
        frame.innerDepth = std::max(frame.innerDepth, depth);
        frame.onlyObjects = frame.onlyObjects && object;
        frame.expect = Expect::commaOrEnd;
    };

    const qsizetype size = m_text.size();
    qsizetype position = start;
    const auto open = [&](qsizetype at) {
        const bool object = m_text[at] == u'{';
        frames.push_back(Frame { at, object, object ? Expect::keyOrEnd : Expect::valueOrEnd, 0, true });
    };
    open(start);
    ++position;
    ++m_scanned;
    while (true) {
        while (position < size && isSpace(m_text[position].unicode())) {
            ++position;
            ++m_scanned;
        }
        // The text ended with a container still open, as in "[1".
        if (position >= size)
            return fail();
        const char16_t c = m_text[position].unicode();
        // This reference is valid only until the stack changes, so nothing below uses it after
        // open or pop_back.
        Frame& frame = frames.back();
        // A bracket of the wrong kind does not count as closing. In "[}" the brace is tried as a
        // number and refused.
        const bool closes = frame.object ? c == u'}' : c == u']';
        switch (frame.expect) {
        case Expect::keyOrEnd:
        case Expect::key:
            if (closes && frame.expect == Expect::keyOrEnd)
                break;
            if (c != u'"' || !skipString(position))
                return fail();
            frame.expect = Expect::colon;
            continue;
        case Expect::colon:
            if (c != u':')
                return fail();
            ++position;
            ++m_scanned;
            frame.expect = Expect::value;
            continue;
        case Expect::commaOrEnd:
            if (closes)
                break;
            if (c != u',')
                return fail();
            ++position;
            ++m_scanned;
            frame.expect = frame.object ? Expect::key : Expect::value;
            continue;
        case Expect::valueOrEnd:
        case Expect::value:
            if (closes && frame.expect == Expect::valueOrEnd)
                break;
            if (c == u'{' || c == u'[') {
                const std::size_t at = std::size_t(position);
                ++m_scanned;
                // A broken inner container would stop this pass at the same place, so the outer
                // ones fail without rescanning it.
                if (m_outcome[at] == Outcome::broken)
                    return fail();
                if (m_outcome[at] == Outcome::complete) {
                    // Jumps past the known container. Its stored depth and kind stand in for
                    // reading its contents again.
                    position = m_end[at];
                    valueDone(m_depth[at], c == u'{');
                } else {
                    open(position);
                    ++position;
                }
                continue;
            }
            if (c == u'"'                                   ? !skipString(position)
                    : (c == u't' || c == u'f' || c == u'n') ? !skipLiteral(position)
                                                            : !skipNumber(position))
                return fail();
            valueDone(0, false);
            continue;
        }

        // The innermost container closes here.
        ++position;
        ++m_scanned;
        const std::size_t at = std::size_t(frame.start);
        // "[]" has depth 1 and "[[]]" depth 2. For `[{"a":1}]` the object at 1 gets end 8 and
        // depth 1, then the array at 0 gets end 9, depth 2 and the objects-only flag.
        const std::int32_t depth = frame.innerDepth + 1;
        m_outcome[at] = Outcome::complete;
        m_end[at] = std::int32_t(position);
        // The cap of 1025 fits 16 bits and still compares as too deep, also for a container that
        // later steps over this one.
        m_depth[at] = std::uint16_t(std::min(depth, kNestingLimit + 1));
        m_onlyObjects[at] = frame.onlyObjects;
        // Copied out because pop_back destroys the frame.
        const bool object = frame.object;
        frames.pop_back();
        // The container asked about has closed, so whatever follows it in the text is not looked
        // at.
        if (frames.empty())
            return;
        valueDone(depth, object);
    }
}

// Whether the surrogate at this position lacks its partner: a low one needs a high one just before
// it, a high one a low one just after.
bool EmbeddedJsonScan::loneSurrogate(qsizetype position) const
{
    const QChar c = m_text[position];
    if (c.isLowSurrogate())
        return position == 0 || !m_text[position - 1].isHighSurrogate();
    return c.isHighSurrogate() && (position + 1 >= m_text.size() || !m_text[position + 1].isLowSurrogate());
}

// From the opening quote past the closing one. An escape takes one ASCII
// character, or "u" and four hexadecimal digits.
bool EmbeddedJsonScan::skipString(qsizetype& position)
{
    const qsizetype size = m_text.size();
    ++position;
    ++m_scanned;
    while (position < size) {
        const char16_t c = m_text[position].unicode();
        ++position;
        ++m_scanned;
        if (c == u'"')
            return true;
        // Characters other than the quote and the backslash pass unchecked, including raw line
        // breaks.
        if (c != u'\\')
            continue;
        if (position >= size)
            return false;
        const char16_t escaped = m_text[position].unicode();
        ++position;
        ++m_scanned;
        // The decoder reads UTF-8, where an escape takes one byte: a
        // character beyond ASCII after a backslash breaks its encoding, but
        // a lone surrogate reaches it as "?".
        if (escaped >= 0x80 && !loneSurrogate(position - 1))
            return false;
        if (escaped == u'u') {
            for (int digit = 0; digit < 4; ++digit, ++position, ++m_scanned) {
                if (position >= size || !isHexDigit(m_text[position].unicode()))
                    return false;
            }
        }
    }
    return false;
}

bool EmbeddedJsonScan::skipLiteral(qsizetype& position)
{
    // Compares only the start of the remaining text. "trueish" gets past this point, then fails in
    // check, where a comma or closing bracket is due.
    for (const QStringView word : { u"true", u"false", u"null" }) {
        if (m_text.mid(position).startsWith(word)) {
            position += word.size();
            m_scanned += word.size();
            return true;
        }
    }
    return false;
}

// The characters QJsonDocument takes for a number, accepted when
// QByteArray::toDouble reads them (so ".5" and "1." pass, "1e" and "1e999"
// do not).
bool EmbeddedJsonScan::skipNumber(qsizetype& position)
{
    const qsizetype size = m_text.size();
    const qsizetype first = position;
    const auto digits = [&] {
        while (position < size && isDigit(m_text[position].unicode()))
            ++position;
    };
    if (position < size && m_text[position] == u'-')
        ++position;
    // A leading zero stands alone: for "01" the run ends after "0", and check then refuses the "1"
    // because it expects a comma or an end.
    if (position < size && m_text[position] == u'0')
        ++position;
    else
        digits();
    if (position < size && m_text[position] == u'.') {
        ++position;
        digits();
    }
    if (position < size && (m_text[position] == u'e' || m_text[position] == u'E')) {
        ++position;
        if (position < size && (m_text[position] == u'-' || m_text[position] == u'+'))
            ++position;
        digits();
    }
    // The extra one counts the character that ended the run, which was looked at as well.
    m_scanned += position - first + 1;
    bool ok = false;
    // The run holds ASCII only, so the Latin-1 conversion loses nothing. A character that cannot
    // begin a value leaves the run empty, and its failed conversion is what rejects the input.
    m_text.mid(first, position - first).toLatin1().toDouble(&ok);
    return ok;
}

} // namespace velmora
