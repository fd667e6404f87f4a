// The word-class lexicon: the compiled dictionary's checks, its look-ups by
// key and the Chinese words a text begins with.

#include "VelmoraBase/text/LexicalTagger.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/process/ResidentPages.h"
#include "VelmoraBase/text/WordClassLexiconDigest.h"

#include <QResource>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

// The compiled form: the magic, the entry count, the sum of the
// frequencies, one offset per entry, then the entries sorted by their UTF-8
// key bytes, each the key, a NUL, a flag byte (1 function word, 2 adverb),
// three little-endian 16-bit sense counts and a 32-bit frequency.
constexpr char kMagic[8] = { 'V', 'W', 'C', 'L', '2', 0, 0, 0 };
constexpr qsizetype kHeaderSize = 16;
constexpr qsizetype kSensesSize = 11;
constexpr char kResourcePath[] = ":/WordClasses.lexicon";

quint32 readUint32(const char* at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

quint16 readUint16(const char* at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return quint16(bytes[0] | bytes[1] << 8);
}

// The first code point of a NUL-terminated UTF-8 key; a byte that begins
// no sequence stands for itself above the code points.
char32_t firstCodePoint(const char* key)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(key);
    const auto continues = [&](int i) { return (bytes[i] & 0xC0) == 0x80; };
    if (bytes[0] < 0x80)
        return bytes[0];
    if ((bytes[0] & 0xE0) == 0xC0 && continues(1))
        return char32_t(bytes[0] & 0x1F) << 6 | (bytes[1] & 0x3F);
    if ((bytes[0] & 0xF0) == 0xE0 && continues(1) && continues(2))
        return char32_t(bytes[0] & 0x0F) << 12 | char32_t(bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F);
    if ((bytes[0] & 0xF8) == 0xF0 && continues(1) && continues(2) && continues(3))
        return char32_t(bytes[0] & 0x07) << 18 | char32_t(bytes[1] & 0x3F) << 12
            | char32_t(bytes[2] & 0x3F) << 6 | (bytes[3] & 0x3F);
    return 0x110000 + bytes[0];
}

// The code point a UTF-8 sequence at `key` begins with and the bytes it
// takes, when they are its shortest form; nothing otherwise (an end, a byte
// that begins no sequence, a longer form, a surrogate, past U+10FFFF).
std::optional<std::pair<char32_t, int>> shortestCodePoint(const char* key)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(key);
    const auto continues = [&](int i) { return (bytes[i] & 0xC0) == 0x80; };
    if (bytes[0] == 0)
        return std::nullopt;
    if (bytes[0] < 0x80)
        return std::pair { char32_t(bytes[0]), 1 };
    char32_t c = 0;
    int size = 0;
    if ((bytes[0] & 0xE0) == 0xC0 && continues(1)) {
        c = char32_t(bytes[0] & 0x1F) << 6 | (bytes[1] & 0x3F);
        size = 2;
    } else if ((bytes[0] & 0xF0) == 0xE0 && continues(1) && continues(2)) {
        c = char32_t(bytes[0] & 0x0F) << 12 | char32_t(bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F);
        size = 3;
    } else if ((bytes[0] & 0xF8) == 0xF0 && continues(1) && continues(2) && continues(3)) {
        c = char32_t(bytes[0] & 0x07) << 18 | char32_t(bytes[1] & 0x3F) << 12 | char32_t(bytes[2] & 0x3F) << 6
            | (bytes[3] & 0x3F);
        size = 4;
    } else {
        return std::nullopt;
    }
    const int shortest = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (size != shortest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return std::nullopt;
    return std::pair { c, size };
}

template <typename Bytes> void appendUtf8(Bytes& bytes, char32_t c)
{
    if (c < 0x80) {
        bytes.append(char(c));
    } else if (c < 0x800) {
        bytes.append(char(0xC0 | (c >> 6)));
        bytes.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        bytes.append(char(0xE0 | (c >> 12)));
        bytes.append(char(0x80 | ((c >> 6) & 0x3F)));
        bytes.append(char(0x80 | (c & 0x3F)));
    } else {
        bytes.append(char(0xF0 | (c >> 18)));
        bytes.append(char(0x80 | ((c >> 12) & 0x3F)));
        bytes.append(char(0x80 | ((c >> 6) & 0x3F)));
        bytes.append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

WordClassLexicon WordClassLexicon::fromCompiled(QByteArray bytes)
{
    WordClassLexicon lexicon;
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        return lexicon;
    const quint32 count = readUint32(bytes.constData() + 8);
    if (qsizetype(count) > (bytes.size() - kHeaderSize) / 4)
        return lexicon;
    lexicon.m_total = readUint32(bytes.constData() + 12);
    // Every entry must lie inside the bytes with its NUL and, after it, its
    // flags, counts and frequency.
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype offset = readUint32(bytes.constData() + kHeaderSize + 4 * i);
        if (offset < kHeaderSize + 4 * qsizetype(count) || offset >= bytes.size())
            return lexicon;
        const void* nul = std::memchr(bytes.constData() + offset, 0, size_t(bytes.size() - offset));
        if (!nul || static_cast<const char*>(nul) + 1 + kSensesSize > bytes.constData() + bytes.size())
            return lexicon;
    }
    lexicon.m_bytes = std::move(bytes);
    lexicon.m_count = count;
    // Sorted keys hold the entries of each first code point together, in
    // rising order; anything else gets no table and is searched whole.
    auto ranges = std::make_shared<std::vector<FirstRange>>();
    // Within a first code point's entries, those of each second code point
    // follow one another in rising order too.
    auto seconds = std::make_shared<std::vector<SecondRange>>();
    for (qsizetype i = 0; i < lexicon.m_count; ++i) {
        const char* entry = lexicon.entryAt(i);
        const char32_t first = firstCodePoint(entry);
        const bool sameFirst = !ranges->empty() && ranges->back().codePoint == first;
        if (sameFirst) {
            ranges->back().high = i + 1;
        } else if (!ranges->empty() && ranges->back().codePoint > first) {
            ranges.reset();
            seconds.reset();
            break;
        } else {
            ranges->push_back({ first, i, i + 1, qsizetype(seconds ? seconds->size() : 0),
                qsizetype(seconds ? seconds->size() : 0) });
        }
        if (!seconds)
            continue;
        const auto head = shortestCodePoint(entry);
        if (!head || head->first != first) {
            seconds.reset();
            continue;
        }
        if (entry[head->second] == '\0')
            continue;
        const auto next = shortestCodePoint(entry + head->second);
        if (!next) {
            seconds.reset();
            continue;
        }
        FirstRange& range = ranges->back();
        if (range.secondHigh > range.secondLow && seconds->back().codePoint == next->first) {
            seconds->back().high = quint32(i + 1);
            continue;
        }
        if (range.secondHigh > range.secondLow && seconds->back().codePoint > next->first) {
            seconds.reset();
            continue;
        }
        seconds->push_back({ next->first, quint32(i), quint32(i + 1) });
        range.secondHigh = qsizetype(seconds->size());
    }
    // Grown one entry at a time, the tables would keep up to twice their
    // size for the process's life.
    if (ranges)
        ranges->shrink_to_fit();
    if (seconds)
        seconds->shrink_to_fit();
    lexicon.m_firstRanges = std::move(ranges);
    if (lexicon.m_firstRanges) {
        lexicon.m_secondRanges = std::move(seconds);
        auto places = std::make_shared<std::vector<quint32>>(0x10000, 0);
        for (std::size_t i = 0; i < lexicon.m_firstRanges->size(); ++i) {
            const char32_t c = (*lexicon.m_firstRanges)[i].codePoint;
            if (c < 0x10000)
                (*places)[c] = quint32(i + 1);
        }
        lexicon.m_firstPlaces = std::move(places);
    }
    return lexicon;
}

QString WordClassLexicon::expectedSha256()
{
    return QStringLiteral(VELMORA_WORD_CLASS_LEXICON_SHA256);
}

const WordClassLexicon& WordClassLexicon::builtIn()
{
    static const WordClassLexicon lexicon = [] {
        const QString expected = expectedSha256();
        const QResource resource(QString::fromLatin1(kResourcePath));
        if (expected.isEmpty() || !resource.isValid() || !resource.data()
            || resource.compressionAlgorithm() != QResource::NoCompression)
            return WordClassLexicon();
        const QByteArray bytes
            = QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
        if (Sha256::hexDigest(bytes) != expected)
            return WordClassLexicon();
        WordClassLexicon checked = fromCompiled(bytes);
        // The digest and the check read all of the lexicon's ten megabytes,
        // which lie in the executable; a lookup reads a few pages of them.
        // What the check brought in goes back to the file.
        (void)ResidentPages::releaseReadOnlyData(resource.data(), resource.size());
        return checked;
    }();
    return lexicon;
}

const char* WordClassLexicon::entryAt(qsizetype index) const
{
    const char* base = m_bytes.constData();
    return base + readUint32(base + kHeaderSize + 4 * index);
}

qsizetype WordClassLexicon::lowerBound(const char* key, qsizetype low, qsizetype high, qsizetype shared) const
{
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (std::strcmp(entryAt(middle) + shared, key + shared) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

qsizetype WordClassLexicon::prefixEnd(
    const char* key, qsizetype length, qsizetype low, qsizetype high, qsizetype shared) const
{
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (std::strncmp(entryAt(middle) + shared, key + shared, size_t(length - shared)) == 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

WordClassLexicon::FirstRange WordClassLexicon::firstRange(char32_t codePoint) const
{
    if (!m_firstRanges)
        return { codePoint, 0, m_count };
    const std::vector<FirstRange>& ranges = *m_firstRanges;
    if (m_firstPlaces && codePoint < 0x10000) {
        const quint32 place = (*m_firstPlaces)[codePoint];
        return place == 0 ? FirstRange { codePoint, 0, 0 } : ranges[place - 1];
    }
    const auto found = std::lower_bound(ranges.cbegin(), ranges.cend(), codePoint,
        [](const FirstRange& range, char32_t c) { return range.codePoint < c; });
    if (found == ranges.cend() || found->codePoint != codePoint)
        return { codePoint, 0, 0 };
    return *found;
}

namespace {

WordClassLexicon::Senses sensesOf(const char* entry)
{
    const char* senses = entry + std::strlen(entry) + 1;
    WordClassLexicon::Senses result;
    result.functionWord = (senses[0] & 1) != 0;
    result.adverb = (senses[0] & 2) != 0;
    for (int i = 0; i < 3; ++i)
        result.counts[i] = readUint16(senses + 1 + 2 * i);
    result.frequency = readUint32(senses + 7);
    return result;
}

} // namespace

std::optional<WordClassLexicon::Senses> WordClassLexicon::find(QStringView word) const
{
    if (m_count == 0 || word.isEmpty())
        return std::nullopt;
    // The key in UTF-8, NUL terminated: encoded in place, without an
    // allocation, for a word of whole code points (looked up for nearly
    // every word tagged); one with a lone surrogate is encoded by Qt.
    QVarLengthArray<char, 4 * kLongestHanWord + 1> key;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t c = word[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(word[i], word[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c)) {
            const QByteArray encoded = word.toUtf8();
            key.clear();
            key.append(encoded.constData(), encoded.size());
            break;
        }
        appendUtf8(key, c);
    }
    key.append('\0');
    const FirstRange range = firstRange(firstCodePoint(key.constData()));
    const qsizetype at = lowerBound(key.constData(), range.low, range.high);
    if (at < range.high && std::strcmp(entryAt(at), key.constData()) == 0)
        return sensesOf(entryAt(at));
    return std::nullopt;
}

void WordClassLexicon::prefixes(QStringView text, qsizetype maxCharacters, QList<Prefix>& words) const
{
    words.clear();
    if (m_count == 0)
        return;
    // The key so far in UTF-8, NUL terminated; the entries in [low, high)
    // are those that begin with it.
    QVarLengthArray<char, 4 * kLongestHanWord + 1> key;
    qsizetype low = 0;
    qsizetype high = m_count;
    qsizetype length = 0;
    // The bytes of `key` every entry in [low, high) begins with, which the
    // searches need not compare again.
    qsizetype shared = 0;
    FirstRange first;
    for (qsizetype characters = 0; characters < maxCharacters && length < text.size(); ++characters) {
        char32_t c = text[length].unicode();
        qsizetype step = 1;
        if (QChar::isHighSurrogate(c) && length + 1 < text.size() && text[length + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[length], text[length + 1]);
            step = 2;
        } else if (QChar::isSurrogate(c)) {
            c = QChar::ReplacementCharacter;
        }
        length += step;
        if (!key.isEmpty())
            key.removeLast();
        appendUtf8(key, c);
        const qsizetype size = key.size();
        key.append('\0');
        if (characters == 0 && m_firstRanges) {
            first = firstRange(c);
            low = first.low;
            high = first.high;
            if (low >= high)
                break;
            // With the second table every key begins with its first code
            // point in its shortest form, which `key` holds.
            shared = m_secondRanges ? size : 0;
        } else if (characters == 1 && m_secondRanges) {
            const auto begin = m_secondRanges->cbegin() + first.secondLow;
            const auto end = m_secondRanges->cbegin() + first.secondHigh;
            const auto found = std::lower_bound(begin, end, c,
                [](const SecondRange& range, char32_t code) { return range.codePoint < code; });
            if (found == end || found->codePoint != c)
                break;
            low = found->low;
            high = found->high;
            shared = size;
        } else {
            low = lowerBound(key.constData(), low, high, shared);
            if (low >= high
                || std::strncmp(entryAt(low) + shared, key.constData() + shared, size_t(size - shared)) != 0)
                break;
            high = prefixEnd(key.constData(), size, low, high, shared);
            shared = size;
        }
        // Of the keys that begin with `key`, `key` itself sorts first; its
        // frequency follows its NUL, flag byte and sense counts.
        const char* entry = entryAt(low);
        if (entry[size] == '\0') {
            const quint32 frequency = readUint32(entry + size + 1 + 7);
            if (frequency > 0)
                words.append({ length, frequency });
        }
    }
}

} // namespace velmora
