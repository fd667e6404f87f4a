#include "VelmoraBase/text/LexicalTagger.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/text/IcuString.h"
#include "VelmoraBase/text/Transliteration.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraBase/text/WordClassLexiconDigest.h"

#include <QChar>
#include <QHash>
#include <QResource>
#include <QVarLengthArray>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velmora {

namespace {

// The compiled form: the magic, the entry count, the sum of the
// frequencies, one offset per entry, then the entries sorted by their UTF-8
// key bytes, each the key, a NUL, a flag byte (1 function word, 2 adverb),
// three little-endian 16-bit sense counts and a 32-bit frequency.
constexpr char kMagic[8] = { 'V', 'W', 'C', 'L', '2', 0, 0, 0 };
constexpr qsizetype kHeaderSize = 16;
constexpr qsizetype kSensesSize = 11;
// The longest Chinese word the route tries, in code points.
constexpr qsizetype kLongestHanWord = 16;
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

bool isHan(char32_t c)
{
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x323AF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Whether the code point at `at` is Han as isHan() says.
bool isHanAt(QStringView text, qsizetype at)
{
    char32_t c = text[at].unicode();
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        c = QChar::surrogateToUcs4(text[at], text[at + 1]);
    return isHan(c);
}

// Whether ICU's Chinese word iterator cuts `text` at both ends of each run
// of isHan() code points and cuts nothing else by its dictionary: every
// code point of such a run is of the Han script; no other code point is
// one ICU's dictionaries read (Han, Hiragana, Katakana, the scripts of
// Southeast Asia); none that joins what precedes it (extending, format,
// ZWJ) follows a run.
bool hanRunsStandAlone(QStringView text)
{
    bool afterHan = false;
    for (qsizetype at = 0; at < text.size();) {
        char32_t c = text[at].unicode();
        qsizetype step = 1;
        if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[at], text[at + 1]);
            step = 2;
        }
        at += step;
        const bool han = isHan(c);
        if (c < 0x80) {
            afterHan = false;
            continue;
        }
        // Every code point of these blocks is assigned and Han.
        const bool unifiedHan = (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
        if (unifiedHan) {
            afterHan = true;
            continue;
        }
        const auto script = UScriptCode(u_getIntPropertyValue(UChar32(c), UCHAR_SCRIPT));
        if (han != (script == USCRIPT_HAN))
            return false;
        if (!han) {
            if (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA
                || u_getIntPropertyValue(UChar32(c), UCHAR_WORD_BREAK) == U_WB_KATAKANA
                || u_getIntPropertyValue(UChar32(c), UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT)
                return false;
            if (afterHan) {
                const auto joins = u_getIntPropertyValue(UChar32(c), UCHAR_WORD_BREAK);
                if (joins == U_WB_EXTEND || joins == U_WB_FORMAT || joins == U_WB_ZWJ)
                    return false;
            }
        }
        afterHan = han;
    }
    return true;
}

// The Simplified form of each Traditional character of the unified Han
// blocks below U+A000 that ICU's "Hant-Hans" maps to one other character;
// every other character stands for itself. The dictionary lists Simplified
// words, so a Traditional word is looked up by this form. Built once, from
// one transform of every character on a line of its own.
constexpr char16_t kFoldFirst = 0x3400;
constexpr char16_t kFoldLast = 0x9FFF;

const std::vector<char16_t>& simplifiedForms()
{
    static const std::vector<char16_t> forms = [] {
        std::vector<char16_t> result(size_t(kFoldLast - kFoldFirst + 1));
        QString all;
        all.reserve(2 * qsizetype(result.size()));
        for (size_t i = 0; i < result.size(); ++i) {
            result[i] = char16_t(kFoldFirst + i);
            all.append(QChar(result[i]));
            all.append(u'\n');
        }
        const auto folded = Transliteration::transform(all, TransliterationId::hantHans);
        if (!folded)
            return result;
        const QList<QStringView> lines = QStringView(*folded).split(u'\n');
        if (lines.size() < qsizetype(result.size()))
            return result;
        for (size_t i = 0; i < result.size(); ++i) {
            const QStringView line = lines[qsizetype(i)];
            if (line.size() == 1 && line[0].unicode() >= kFoldFirst && line[0].unicode() <= kFoldLast)
                result[i] = line[0].unicode();
        }
        return result;
    }();
    return forms;
}

// `text` with each Traditional character in its Simplified form, unit for
// unit, into `folded`, whose room is reused; false, and `folded` left as it
// was, when it holds none.
bool foldToSimplified(QStringView text, QString& folded)
{
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < kFoldFirst || c > kFoldLast)
            continue;
        const char16_t simplified = simplifiedForms()[size_t(c - kFoldFirst)];
        if (simplified == c)
            continue;
        if (!any) {
            folded.resize(text.size());
            std::copy(text.begin(), text.end(), folded.begin());
            any = true;
        }
        folded[i] = QChar(simplified);
    }
    return any;
}

std::optional<QString> foldedToSimplified(QStringView text)
{
    QString folded;
    if (!foldToSimplified(text, folded))
        return std::nullopt;
    return folded;
}

// The tagger asks these of every word, so they read the code points in
// place. A lone surrogate is visited as it is: it is no Han character and no
// letter, as U+FFFD, which toUcs4() would give for it, is none.
bool isHanOnly(QStringView word)
{
    return !word.isEmpty() && UnicodeProperties::consistsOfScalars(word, [](char32_t c) { return isHan(c); });
}

bool isHanText(QStringView word)
{
    return UnicodeProperties::containsScalar(word, [](char32_t c) {
        return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x323AF) || (c >= 0xF900 && c <= 0xFAFF);
    });
}

bool hasLatinLetter(QStringView word)
{
    return UnicodeProperties::containsScalar(
        word, [](char32_t c) { return QChar::isLetter(c) && QChar::script(c) == QChar::Script_Latin; });
}

// A Latin word whose first letter is a capital.
bool isCapitalisedLatin(QStringView word)
{
    return !word.isEmpty() && word.front().isUpper()
        && QChar::script(word.front().unicode()) == QChar::Script_Latin;
}

struct Suffix {
    int wordClass; // 0 noun, 1 verb, 2 adjective
    const char16_t* ending;
    const char16_t* replacement;
};

// WordNet's regular inflections.
constexpr Suffix kSuffixRules[] = {
    { 0, u"s", u"" },
    { 0, u"ses", u"s" },
    { 0, u"xes", u"x" },
    { 0, u"zes", u"z" },
    { 0, u"ches", u"ch" },
    { 0, u"shes", u"sh" },
    { 0, u"men", u"man" },
    { 0, u"ies", u"y" },
    { 1, u"s", u"" },
    { 1, u"ies", u"y" },
    { 1, u"es", u"e" },
    { 1, u"es", u"" },
    { 1, u"ed", u"e" },
    { 1, u"ed", u"" },
    { 1, u"ing", u"e" },
    { 1, u"ing", u"" },
    { 2, u"er", u"" },
    { 2, u"est", u"" },
    { 2, u"er", u"e" },
    { 2, u"est", u"e" },
};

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
    // Every entry must lie inside the bytes with its NUL and counts.
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype offset = readUint32(bytes.constData() + kHeaderSize + 4 * i);
        if (offset < kHeaderSize + 4 * qsizetype(count) || offset >= bytes.size())
            return lexicon;
        const void* nul = std::memchr(bytes.constData() + offset, 0, size_t(bytes.size() - offset));
        if (!nul || static_cast<const char*>(nul) + kSensesSize > bytes.constData() + bytes.size())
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
        return fromCompiled(bytes);
    }();
    return lexicon;
}

const char* WordClassLexicon::entryAt(qsizetype index) const
{
    const char* base = m_bytes.constData();
    return base + readUint32(base + kHeaderSize + 4 * index);
}

qsizetype WordClassLexicon::lowerBound(const char* key, qsizetype low, qsizetype high) const
{
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (std::strcmp(entryAt(middle), key) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

qsizetype WordClassLexicon::prefixEnd(const char* key, qsizetype length, qsizetype low, qsizetype high) const
{
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (std::strncmp(entryAt(middle), key, size_t(length)) == 0)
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
    const QByteArray key = word.toUtf8();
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
        } else if (characters == 1 && m_secondRanges) {
            const auto begin = m_secondRanges->cbegin() + first.secondLow;
            const auto end = m_secondRanges->cbegin() + first.secondHigh;
            const auto found = std::lower_bound(begin, end, c,
                [](const SecondRange& range, char32_t code) { return range.codePoint < code; });
            if (found == end || found->codePoint != c)
                break;
            low = found->low;
            high = found->high;
        } else {
            low = lowerBound(key.constData(), low, high);
            if (low >= high || std::strncmp(entryAt(low), key.constData(), size_t(size)) != 0)
                break;
            high = prefixEnd(key.constData(), size, low, high);
        }
        // Of the keys that begin with `key`, `key` itself sorts first.
        const char* entry = entryAt(low);
        if (entry[size] == '\0') {
            const Senses senses = sensesOf(entry);
            if (senses.frequency > 0)
                words.append({ length, senses.frequency });
        }
    }
}

namespace {

// A word of a sentence as the break iterator or the lexicon cut it.
struct Piece {
    TextRange range;
    bool number;
};

} // namespace

struct LexicalTagger::Iterators {
    std::unique_ptr<icu::BreakIterator> sentences;
    std::unique_ptr<icu::BreakIterator> chineseWords;
    std::unique_ptr<icu::BreakIterator> englishWords;
    // The class of each word tagged so far: a text repeats its words, and a
    // lookup costs a lower-casing and up to twenty lexicon searches.
    QHash<QString, std::optional<WordClass>> classes;
    // Whether each capitalised word is a function word.
    QHash<QString, bool> functionWords;
    // Room reused from one sentence and one Han run to the next, so that
    // tagging a text does not allocate it again for each.
    QList<Piece> pieces;
    QList<Piece> cut;
    std::vector<double> score;
    std::vector<qsizetype> next;
    std::vector<bool> covered;
    QList<WordClassLexicon::Prefix> words;
    QList<WordClassLexicon::Prefix> foldedWords;
    QString foldedRun;
    QList<TextRange> routes;
};

namespace {

// Enough for the distinct words of a large library; past it the memo starts
// over rather than grow without end in a long-lived tagger.
constexpr qsizetype kMemoLimit = 200'000;

// The memo's value for `key`, computed and kept at the first time. Looked up
// without a copy of the key, which is made only when the memo keeps it; the
// kept key goes into `kept` when given, so that a word seen before costs no
// allocation.
template <typename Value, typename Compute>
Value memoized(QHash<QString, Value>& memo, QStringView key, Compute compute, QString* kept = nullptr)
{
    const auto found = memo.constFind(QString::fromRawData(key.data(), key.size()));
    if (found != memo.cend()) {
        if (kept)
            *kept = found.key();
        return *found;
    }
    if (memo.size() >= kMemoLimit)
        memo.clear();
    const Value value = compute();
    const QString copy = key.toString();
    memo.insert(copy, value);
    if (kept)
        *kept = copy;
    return value;
}

} // namespace

LexicalTagger::LexicalTagger() = default;

LexicalTagger::LexicalTagger(WordClassLexicon lexicon) : m_ownLexicon(std::move(lexicon)) { }

const WordClassLexicon& LexicalTagger::lexicon() const
{
    return m_ownLexicon ? *m_ownLexicon : WordClassLexicon::builtIn();
}

LexicalTagger::Iterators& LexicalTagger::iterators() const
{
    if (m_iterators)
        return *m_iterators;
    m_iterators = std::make_unique<Iterators>();
    UErrorCode status = U_ZERO_ERROR;
    iterators().sentences.reset(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    status = U_ZERO_ERROR;
    iterators().chineseWords.reset(icu::BreakIterator::createWordInstance(icu::Locale("zh"), status));
    status = U_ZERO_ERROR;
    iterators().englishWords.reset(icu::BreakIterator::createWordInstance(icu::Locale("en"), status));
    return *m_iterators;
}

LexicalTagger::~LexicalTagger() = default;

std::unique_ptr<WordTagger> LexicalTagger::independentCopy() const
{
    return m_ownLexicon ? std::make_unique<LexicalTagger>(*m_ownLexicon) : std::make_unique<LexicalTagger>();
}

QList<TextRange> LexicalTagger::sentences(QStringView text)
{
    QList<TextRange> result;
    icu::BreakIterator* iterator = iterators().sentences.get();
    if (text.isEmpty())
        return result;
    if (!iterator)
        return { { 0, text.size() } };
    const icu::UnicodeString alias = icuAlias(text);
    iterator->setText(alias);
    qsizetype start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        result.append(TextRange::fromBounds(start, end));
        start = end;
    }
    return result;
}

QList<TaggedWord> LexicalTagger::words(QStringView text, std::optional<TaggingLanguage> language)
{
    if (language)
        return wordsOfSentence(text, { 0, text.size() }, *language);
    QList<TaggedWord> result;
    for (const TextRange& sentence : sentences(text))
        result.append(
            wordsOfSentence(text, sentence, taggingLanguageOf(text.mid(sentence.location, sentence.length))));
    return result;
}

std::optional<WordClass> LexicalTagger::classOf(QStringView word) const
{
    if (word.isEmpty())
        return std::nullopt;
    if (isHanText(word)) {
        // A Traditional word has the class of its Simplified form; one the
        // dictionary lists only as written keeps that entry's.
        std::optional<WordClassLexicon::Senses> senses;
        if (const auto folded = foldedToSimplified(word))
            senses = lexicon().find(*folded);
        if (!senses)
            senses = lexicon().find(word);
        if (!senses || senses->functionWord)
            return std::nullopt;
        for (int i = 0; i < 3; ++i) {
            if (senses->counts[i] > 0)
                return static_cast<WordClass>(i);
        }
        return std::nullopt;
    }
    if (!hasLatinLetter(word))
        return std::nullopt;
    const QString lower = word.toString().toLower();
    std::array<int, 3> counts {};
    bool known = false;
    if (const auto senses = lexicon().find(lower)) {
        if (senses->functionWord)
            return std::nullopt;
        // "again", "quickly": an adverb and nothing else; its endings are
        // no inflection.
        if (senses->adverb && senses->counts == std::array<quint16, 3> {})
            return std::nullopt;
        known = true;
        for (int i = 0; i < 3; ++i)
            counts[i] = senses->counts[i];
    }
    for (const Suffix& rule : kSuffixRules) {
        const QStringView ending(rule.ending);
        if (!lower.endsWith(ending) || lower.size() <= ending.size())
            continue;
        const QString lemma = lower.chopped(ending.size()) + QString::fromUtf16(rule.replacement);
        const auto senses = lexicon().find(lemma);
        if (!senses || senses->functionWord || senses->counts[rule.wordClass] == 0)
            continue;
        known = true;
        counts[rule.wordClass] = std::max<int>(counts[rule.wordClass], senses->counts[rule.wordClass]);
    }
    if (!known)
        return WordClass::noun;
    int best = -1;
    for (int i = 0; i < 3; ++i) {
        if (counts[i] > 0 && (best < 0 || counts[i] > counts[best]))
            best = i;
    }
    return best < 0 ? std::nullopt : std::optional<WordClass>(static_cast<WordClass>(best));
}

const QList<TextRange>& LexicalTagger::hanWords(QStringView run)
{
    const qsizetype size = run.size();
    // The best route from each position to the run's end: the sum of the
    // log probabilities of its words and where its first word ends. A code
    // point that starts no dictionary word is a word of its own at the
    // lowest probability, and stays uncovered.
    const double logTotal = std::log(double(std::max<quint32>(lexicon().totalFrequency(), 1)));
    Iterators& room = iterators();
    std::vector<double>& score = room.score;
    std::vector<qsizetype>& next = room.next;
    std::vector<bool>& covered = room.covered;
    score.assign(size_t(size) + 1, 0.0);
    next.assign(size_t(size) + 1, size);
    covered.assign(size_t(size) + 1, false);
    QList<WordClassLexicon::Prefix>& words = room.words;
    // Traditional text is routed through the words of its Simplified form
    // as well as through those written as it is.
    const bool folded = foldToSimplified(run, room.foldedRun);
    const QStringView foldedRun = room.foldedRun;
    QList<WordClassLexicon::Prefix>& foldedWords = room.foldedWords;
    for (qsizetype i = size - 1; i >= 0; --i) {
        if (run[i].isLowSurrogate() && i > 0 && run[i - 1].isHighSurrogate())
            continue;
        const qsizetype single = run[i].isHighSurrogate() && i + 1 < size ? 2 : 1;
        double best = -logTotal + score[size_t(i + single)];
        qsizetype end = i + single;
        bool known = false;
        lexicon().prefixes(run.mid(i), kLongestHanWord, words);
        if (folded) {
            lexicon().prefixes(foldedRun.mid(i), kLongestHanWord, foldedWords);
            words.append(foldedWords);
        }
        for (const WordClassLexicon::Prefix& word : std::as_const(words)) {
            const double candidate
                = std::log(double(word.frequency)) - logTotal + score[size_t(i + word.length)];
            if (!known || candidate > best) {
                best = candidate;
                end = i + word.length;
                known = true;
            }
        }
        score[size_t(i)] = best;
        next[size_t(i)] = end;
        covered[size_t(i)] = known;
    }
    QList<TextRange>& result = room.routes;
    result.clear();
    qsizetype uncovered = -1;
    const auto flushUncovered = [&](qsizetype end) {
        if (uncovered < 0)
            return;
        // What the dictionary does not know, ICU's dictionary cuts.
        const QStringView stretch = run.mid(uncovered, end - uncovered);
        icu::BreakIterator* iterator = iterators().chineseWords.get();
        if (!iterator) {
            result.append(TextRange::fromBounds(uncovered, end));
        } else {
            const icu::UnicodeString alias = icuAlias(stretch);
            iterator->setText(alias);
            int32_t start = iterator->first();
            for (int32_t stop = iterator->next(); stop != icu::BreakIterator::DONE;
                 start = stop, stop = iterator->next())
                result.append(TextRange::fromBounds(uncovered + start, uncovered + stop));
        }
        uncovered = -1;
    };
    for (qsizetype i = 0; i < size; i = next[size_t(i)]) {
        if (covered[size_t(i)]) {
            flushUncovered(i);
            result.append(TextRange::fromBounds(i, next[size_t(i)]));
        } else if (uncovered < 0) {
            uncovered = i;
        }
    }
    flushUncovered(size);
    return result;
}

QList<TaggedWord> LexicalTagger::wordsOfSentence(
    QStringView text, TextRange sentence, TaggingLanguage language)
{
    icu::BreakIterator* iterator = language == TaggingLanguage::simplifiedChinese
        ? iterators().chineseWords.get()
        : iterators().englishWords.get();
    QList<TaggedWord> result;
    if (!iterator || sentence.isEmpty())
        return result;
    const QStringView part = text.mid(sentence.location, sentence.length);
    QList<Piece>& pieces = iterators().pieces;
    pieces.clear();
    // The words ICU finds in a stretch of the sentence beginning at `offset`.
    const auto appendIcuPieces = [&](qsizetype offset, qsizetype length) {
        const icu::UnicodeString alias = icuAlias(part.mid(offset, length));
        iterator->setText(alias);
        int32_t start = iterator->first();
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
             start = end, end = iterator->next()) {
            const int32_t status = iterator->getRuleStatus();
            if (status < UBRK_WORD_NONE_LIMIT)
                continue;
            pieces.append(
                { TextRange::fromBounds(offset + start, offset + end), status < UBRK_WORD_NUMBER_LIMIT });
        }
    };
    const bool hanByLexicon = lexicon().totalFrequency() > 0;
    const bool direct
        = hanByLexicon && language == TaggingLanguage::simplifiedChinese && hanRunsStandAlone(part);
    if (direct) {
        // ICU would cut each Han run by its own dictionary only for the
        // lexicon to cut it again: the runs go to the lexicon directly and
        // ICU reads what lies between them.
        qsizetype at = 0;
        while (at < part.size()) {
            const bool han = isHanAt(part, at);
            qsizetype end = at;
            while (end < part.size() && isHanAt(part, end) == han)
                end += part[end].isHighSurrogate() && end + 1 < part.size() && part[end + 1].isLowSurrogate()
                    ? 2
                    : 1;
            if (!han) {
                appendIcuPieces(at, end - at);
            } else {
                for (const TextRange& word : hanWords(part.mid(at, end - at)))
                    pieces.append({ { at + word.location, word.length }, false });
            }
            at = end;
        }
    } else {
        appendIcuPieces(0, part.size());
    }
    // ICU cuts Han runs by a dictionary of its own; the lexicon's words and
    // frequencies decide instead, so that its words stay whole.
    if (hanByLexicon && !direct) {
        QList<Piece>& cut = iterators().cut;
        cut.clear();
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const auto han = [&](qsizetype at) {
                return !pieces[at].number
                    && isHanOnly(part.mid(pieces[at].range.location, pieces[at].range.length));
            };
            if (!han(i)) {
                cut.append(pieces[i]);
                continue;
            }
            qsizetype last = i;
            while (last + 1 < pieces.size() && pieces[last + 1].range.location == pieces[last].range.end()
                && han(last + 1))
                ++last;
            const qsizetype runStart = pieces[i].range.location;
            const QStringView run = part.mid(runStart, pieces[last].range.end() - runStart);
            for (const TextRange& word : hanWords(run))
                cut.append({ { runStart + word.location, word.length }, false });
            i = last;
        }
        std::swap(pieces, cut);
    }
    const auto isNamePart = [&](const Piece& piece) {
        const QStringView word = part.mid(piece.range.location, piece.range.length);
        if (piece.number || !isCapitalisedLatin(word) || isHanText(word))
            return false;
        return !memoized(iterators().functionWords, word, [&] {
            const auto senses = lexicon().find(word.toString().toLower());
            return senses && senses->functionWord;
        });
    };
    result.reserve(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        qsizetype last = i;
        if (isNamePart(pieces[i])) {
            while (last + 1 < pieces.size() && isNamePart(pieces[last + 1])
                && pieces[last + 1].range.location == pieces[last].range.end() + 1
                && part[pieces[last].range.end()] == u' ')
                ++last;
        }
        const TextRange range = TextRange::fromBounds(pieces[i].range.location, pieces[last].range.end());
        const QStringView spelling = part.mid(range.location, range.length);
        QString word;
        std::optional<WordClass> tag;
        if (last > i) {
            word = spelling.toString();
            tag = WordClass::noun;
        } else if (pieces[i].number) {
            word = spelling.toString();
        } else {
            tag = memoized(
                iterators().classes, spelling, [&] { return classOf(spelling); }, &word);
        }
        result.append({ std::move(word), { sentence.location + range.location, range.length }, tag });
        i = last;
    }
    return result;
}

} // namespace velmora
