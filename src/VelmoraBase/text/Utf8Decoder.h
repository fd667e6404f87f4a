#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QByteArrayView>
#include <QString>

#include <expected>

namespace velmora {

// Why bytes are not UTF-8, and at which byte offset the bad sequence starts.
struct Utf8DecodeError {
    enum class Kind {
        unexpectedContinuationByte, // 0x80–0xBF where a character should start
        invalidByte, // 0xF5–0xFF, never part of UTF-8
        overlongSequence, // more bytes than the code point needs (0xC0 0xAF for "/")
        surrogateCodePoint, // U+D800–U+DFFF encoded directly
        codePointTooLarge, // above U+10FFFF
        missingContinuationByte, // a sequence broken by a byte that does not continue it
        truncatedSequence, // the bytes end inside a sequence
    };

    Kind kind = Kind::invalidByte;
    qsizetype offset = 0;

    bool operator==(const Utf8DecodeError&) const = default;
};

QString errorDomain(const Utf8DecodeError& error);
int errorCode(const Utf8DecodeError& error);
QString errorMessage(const Utf8DecodeError& error, AppLanguage language);

// Strict UTF-8 decoding: refuses what lenient decoders would replace with
// U+FFFD. A leading byte order mark is kept as U+FEFF.
class Utf8Decoder {
public:
    static std::expected<QString, Utf8DecodeError> decode(QByteArrayView bytes);
    static bool isValid(QByteArrayView bytes) { return decode(bytes).has_value(); }
};

} // namespace velmora
