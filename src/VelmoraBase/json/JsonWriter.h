#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QByteArray>
#include <QString>

#include <expected>

namespace velmora {

class JsonValue;

// Writing fails only for numbers JSON cannot carry (NaN, infinities).
struct JsonWriteError {
    enum class Kind { nonFiniteNumber = 1 };

    Kind kind = Kind::nonFiniteNumber;
    // Where the value sits, e.g. "items[2].score"; empty for the top level.
    QString path;

    bool operator==(const JsonWriteError&) const = default;
};

QString errorDomain(const JsonWriteError& error);
int errorCode(const JsonWriteError& error);
QString errorMessage(const JsonWriteError& error, AppLanguage language);

// Writes JSON bytes that are stable enough to hash and compare. QJsonDocument
// is never used for such bytes: it cannot keep declaration order, sorts by
// UTF-16 unit and never escapes "/".
//
// Fixed behaviour in every mode:
// - non-ASCII characters are written raw as UTF-8 (a lone surrogate becomes
//   U+FFFD);
// - '"' and '\' are escaped, as are control characters: \b \f \n \r \t in
//   their short forms, the rest as \u00xx with lower-case hex digits;
// - integers are written exactly; doubles in the shortest form that reads
//   back to the same value, plain decimal for 1e-4 <= |x| < 2^53 (so 2.0 is
//   "2" and 0.1 is "0.1"), otherwise exponent form such as "1e+16" or
//   "1.5e-07".
class JsonWriter {
public:
    enum class Layout {
        compact, // no white space at all
        // The platform encoder's pretty layout: one member or element per
        // line, two spaces per level, " : " between key and value, and an
        // empty container as its brackets around one blank line ("[\n\n]").
        pretty,
    };

    enum class KeyOrder {
        declaration, // the order members were inserted in
        sorted, // ascending Unicode code point (not UTF-16 unit)
    };

    struct Options {
        Layout layout = Layout::compact;
        KeyOrder keyOrder = KeyOrder::declaration;
        // The platform encoder escapes "/" as "\/" unless told not to;
        // formats whose bytes follow it set this.
        bool escapeSlashes = false;

        bool operator==(const Options&) const = default;
    };

    static std::expected<QByteArray, JsonWriteError> write(const JsonValue& value, const Options& options);
};

} // namespace velmora
