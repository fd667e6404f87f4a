#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

// Standard Base64 (RFC 4648 alphabet "+/", "=" padding, no line breaks).
// Decoding is strict so that a damaged or foreign value is refused rather
// than read as something else.
class Base64 {
public:
    enum class Whitespace {
        refused,
        ignored, // space, tab, CR and LF anywhere are skipped
    };

    static QByteArray encode(QByteArrayView data);
    static QString encodeToString(QByteArrayView data);

    // Gives no value for any character outside the alphabet, a length that is
    // not a multiple of 4, misplaced or missing padding, or padding whose
    // unused bits are not zero (so each text decodes from exactly one form).
    // The empty text is the empty data.
    static std::optional<QByteArray> decode(QByteArrayView text, Whitespace whitespace = Whitespace::refused);
    static std::optional<QByteArray> decode(QStringView text, Whitespace whitespace = Whitespace::refused);
};

} // namespace velmora
