/*
 * Gathers the digits below zero and turns the sign at the end, so the lowest 64-bit value needs no
 * special path.
 */
#include "VelmoraBase/format/WholeNumber.h"

#include <limits>

namespace velmora::WholeNumber {

std::optional<qint64> parse(QStringView text)
{
    qsizetype at = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        at = 1;
    }
    if (at == text.size())
        return std::nullopt;
    // Gathered as a negative number, whose range reaches one further.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = int(c - u'0');
        // Tests before multiplying, as signed overflow is undefined. At -922337203685477580 a
        // further 8 still fits, while a 9 moves the limit to -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // 9223372036854775808 without a minus has no positive 64-bit form.
    if (value == lowest)
        return std::nullopt;
    return -value;
}

} // namespace velmora::WholeNumber
