/*
 * Decodes UTF-8 into a QString in one forward pass and stops at the first malformed sequence,
 * returning its kind and the byte offset of its lead byte. The functions before the decoder turn
 * such an error into a domain, a number and a localized message.
 */
#include "VelmoraBase/text/Utf8Decoder.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora {

QString errorDomain(const Utf8DecodeError&)
{
    return QStringLiteral("Velmora.Utf8");
}

// Codes follow the declaration order of Kind, from 1 for unexpectedContinuationByte to 7 for
// truncatedSequence, so reordering the enumerators changes them.
int errorCode(const Utf8DecodeError& error)
{
    return int(error.kind) + 1;
}

QString errorMessage(const Utf8DecodeError& error, AppLanguage language)
{
    const QString offset = QString::number(error.offset);
    return localizedLiteral(language, "文本不是有效的 UTF-8（字节偏移 %1）。",
        "文字不是有效的 UTF-8（位元組位移 %1）。", "The text is not valid UTF-8 (at byte offset %1).")
        .arg(offset);
}

std::expected<QString, Utf8DecodeError> Utf8Decoder::decode(QByteArrayView bytes)
{
    using Kind = Utf8DecodeError::Kind;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    // Never more UTF-16 units than bytes; written in place, cut to length at
    // the end.
    QString result(size, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    qsizetype written = 0;
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            out[written++] = lead;
            ++i;
            continue;
        }
        // `i` moves on after a whole sequence is accepted, so the offset is that of the lead byte
        // even when a later byte is at fault.
        const auto fail = [&](Kind kind) { return std::unexpected(Utf8DecodeError { kind, i }); };
        int length = 0;
        char32_t c = 0;
        if (lead < 0xC0)
            return fail(Kind::unexpectedContinuationByte);
        // 0xC0 and 0xC1 could encode nothing above U+007F, which fits in one byte.
        if (lead < 0xC2)
            return fail(Kind::overlongSequence);
        if (lead < 0xE0) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead < 0xF0) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead < 0xF5) {
            length = 4;
            c = lead & 0x07;
        } else {
            return fail(Kind::invalidByte);
        }
        // Six bits are added per byte: E4 B8 AD goes 0x4, 0x138, 0x4E2D ("中"). The end is tested
        // before the read, so E4 B8 alone is truncated, while E4 41 lacks a continuation byte.
        for (int k = 1; k < length; ++k) {
            if (i + k >= size)
                return fail(Kind::truncatedSequence);
            const unsigned char next = data[i + k];
            if ((next & 0xC0) != 0x80)
                return fail(Kind::missingContinuationByte);
            c = (c << 6) | (next & 0x3F);
        }
        static constexpr char32_t kSmallest[5] = { 0, 0, 0x80, 0x800, 0x10000 };
        // Catches what the lead byte cannot show: E0 80 AF yields 0x2F, below the three-byte
        // minimum of 0x800.
        if (c < kSmallest[length])
            return fail(Kind::overlongSequence);
        if (c >= 0xD800 && c <= 0xDFFF)
            return fail(Kind::surrogateCodePoint);
        // Reachable with lead 0xF4: F4 90 80 80 gives 0x110000.
        if (c > 0x10FFFF)
            return fail(Kind::codePointTooLarge);
        if (QChar::requiresSurrogates(c)) {
            out[written++] = QChar::highSurrogate(c);
            out[written++] = QChar::lowSurrogate(c);
        } else {
            out[written++] = char16_t(c);
        }
        i += length;
    }
    result.truncate(written);
    return result;
}

} // namespace velmora
