/*
 * Encodes through QByteArray and decodes by hand, because the decoder must refuse what it cannot
 * read exactly. Both decode overloads meet in decodeUnits, which sorts each unit through a table,
 * gathers the six-bit values, checks the padding by count and then packs four values into three
 * bytes.
 */
#include "VelmoraBase/hash/Base64.h"

#include <array>

namespace velmora {

namespace {

// These markers are negative to stay clear of the values 0 to 63, so one lookup gives either a
// value or a class.
constexpr int kInvalid = -1;
constexpr int kPad = -2;
constexpr int kSpace = -3;

constexpr std::array<int, 256> makeTable()
{
    std::array<int, 256> table {};
    // A zeroed entry would read as "A", whose value is 0.
    table.fill(kInvalid);
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    table['='] = kPad;
    table[' '] = kSpace;
    table['\t'] = kSpace;
    table['\r'] = kSpace;
    table['\n'] = kSpace;
    return table;
}

constexpr std::array<int, 256> kTable = makeTable();

template <class Unit>
std::optional<QByteArray> decodeUnits(const Unit* units, qsizetype size, Base64::Whitespace whitespace)
{
    // Six-bit values of the significant characters, and how many of those
    // came before the first "=".
    QByteArray sextets;
    sextets.reserve(size);
    qsizetype padding = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto unit = static_cast<unsigned>(units[i]);
        // UTF-16 units can exceed the table, so the range is tested before indexing.
        const int value = unit < 256 ? kTable[unit] : kInvalid;
        if (value == kSpace) {
            if (whitespace == Base64::Whitespace::refused)
                return std::nullopt;
            continue;
        }
        if (value == kInvalid)
            return std::nullopt;
        if (value == kPad) {
            ++padding;
            continue;
        }
        if (padding > 0) // data after padding
            return std::nullopt;
        sextets.append(static_cast<char>(value));
    }

    // Skipped whitespace is not counted, so the multiple-of-4 rule applies to data and padding
    // alone: "TWE=" counts as 3 + 1.
    const qsizetype total = sextets.size() + padding;
    if (total % 4 != 0 || padding > 2)
        return std::nullopt;
    // One padding character follows three data characters, two follow two.
    const qsizetype tail = sextets.size() % 4;
    if ((padding == 0 && tail != 0) || (padding == 1 && tail != 3) || (padding == 2 && tail != 2))
        return std::nullopt;

    QByteArray data;
    data.reserve(sextets.size() * 3 / 4);
    const auto* s = reinterpret_cast<const unsigned char*>(sextets.constData());
    const qsizetype whole = sextets.size() - tail;
    for (qsizetype i = 0; i < whole; i += 4) {
        // "TWFu" gives 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
        const quint32 bits
            = (quint32(s[i]) << 18) | (quint32(s[i + 1]) << 12) | (quint32(s[i + 2]) << 6) | s[i + 3];
        data.append(static_cast<char>(bits >> 16));
        data.append(static_cast<char>((bits >> 8) & 0xFF));
        data.append(static_cast<char>(bits & 0xFF));
    }
    if (tail == 2) {
        // Two values carry 12 bits for one byte, leaving 4 spare. "TQ==" (19, 16) gives 77, "M";
        // "TR==" (19, 17) has a spare bit set and is refused, though it would give the same byte.
        if (s[whole + 1] & 0x0F)
            return std::nullopt;
        data.append(static_cast<char>((s[whole] << 2) | (s[whole + 1] >> 4)));
    } else if (tail == 3) {
        // Three values carry 18 bits for two bytes, leaving 2 spare that must be zero.
        if (s[whole + 2] & 0x03)
            return std::nullopt;
        data.append(static_cast<char>((s[whole] << 2) | (s[whole + 1] >> 4)));
        data.append(static_cast<char>(((s[whole + 1] & 0x0F) << 4) | (s[whole + 2] >> 2)));
    }
    return data;
}

} // namespace

QByteArray Base64::encode(QByteArrayView data)
{
    return data.toByteArray().toBase64();
}

QString Base64::encodeToString(QByteArrayView data)
{
    return QString::fromLatin1(encode(data));
}

std::optional<QByteArray> Base64::decode(QByteArrayView text, Whitespace whitespace)
{
    // Unsigned bytes put non-ASCII input at 128 to 255, where the table holds no letters, so it is
    // refused.
    return decodeUnits(reinterpret_cast<const unsigned char*>(text.data()), text.size(), whitespace);
}

std::optional<QByteArray> Base64::decode(QStringView text, Whitespace whitespace)
{
    return decodeUnits(text.utf16(), text.size(), whitespace);
}

} // namespace velmora
