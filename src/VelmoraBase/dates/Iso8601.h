#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace velmora {

// ISO-8601 internet date-times, the form every stored date text uses.
//
// Writing always gives UTC with whole seconds and a "Z": "2025-01-02T03:04:05Z".
// The fraction of a second is dropped (not rounded), so a date read back from
// disk compares equal to the written one only after the same truncation.
//
// Reading accepts exactly "YYYY-MM-DDThh:mm:ss", an optional fraction (see
// Fraction), and a zone designator: "Z" or an offset "+hh:mm" / "-hh:mm".
// "T" and "Z" may also be lower case, as RFC 3339 allows. Fields must be in
// range (no 24:00, no leap second, no 31 April). Fractions keep millisecond
// precision; further digits are dropped.
class Iso8601 {
public:
    enum class Fraction {
        forbidden, // whole seconds only; what our own files hold
        required, // a "." and at least one digit after the seconds
        allowed, // either form
    };

    static QString format(const QDateTime& date);
    // The result is in UTC.
    static std::optional<QDateTime> parse(QStringView text, Fraction fraction = Fraction::forbidden);
};

} // namespace velmora
