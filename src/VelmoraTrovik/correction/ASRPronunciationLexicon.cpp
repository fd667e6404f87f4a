/*
 * Turns CMU-style dictionary text into a compact byte form and answers pronunciation lookups
 * straight from those bytes. Text that parses is sorted, encoded and handed to fromCompiled, which
 * checks the structure, records where each word starts and computes the digest, so parsed and
 * embedded dictionaries pass the same checks. Lookups binary-search the record offsets and decode
 * one word at a time, relying on those checks instead of repeating bounds tests. Copies share one
 * Storage, whose contents stay fixed after construction except for the map that english() fills
 * once. Han text bypasses the dictionary and is read through pinyin transliteration, though it
 * still needs a valid lexicon.
 */
#include "VelmoraTrovik/correction/ASRPronunciationLexicon.h"

#include "VelmoraBase/text/TextTrimming.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/Sha256Stream.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/Transliteration.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QSet>
#include <QSysInfo>
#include <QtEndian>

#include <unicode/uversion.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

namespace velmora {

namespace {

// This limit and the two after it must stay below 256, because the compiled form stores each of
// these counts in one byte. fromCompiled enforces the same limits, so lowering one makes it refuse
// dictionaries compiled under the larger value.
constexpr int maximumPronunciationsPerWord = 16;
constexpr int maximumWordLength = 64;
constexpr int maximumPhonesPerLine = 64;
constexpr int maximumPhraseWords = 4;
// Bounds the product of the choices per word in a phrase: two words with 16 pronunciations each
// give exactly 256 and pass, while a third word with two choices would give 512 and be refused.
constexpr qsizetype maximumCombinations = 256;

bool isAsciiLetter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Lower case of the "en_US_POSIX" locale, without ICU for plain ASCII.
QString posixLower(QStringView text)
{
    if (isAscii(text))
        return text.toString().toLower();
    return TextFolding::folded(text, FoldOption::lowercase);
}

bool isLineBreak(char32_t c)
{
    // The range covers line feed, vertical tab, form feed and carriage return; the rest are next
    // line, line separator and paragraph separator. CR LF therefore counts as two breaks with an
    // empty line between them.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

QString trimmedSpaces(QStringView text)
{
    // Strips tabs and space separators from both ends, but no line breaks; the parser has already
    // cut the text at those. Text made up of spaces leaves start equal to end and yields an empty
    // string.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u'\t' || text[start].category() == QChar::Separator_Space))
        ++start;
    while (end > start && (text[end - 1] == u'\t' || text[end - 1].category() == QChar::Separator_Space))
        --end;
    return text.mid(start, end - start).toString();
}

bool isNumericText(QStringView text)
{
    // The empty check matters because a test over no scalars has nothing to fail: "word()" must
    // not pass as a numbered variant.
    return !text.isEmpty() && UnicodeProperties::consistsOfScalars(text, [](char32_t c) {
        return UnicodeProperties::isNumeric(c);
    });
}

bool isToneMark(char32_t c)
{
    // Combining grave, acute, macron and caron, the four pinyin tone marks. The combining
    // diaeresis U+0308 is left out on purpose, since it belongs to the vowel ü and not to the
    // tone.
    return c == 0x0300 || c == 0x0301 || c == 0x0304 || c == 0x030C;
}

} // namespace

// The numbers are written into the compiled header and matched as plain integers in reasonOf, so
// they are part of the format. fromCompiled also uses the last value as its upper bound for a
// known status.
enum class ASRPronunciationLexicon::Status : quint32 {
    valid = 0,
    resourceUnavailable = 1,
    invalidSize = 2,
    invalidEntryLimit = 3,
};

struct ASRPronunciationLexicon::Storage {
    // For a valid lexicon this hashes the policy version, the system line and the entries; for an
    // invalid one, the policy version and the reason.
    QString digest;
    bool isValid = false;
    qint64 entryCount = 0;
    qint64 rejectedLineCount = 0;
    QByteArray compiled;
    // Where each word's record starts in `compiled`, words ascending.
    std::vector<quint32> records;
    // Guards the lazy fill of the map below. Both are mutable because the Storage is shared as
    // const, and the flag lives here so that all copies of a lexicon fill the map once between
    // them.
    mutable std::once_flag englishBuilt;
    mutable std::map<QString, QList<Pronunciation>> english;
};

namespace {

// The compiled form, little-endian: the magic, the status, the word count and
// the rejected-line count, then one record per word in ascending order:
//   u8 length, the word's bytes (a to z and inner apostrophes),
//   u8 pronunciation count, then per pronunciation in order:
//   u8 phone count, one u8 per phone (its index in phones()).
// Phone indices follow the phones' alphabetical order, so byte order of a
// pronunciation is its phone-list order.
constexpr char compiledMagic[8] = { 'V', 'L', 'M', 'L', 'E', 'X', '0', '1' };
// 8 bytes of magic, 4 of status, 4 of word count and 8 of rejected lines; the first record starts
// at offset 24.
constexpr qsizetype compiledHeaderSize = 24;

QByteArray compiledHeader(quint32 status, quint32 wordCount, quint64 rejectedLines)
{
    // The buffer can start uninitialized because the four writes below cover bytes 0 to 7, 8 to
    // 11, 12 to 15 and 16 to 23 without a gap.
    QByteArray header(compiledHeaderSize, Qt::Uninitialized);
    std::memcpy(header.data(), compiledMagic, sizeof compiledMagic);
    qToLittleEndian(status, header.data() + 8);
    qToLittleEndian(wordCount, header.data() + 12);
    qToLittleEndian(rejectedLines, header.data() + 16);
    return header;
}

QStringView reasonOf(quint32 status)
{
    switch (status) {
    case 2:
        return u"invalid-size";
    case 3:
        return u"invalid-entry-limit";
    default:
        return u"resource-unavailable";
    }
}

bool isCompiledWord(const uchar* word, qsizetype length)
{
    // Accepts lower case only, unlike isEnglishWord, so a compiled word has a single spelling. The
    // first and last bytes must be letters, which also keeps the neighbour reads around an
    // apostrophe inside the word.
    const auto letter = [](uchar c) { return c >= 'a' && c <= 'z'; };
    if (length < 1 || !letter(word[0]) || !letter(word[length - 1]))
        return false;
    for (qsizetype i = 1; i + 1 < length; ++i) {
        if (!letter(word[i]) && !(word[i] == '\'' && letter(word[i - 1]) && letter(word[i + 1])))
            return false;
    }
    return true;
}

// Strict byte order with a prefix first: words and pronunciations must be
// ascending and distinct.
bool ascends(const uchar* before, qsizetype beforeLength, const uchar* after, qsizetype afterLength)
{
    // memcmp compares unsigned bytes over the shared length, and the shorter one wins a tie: "can"
    // comes before "can't" because the first three bytes match and 3 < 5. Equal sequences return
    // false, which is how duplicates are refused.
    const int order = std::memcmp(before, after, size_t(std::min(beforeLength, afterLength)));
    return order < 0 || (order == 0 && beforeLength < afterLength);
}

} // namespace

ASRPronunciationLexicon::ASRPronunciationLexicon(std::shared_ptr<const Storage> storage)
    : m_storage(std::move(storage))
{
}

ASRPronunciationLexicon ASRPronunciationLexicon::invalid(Status status, qint64 rejectedLines)
{
    auto storage = std::make_shared<Storage>();
    // The digest depends on the reason but not on the rejected-line count, so two invalid lexicons
    // can share a digest and still compare unequal.
    storage->digest = LongSessionStableSHA256::hexDigest(
        policyVersion.toString() + u'|' + reasonOf(quint32(status)).toString());
    storage->rejectedLineCount = rejectedLines;
    // Even an invalid lexicon has a compiled form, a bare header, so its status and rejected-line
    // count survive a round trip through fromCompiled.
    storage->compiled = compiledHeader(quint32(status), 0, quint64(rejectedLines));
    return ASRPronunciationLexicon(std::move(storage));
}

ASRPronunciationLexicon ASRPronunciationLexicon::unavailable()
{
    return invalid(Status::resourceUnavailable, 0);
}

ASRPronunciationLexicon ASRPronunciationLexicon::fromCompiled(const QByteArray& compiled)
{
    const qsizetype size = compiled.size();
    // The size test must come first: it makes the comparison of the magic and the fixed-offset
    // reads below stay inside the data.
    if (size < compiledHeaderSize
        || std::memcmp(compiled.constData(), compiledMagic, sizeof compiledMagic) != 0)
        return unavailable();
    const auto* data = reinterpret_cast<const uchar*>(compiled.constData());
    const quint32 status = qFromLittleEndian<quint32>(data + 8);
    const quint32 wordCount = qFromLittleEndian<quint32>(data + 12);
    const quint64 rejected = qFromLittleEndian<quint64>(data + 16);
    // The count is stored unsigned but kept as qint64, so a value above the signed maximum would
    // turn negative in the cast.
    if (rejected > quint64(std::numeric_limits<qint64>::max()))
        return unavailable();
    if (status != quint32(Status::valid)) {
        // An invalid form must be exactly a header with no words. An unknown status, a word count
        // or extra bytes make it malformed, and the result is then the unavailable lexicon
        // instead.
        if (status > quint32(Status::invalidEntryLimit) || wordCount != 0 || size != compiledHeaderSize)
            return unavailable();
        return invalid(Status(status), qint64(rejected));
    }
    // Checked before the reserve below, so a corrupt count cannot request a huge allocation.
    if (wordCount > maximumDictionaryEntries)
        return unavailable();

    // Phone names have one or two letters and no terminator here, so size tells how many bytes to
    // copy: "B" has size 1, "CH" size 2.
    struct PhoneName {
        char text[2];
        qsizetype size;
    };
    static const std::vector<PhoneName> phoneNames = [] {
        std::vector<PhoneName> names;
        for (const QString& phone : phones())
            names.push_back(
                { { char(phone[0].unicode()), phone.size() > 1 ? char(phone[1].unicode()) : '\0' },
                    phone.size() });
        return names;
    }();
    const auto phoneCount = uchar(phoneNames.size());

    // One pass checks every record, indexes the words and hashes the digest
    // text: the lines LongSessionStableSHA256 would hash, as their UTF-8,
    // written a buffer at a time.
    auto storage = std::make_shared<Storage>();
    storage->records.reserve(wordCount);
    Sha256Stream digest;
    // The ICU and system versions go into the digest, so the same dictionary bytes give different
    // digests on different systems. The compiled bytes do not contain this line.
    digest.add(policyVersion.toString().toUtf8() + '\n' + systemVersionLine().toUtf8());
    char buffer[1 << 16];
    qsizetype used = 0;
    qsizetype pos = compiledHeaderSize;
    // The previous word and pronunciation are remembered as pointers into the input, which needs
    // no copies because the input does not change during the pass.
    const uchar* previousWord = nullptr;
    qsizetype previousWordLength = 0;
    for (quint32 w = 0; w < wordCount; ++w) {
        if (pos >= size)
            return unavailable();
        const qsizetype wordLength = data[pos];
        const uchar* word = data + pos + 1;
        // After the length byte there must be room for the word and its pronunciation count, hence
        // wordLength + 1. This test comes before isCompiledWord, which reads the word's bytes.
        if (wordLength > maximumWordLength || size - pos - 1 < wordLength + 1
            || !isCompiledWord(word, wordLength)
            || (previousWord && !ascends(previousWord, previousWordLength, word, wordLength)))
            return unavailable();
        // The offset points at the length byte, not at the word. It fits 32 bits: a record takes
        // at most 1 + 64 + 1 + 16 * 65 = 1106 bytes, so 250,000 of them stay below 277 million.
        storage->records.push_back(quint32(pos));
        previousWord = word;
        previousWordLength = wordLength;
        pos += 1 + wordLength;
        const int pronunciationCount = data[pos++];
        if (pronunciationCount < 1 || pronunciationCount > maximumPronunciationsPerWord)
            return unavailable();
        // Starts again for each word, since pronunciations need to ascend only within their own
        // word.
        const uchar* previous = nullptr;
        qsizetype previousLength = 0;
        for (int p = 0; p < pronunciationCount; ++p) {
            if (pos >= size)
                return unavailable();
            const qsizetype length = data[pos++];
            const uchar* ids = data + pos;
            // The length is checked against the remaining bytes before ascends reads them. The
            // ordering test also rejects a pronunciation listed twice.
            if (length < 1 || length > maximumPhonesPerLine || size - pos < length
                || (previous && !ascends(previous, previousLength, ids, length)))
                return unavailable();
            // A line: line feed, word, tab, phones parted by spaces.
            if (used + 2 + wordLength + 3 * length > qsizetype(sizeof buffer)) {
                // The test above reserves the worst case: line feed and tab, the word, and two
                // letters plus a separator per phone. The largest line, 2 + 64 + 3 * 64 = 258
                // bytes, fits easily in the emptied buffer.
                digest.add(QByteArrayView(buffer, used));
                used = 0;
            }
            char* out = buffer + used;
            *out++ = '\n';
            std::memcpy(out, word, size_t(wordLength));
            out += wordLength;
            *out++ = '\t';
            for (qsizetype k = 0; k < length; ++k) {
                // An index outside phones() makes the whole form malformed. Later lookups index
                // the phone list without testing again, so this check must stay.
                if (ids[k] >= phoneCount)
                    return unavailable();
                if (k > 0)
                    *out++ = ' ';
                const PhoneName& name = phoneNames[ids[k]];
                std::memcpy(out, name.text, size_t(name.size));
                out += name.size;
            }
            used = out - buffer;
            previous = ids;
            previousLength = length;
            pos += length;
        }
    }
    // Bytes left after the last counted word mean the header and the records disagree.
    if (pos != size)
        return unavailable();
    // Adds the lines still waiting in the buffer; without this the digest would miss the end of
    // the dictionary.
    digest.add(QByteArrayView(buffer, used));
    storage->digest = digest.hexDigest();
    storage->isValid = true;
    storage->entryCount = qint64(wordCount);
    storage->rejectedLineCount = qint64(rejected);
    // For an ordinary QByteArray this shares the data. The offsets in records refer to exactly
    // these bytes, so the two must be kept together.
    storage->compiled = compiled;
    return ASRPronunciationLexicon(std::move(storage));
}

const QStringList& ASRPronunciationLexicon::phones()
{
    // The position in this list is the byte stored in the compiled form: AA is 0, AE is 1, B is 6.
    // Inserting or reordering phones changes the meaning of existing compiled data, and the list
    // must stay alphabetical so that byte order equals text order.
    static const QStringList list { QStringLiteral("AA"), QStringLiteral("AE"), QStringLiteral("AH"),
        QStringLiteral("AO"), QStringLiteral("AW"), QStringLiteral("AY"), QStringLiteral("B"),
        QStringLiteral("CH"), QStringLiteral("D"), QStringLiteral("DH"), QStringLiteral("EH"),
        QStringLiteral("ER"), QStringLiteral("EY"), QStringLiteral("F"), QStringLiteral("G"),
        QStringLiteral("HH"), QStringLiteral("IH"), QStringLiteral("IY"), QStringLiteral("JH"),
        QStringLiteral("K"), QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("N"),
        QStringLiteral("NG"), QStringLiteral("OW"), QStringLiteral("OY"), QStringLiteral("P"),
        QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("SH"), QStringLiteral("T"),
        QStringLiteral("TH"), QStringLiteral("UH"), QStringLiteral("UW"), QStringLiteral("V"),
        QStringLiteral("W"), QStringLiteral("Y"), QStringLiteral("Z"), QStringLiteral("ZH") };
    return list;
}

QString ASRPronunciationLexicon::systemVersionLine()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" ICU ") + QString::fromLatin1(U_ICU_VERSION);
}

ASRPronunciationLexicon::ASRPronunciationLexicon(QStringView text)
{
    // Cheap upper bound first: a UTF-16 unit never needs more than 3 UTF-8 bytes.
    if (text.size() * 3 > maximumDictionaryBytes && text.toUtf8().size() > maximumDictionaryBytes) {
        *this = invalid(Status::invalidSize, 0);
        return;
    }
    static const QSet<QString> knownPhones(phones().begin(), phones().end());

    // The ordered containers do the sorting and drop repeated pronunciations, which gives the
    // strictly ascending order that fromCompiled demands. For the ASCII words kept here, QString
    // order is the same as byte order.
    std::map<QString, std::set<QStringList>> words;
    qint64 rejected = 0;
    bool valid = true;

    qsizetype lineStart = 0;
    // With <= the loop also visits the empty line at the very end of the text; lineStart then
    // becomes size + 1 and the loop stops.
    while (valid && lineStart <= text.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < text.size() && !isLineBreak(text[lineEnd].unicode()))
            ++lineEnd;
        const QString line = trimmedSpaces(text.mid(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;

        // Blank lines and comments are skipped without being counted as rejected.
        if (line.isEmpty() || line.startsWith(u";;;") || line.startsWith(u'#'))
            continue;
        const QStringList pieces = TextTrimming::splitAtWhiteSpace(line);
        // A line needs a word and at least one phone, and may have up to 64 phones, so 2 to 65
        // pieces are accepted.
        if (pieces.size() < 2 || pieces.size() > maximumPhonesPerLine + 1) {
            ++rejected;
            continue;
        }
        QString word = posixLower(pieces.front());
        // Folds numbered variants into their base word. For "read(2)" the bracket is at 4 and the
        // size is 7, so mid(5, 1) gives "2" and the word becomes "read". A suffix that is not
        // numeric stays, and isEnglishWord then rejects the line.
        if (word.endsWith(u')')) {
            const qsizetype open = word.lastIndexOf(u'(');
            if (open >= 0 && isNumericText(QStringView(word).mid(open + 1, word.size() - open - 2)))
                word.truncate(open);
        }
        QStringList linePhones;
        linePhones.reserve(pieces.size() - 1);
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            // Drops one trailing stress digit, so "AH0" and "AH1" both become "AH" and lines that
            // differ only in stress merge into one pronunciation.
            QString phone = pieces[i].toUpper();
            if (phone.endsWith(u'0') || phone.endsWith(u'1') || phone.endsWith(u'2'))
                phone.chop(1);
            linePhones.append(phone);
        }
        if ((isAscii(word) ? word.size() : Graphemes::count(word)) > maximumWordLength || !isEnglishWord(word)
            || !std::all_of(linePhones.begin(), linePhones.end(),
                [](const QString& phone) { return knownPhones.contains(phone); })) {
            ++rejected;
            continue;
        }
        auto& set = words[word];
        set.insert(std::move(linePhones));
        // Tested after the insert, so a repeated line never counts towards the limits. Passing
        // either limit makes the whole dictionary invalid; it is not cut short.
        if (qint64(words.size()) > maximumDictionaryEntries || set.size() > maximumPronunciationsPerWord)
            valid = false;
    }
    if (!valid) {
        *this = invalid(Status::invalidEntryLimit, rejected);
        return;
    }

    static const QHash<QString, char> phoneIndex = [] {
        QHash<QString, char> index;
        for (qsizetype i = 0; i < phones().size(); ++i)
            index.insert(phones()[i], char(i));
        return index;
    }();
    // Words are ASCII (isEnglishWord) of at most 64 letters, with at most 16
    // pronunciations of 1 to 64 phones: every count fits its byte.
    QByteArray compiled = compiledHeader(quint32(Status::valid), quint32(words.size()), quint64(rejected));
    // Iterating the map and its sets writes words and pronunciations in ascending order, so the
    // order of lines in the text does not affect the result.
    for (const auto& [word, set] : words) {
        compiled += char(word.size());
        compiled += word.toLatin1();
        compiled += char(set.size());
        for (const QStringList& pronunciation : set) {
            compiled += char(pronunciation.size());
            for (const QString& phone : pronunciation)
                compiled += phoneIndex.value(phone);
        }
    }
    *this = fromCompiled(compiled);
}

const QString& ASRPronunciationLexicon::digest() const
{
    return m_storage->digest;
}
bool ASRPronunciationLexicon::isValid() const
{
    return m_storage->isValid;
}
qint64 ASRPronunciationLexicon::entryCount() const
{
    return m_storage->entryCount;
}
qint64 ASRPronunciationLexicon::rejectedLineCount() const
{
    return m_storage->rejectedLineCount;
}
const QByteArray& ASRPronunciationLexicon::compiled() const
{
    return m_storage->compiled;
}

const std::map<QString, QList<ASRPronunciationLexicon::Pronunciation>>&
ASRPronunciationLexicon::english() const
{
    // Runs once for all copies, and concurrent callers wait for it to finish. An invalid lexicon
    // has no records and gives an empty map.
    std::call_once(m_storage->englishBuilt, [this] {
        const char* data = m_storage->compiled.constData();
        for (const quint32 record : m_storage->records) {
            const QString word = QString::fromLatin1(data + record + 1, uchar(data[record]));
            // Records ascend, so each new word belongs at the end and the hint avoids a search of
            // the map.
            m_storage->english.emplace_hint(m_storage->english.end(), word, this->word(word));
        }
    });
    return m_storage->english;
}

std::optional<qsizetype> ASRPronunciationLexicon::findWord(QStringView lowerCaseWord) const
{
    // The length test keeps the copy below within the fixed buffer, and no longer word can be in
    // the dictionary.
    if (lowerCaseWord.isEmpty() || lowerCaseWord.size() > maximumWordLength)
        return std::nullopt;
    char key[maximumWordLength];
    for (qsizetype i = 0; i < lowerCaseWord.size(); ++i) {
        const char16_t c = lowerCaseWord[i].unicode();
        // Dictionary words are ASCII, so any other character settles the answer; narrowing it to
        // char could otherwise match a wrong word.
        if (c >= 0x80)
            return std::nullopt;
        key[i] = char(c);
    }
    const auto* keyBytes = reinterpret_cast<const uchar*>(key);
    const qsizetype keyLength = lowerCaseWord.size();
    const auto* data = reinterpret_cast<const uchar*>(m_storage->compiled.constData());
    const auto& records = m_storage->records;
    // Finds the first record not below the key. The 0 is a placeholder, since the comparison reads
    // the key from its captures. The order must be the one fromCompiled verified, or the search
    // could miss words.
    const auto found = std::lower_bound(records.begin(), records.end(), 0,
        [&](quint32 record, int) { return ascends(data + record + 1, data[record], keyBytes, keyLength); });
    // The search yields the place where the key would be, which may hold another word: looking for
    // "cat" could land on "cats", so length and bytes are both compared.
    if (found == records.end() || data[*found] != keyLength
        || std::memcmp(data + *found + 1, keyBytes, size_t(keyLength)) != 0)
        return std::nullopt;
    return qsizetype(*found);
}

QList<ASRPronunciationLexicon::Pronunciation> ASRPronunciationLexicon::word(QStringView lowerCaseWord) const
{
    const std::optional<qsizetype> record = findWord(lowerCaseWord);
    if (!record)
        return {};
    const auto* data = reinterpret_cast<const uchar*>(m_storage->compiled.constData());
    const QStringList& names = phones();
    // Skips the length byte and the word to reach the pronunciation count. No bounds are tested
    // from here on, because fromCompiled has already walked the same bytes.
    qsizetype pos = *record + 1 + data[*record];
    const int count = data[pos++];
    QList<Pronunciation> result;
    result.reserve(count);
    for (int p = 0; p < count; ++p) {
        const int length = data[pos++];
        Pronunciation pronunciation;
        pronunciation.reserve(length);
        for (int k = 0; k < length; ++k)
            pronunciation.append(names[data[pos + k]]);
        result.append(std::move(pronunciation));
        pos += length;
    }
    return result;
}

bool ASRPronunciationLexicon::operator==(const ASRPronunciationLexicon& other) const
{
    // Sharing one Storage settles equality at once. The entry count needs no comparison of its
    // own, as it is part of the compiled header.
    return m_storage == other.m_storage
        || (m_storage->digest == other.m_storage->digest && m_storage->isValid == other.m_storage->isValid
            && m_storage->rejectedLineCount == other.m_storage->rejectedLineCount
            && m_storage->compiled == other.m_storage->compiled);
}

QList<ASRPronunciationLexicon::Pronunciation> ASRPronunciationLexicon::pronunciations(QStringView text) const
{
    // The empty test is also needed for the Han branch: all_of over no clusters is true, so empty
    // text would otherwise count as a Han run.
    if (!isValid() || text.isEmpty())
        return {};

    const bool allHan = std::ranges::all_of(
        Graphemes::clusters(text), [&](const TextRange& c) { return isHan(text.mid(c.location, c.length)); });
    if (allHan) {
        // One character at a time: the transform joins some syllables of a run.
        Pronunciation syllables;
        bool ok = true;
        UnicodeProperties::forEachScalar(text, [&](char32_t c) {
            const std::optional<QString> reading = Transliteration::pinyin(c);
            if (!reading) {
                ok = false;
                return false;
            }
            const QStringList pieces
                = TextTrimming::splitAtWhiteSpace(posixLower(withoutToneMarks(*reading)));
            // Each character must give exactly one syllable, so that the result lines up with the
            // characters; an empty or split reading rejects the whole run.
            if (pieces.size() != 1) {
                ok = false;
                return false;
            }
            syllables.append(pieces.front());
            return true;
        });
        if (!ok)
            return {};
        for (const QString& syllable : std::as_const(syllables)) {
            if (!std::all_of(syllable.begin(), syllable.end(),
                    [](QChar c) { return (c >= u'a' && c <= u'z') || c == u'\u00FC'; }))
                return {};
        }
        return { syllables };
    }

    // Splitting at white space would treat a line break as a word gap, so text spanning several
    // lines is refused first.
    if (UnicodeProperties::containsScalar(text, isLineBreak))
        return {};
    QStringList words = TextTrimming::splitAtWhiteSpace(text);
    if (words.isEmpty() || words.size() > maximumPhraseWords)
        return {};
    // Starts with one empty pronunciation, so the first word's options are simply appended to
    // nothing. An empty list here would make every product empty.
    QList<Pronunciation> combinations { Pronunciation() };
    for (QString& word : words) {
        // Lower-cases the word and turns a typographic apostrophe into the ASCII one used by the
        // dictionary, so "Don’t" is looked up as "don't".
        word = posixLower(word).replace(u'\u2019', u'\'');
        if (!isEnglishWord(word))
            return {};
        const QList<Pronunciation> options = this->word(word);
        if (options.isEmpty())
            return {};
        // Gives up entirely instead of returning some of the combinations, and does so before
        // building them.
        if (combinations.size() * options.size() > maximumCombinations)
            return {};
        QList<Pronunciation> next;
        next.reserve(combinations.size() * options.size());
        for (const Pronunciation& prefix : std::as_const(combinations))
            for (const Pronunciation& option : options)
                next.append(prefix + option);
        combinations = std::move(next);
    }
    // Different choices can join into the same phones: "AH" + "B K" equals "AH B" + "K". Sorting
    // puts such repeats side by side, which std::unique needs.
    std::sort(combinations.begin(), combinations.end());
    combinations.erase(std::unique(combinations.begin(), combinations.end()), combinations.end());
    return combinations;
}

bool ASRPronunciationLexicon::isEnglishWord(QStringView word)
{
    if (word.isEmpty() || !isAsciiLetter(word.front().unicode()) || !isAsciiLetter(word.back().unicode()))
        return false;
    // An apostrophe needs a letter on both sides, so "don't" passes while "rock''n" and "dogs'"
    // fail. The checks on the first and last character keep both neighbour reads in range.
    for (qsizetype i = 1; i + 1 < word.size(); ++i) {
        const char16_t c = word[i].unicode();
        if (isAsciiLetter(c))
            continue;
        if (c == u'\'' && isAsciiLetter(word[i - 1].unicode()) && isAsciiLetter(word[i + 1].unicode()))
            continue;
        return false;
    }
    return true;
}

bool ASRPronunciationLexicon::isASCIILetter(QStringView character)
{
    return character.size() == 1 && isAsciiLetter(character.front().unicode());
}

bool ASRPronunciationLexicon::isHanScalar(char32_t c)
{
    // Tests the ideograph blocks, including the compatibility ideographs and the supplementary
    // planes. The ideographic zero U+3007 lies outside them, so a run containing it is not treated
    // as Han.
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0x20000 && c <= 0x2EBEF) || (c >= 0x30000 && c <= 0x323AF);
}

bool ASRPronunciationLexicon::isHan(QStringView character)
{
    char32_t scalar = 0;
    int count = 0;
    UnicodeProperties::forEachScalar(character, [&](char32_t c) {
        scalar = c;
        // Stops at the second scalar, as that is enough to refuse. An ideograph followed by a
        // variation selector is therefore not Han here, nor is an empty string.
        return ++count < 2;
    });
    return count == 1 && isHanScalar(scalar);
}

QString ASRPronunciationLexicon::withoutToneMarks(QStringView text)
{
    QString stripped;
    // Decomposing first separates the tone mark from its vowel, and recomposing joins what
    // remains: "lǜ" becomes l, u, diaeresis, grave; the grave goes, and the result is "lü".
    UnicodeProperties::forEachScalar(Normalization::nfd(text), [&](char32_t c) {
        if (!isToneMark(c))
            stripped.append(QString::fromUcs4(&c, 1));
        return true;
    });
    return Normalization::nfc(stripped);
}

std::optional<QStringList> ASRPronunciationLexicon::indexReading(const QStringList& phoneList)
{
    if (phoneList.isEmpty() || phoneList.size() > 256)
        return std::nullopt;
    QStringList normalized;
    normalized.reserve(phoneList.size());
    for (const QString& phone : phoneList) {
        // Handles both notations: "AH0" becomes "ah" and "hǎo" becomes "hao". ASCII text cannot
        // carry tone marks, so it skips normalization.
        QString element = isAscii(phone) ? phone.toLower() : posixLower(withoutToneMarks(phone));
        element.remove(u'0');
        element.remove(u'1');
        element.remove(u'2');
        // One unusable element voids the whole reading; dropping it would leave a sequence that no
        // longer matches the phones given. An element made up of stress digits is empty by now and
        // fails here.
        if (element.isEmpty() || element.size() > 32
            || !std::all_of(element.begin(), element.end(),
                [](QChar c) { return (c >= u'a' && c <= u'z') || c == u'\u00FC'; }))
            return std::nullopt;
        normalized.append(std::move(element));
    }
    return normalized;
}

} // namespace velmora
