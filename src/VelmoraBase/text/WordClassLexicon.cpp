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
#include <mutex>

#include <sys/mman.h>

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

// The tables lie in one anonymous mapping of their exact size, counted
// before it is made: they go back to the system whole when the last copy of
// the lexicon goes, whatever the allocator would have kept of a heap block.
struct WordClassLexicon::Tables {
    // For each code point of the Basic Multilingual Plane, one more than the
    // place of its first range, or 0 when no entry begins with it.
    const quint32* places = nullptr;
    const FirstRange* firsts = nullptr;
    quint32 firstCount = 0;
    // Absent when a key does not begin with two code points in their
    // shortest UTF-8 form.
    const SecondRange* seconds = nullptr;
    void* block = nullptr;
    std::size_t blockSize = 0;

    Tables() = default;
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
    ~Tables()
    {
        if (block)
            ::munmap(block, blockSize);
    }

    // What one walk over the entries found.
    struct Walk {
        bool firstsSorted = true;
        bool withSeconds = true;
        quint32 firstCount = 0;
        quint32 secondCount = 0;
    };

    // Walks the entries once: counts the ranges, or writes them when given
    // room for them. Sorted keys hold the entries of each first code point
    // together, in rising order; within them, those of each second code
    // point follow one another in rising order too.
    static Walk walk(
        const WordClassLexicon& lexicon, bool withSeconds, FirstRange* firsts, SecondRange* seconds)
    {
        Walk found;
        found.withSeconds = withSeconds;
        char32_t lastFirst = 0;
        char32_t lastSecond = 0;
        bool firstHasSeconds = false;
        for (quint32 i = 0; i < quint32(lexicon.m_count); ++i) {
            const char* entry = lexicon.entryAt(i);
            const char32_t first = firstCodePoint(entry);
            if (found.firstCount > 0 && lastFirst == first) {
                if (firsts)
                    firsts[found.firstCount - 1].high = i + 1;
            } else if (found.firstCount > 0 && lastFirst > first) {
                found.firstsSorted = false;
                return found;
            } else {
                if (firsts)
                    firsts[found.firstCount] = { first, i, i + 1, found.secondCount, found.secondCount };
                ++found.firstCount;
                lastFirst = first;
                firstHasSeconds = false;
            }
            if (!found.withSeconds)
                continue;
            const auto head = shortestCodePoint(entry);
            if (!head || head->first != first) {
                found.withSeconds = false;
                continue;
            }
            if (entry[head->second] == '\0')
                continue;
            const auto next = shortestCodePoint(entry + head->second);
            if (!next || (firstHasSeconds && lastSecond > next->first)) {
                found.withSeconds = false;
                continue;
            }
            if (firstHasSeconds && lastSecond == next->first) {
                if (seconds)
                    seconds[found.secondCount - 1].high = i + 1;
                continue;
            }
            if (seconds)
                seconds[found.secondCount] = { next->first, i, i + 1 };
            ++found.secondCount;
            firstHasSeconds = true;
            lastSecond = next->first;
            if (firsts)
                firsts[found.firstCount - 1].secondHigh = found.secondCount;
        }
        return found;
    }

    // Nothing when the keys are not sorted by their first code point, or
    // when there is no room for the tables: every entry is then searched.
    static std::shared_ptr<const Tables> of(const WordClassLexicon& lexicon)
    {
        const Walk counted = walk(lexicon, true, nullptr, nullptr);
        if (!counted.firstsSorted)
            return nullptr;
        const std::size_t placesSize = 0x10000 * sizeof(quint32);
        const std::size_t firstsSize = counted.firstCount * sizeof(FirstRange);
        const std::size_t secondsSize = counted.withSeconds ? counted.secondCount * sizeof(SecondRange) : 0;
        auto tables = std::make_shared<Tables>();
        tables->blockSize = placesSize + firstsSize + secondsSize;
        void* block
            = ::mmap(nullptr, tables->blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return nullptr;
        tables->block = block;
        // A fresh anonymous mapping reads as zeros: no place is set yet.
        auto* places = static_cast<quint32*>(block);
        auto* firsts = reinterpret_cast<FirstRange*>(static_cast<char*>(block) + placesSize);
        auto* seconds = counted.withSeconds
            ? reinterpret_cast<SecondRange*>(static_cast<char*>(block) + placesSize + firstsSize)
            : nullptr;
        walk(lexicon, counted.withSeconds, firsts, seconds);
        for (quint32 i = 0; i < counted.firstCount; ++i) {
            if (firsts[i].codePoint < 0x10000)
                places[firsts[i].codePoint] = i + 1;
        }
        tables->places = places;
        tables->firsts = firsts;
        tables->firstCount = counted.firstCount;
        tables->seconds = seconds;
        return tables;
    }
};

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
    lexicon.m_tables = Tables::of(lexicon);
    return lexicon;
}

QString WordClassLexicon::expectedSha256()
{
    return QStringLiteral(VELMORA_WORD_CLASS_LEXICON_SHA256);
}

std::shared_ptr<const WordClassLexicon> WordClassLexicon::builtIn()
{
    static std::mutex mutex;
    static std::weak_ptr<const WordClassLexicon> held;
    static std::optional<bool> digestMatches;
    const std::lock_guard lock(mutex);
    if (std::shared_ptr<const WordClassLexicon> lexicon = held.lock())
        return lexicon;
    const QString expected = expectedSha256();
    const QResource resource(QString::fromLatin1(kResourcePath));
    if (expected.isEmpty() || !resource.isValid() || !resource.data()
        || resource.compressionAlgorithm() != QResource::NoCompression)
        return std::make_shared<const WordClassLexicon>();
    const uchar* data = resource.data();
    const qsizetype size = resource.size();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), size);
    // The bytes lie in the executable and do not change while it runs.
    if (!digestMatches)
        digestMatches = Sha256::hexDigest(bytes) == expected;
    if (!*digestMatches)
        return std::make_shared<const WordClassLexicon>();
    // The lexicon's ten megabytes stay in the executable, read in place; the
    // check reads all of them, a lookup a few pages. What the check brought
    // in goes back to the file at once, what the lookups did when the last
    // holder lets go.
    std::shared_ptr<const WordClassLexicon> lexicon(
        new WordClassLexicon(fromCompiled(bytes)), [data, size](const WordClassLexicon* done) {
            delete done;
            (void)ResidentPages::releaseReadOnlyData(data, size);
        });
    (void)ResidentPages::releaseReadOnlyData(data, size);
    held = lexicon;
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
    if (!m_tables)
        return { codePoint, 0, quint32(m_count) };
    const FirstRange* begin = m_tables->firsts;
    const FirstRange* end = begin + m_tables->firstCount;
    if (codePoint < 0x10000) {
        const quint32 place = m_tables->places[codePoint];
        return place == 0 ? FirstRange { codePoint, 0, 0 } : begin[place - 1];
    }
    const FirstRange* found = std::lower_bound(
        begin, end, codePoint, [](const FirstRange& range, char32_t c) { return range.codePoint < c; });
    if (found == end || found->codePoint != codePoint)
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
        if (characters == 0 && m_tables) {
            first = firstRange(c);
            low = first.low;
            high = first.high;
            if (low >= high)
                break;
            // With the second table every key begins with its first code
            // point in its shortest form, which `key` holds.
            shared = m_tables->seconds ? size : 0;
        } else if (characters == 1 && m_tables && m_tables->seconds) {
            const SecondRange* begin = m_tables->seconds + first.secondLow;
            const SecondRange* end = m_tables->seconds + first.secondHigh;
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
