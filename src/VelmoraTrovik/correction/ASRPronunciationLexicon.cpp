#include "VelmoraTrovik/correction/ASRPronunciationLexicon.h"

#include "VelmoraBase/text/TextTrimming.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/Transliteration.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QSet>
#include <QSysInfo>

#include <unicode/uversion.h>

#include <algorithm>
#include <set>

namespace velmora {

namespace {

constexpr int maximumPronunciationsPerWord = 16;
constexpr int maximumWordLength = 64;
constexpr int maximumPhonesPerLine = 64;
constexpr int maximumPhraseWords = 4;
constexpr qsizetype maximumCombinations = 256;

bool isAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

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
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}


QString trimmedSpaces(QStringView text)
{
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
    return !text.isEmpty() && UnicodeProperties::consistsOfScalars(text, [](char32_t c) {
        return UnicodeProperties::isNumeric(c);
    });
}

bool isToneMark(char32_t c) { return c == 0x0300 || c == 0x0301 || c == 0x0304 || c == 0x030C; }

} // namespace

struct ASRPronunciationLexicon::Storage {
    QString digest;
    bool isValid = false;
    qint64 entryCount = 0;
    qint64 rejectedLineCount = 0;
    std::map<QString, QList<Pronunciation>> english;
};

ASRPronunciationLexicon::ASRPronunciationLexicon(std::shared_ptr<const Storage> storage)
    : m_storage(std::move(storage))
{
}

ASRPronunciationLexicon ASRPronunciationLexicon::invalid(QStringView reason, qint64 rejectedLines)
{
    auto storage = std::make_shared<Storage>();
    storage->digest = LongSessionStableSHA256::hexDigest(policyVersion.toString() + u'|' + reason.toString());
    storage->rejectedLineCount = rejectedLines;
    return ASRPronunciationLexicon(std::move(storage));
}

ASRPronunciationLexicon ASRPronunciationLexicon::unavailable()
{
    return invalid(u"resource-unavailable", 0);
}

const QStringList& ASRPronunciationLexicon::phones()
{
    static const QStringList list { QStringLiteral("AA"), QStringLiteral("AE"), QStringLiteral("AH"),
        QStringLiteral("AO"), QStringLiteral("AW"), QStringLiteral("AY"), QStringLiteral("B"), QStringLiteral("CH"),
        QStringLiteral("D"), QStringLiteral("DH"), QStringLiteral("EH"), QStringLiteral("ER"), QStringLiteral("EY"),
        QStringLiteral("F"), QStringLiteral("G"), QStringLiteral("HH"), QStringLiteral("IH"), QStringLiteral("IY"),
        QStringLiteral("JH"), QStringLiteral("K"), QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("N"),
        QStringLiteral("NG"), QStringLiteral("OW"), QStringLiteral("OY"), QStringLiteral("P"), QStringLiteral("R"),
        QStringLiteral("S"), QStringLiteral("SH"), QStringLiteral("T"), QStringLiteral("TH"), QStringLiteral("UH"),
        QStringLiteral("UW"), QStringLiteral("V"), QStringLiteral("W"), QStringLiteral("Y"), QStringLiteral("Z"),
        QStringLiteral("ZH") };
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
        *this = invalid(u"invalid-size", 0);
        return;
    }
    static const QSet<QString> knownPhones(phones().begin(), phones().end());

    std::map<QString, std::set<QStringList>> words;
    qint64 rejected = 0;
    bool valid = true;

    qsizetype lineStart = 0;
    while (valid && lineStart <= text.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < text.size() && !isLineBreak(text[lineEnd].unicode()))
            ++lineEnd;
        const QString line = trimmedSpaces(text.mid(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;

        if (line.isEmpty() || line.startsWith(u";;;") || line.startsWith(u'#'))
            continue;
        const QStringList pieces = TextTrimming::splitAtWhiteSpace(line);
        if (pieces.size() < 2 || pieces.size() > maximumPhonesPerLine + 1) {
            ++rejected;
            continue;
        }
        QString word = posixLower(pieces.front());
        if (word.endsWith(u')')) {
            const qsizetype open = word.lastIndexOf(u'(');
            if (open >= 0 && isNumericText(QStringView(word).mid(open + 1, word.size() - open - 2)))
                word.truncate(open);
        }
        QStringList linePhones;
        linePhones.reserve(pieces.size() - 1);
        for (qsizetype i = 1; i < pieces.size(); ++i) {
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
        if (qint64(words.size()) > maximumDictionaryEntries || set.size() > maximumPronunciationsPerWord)
            valid = false;
    }
    if (!valid) {
        *this = invalid(u"invalid-entry-limit", rejected);
        return;
    }

    auto storage = std::make_shared<Storage>();
    QString digestText = policyVersion.toString() + u'\n' + systemVersionLine();
    for (auto& [word, set] : words) {
        QList<Pronunciation> list(set.begin(), set.end());
        for (const Pronunciation& pronunciation : list)
            digestText += u'\n' + word + u'\t' + pronunciation.join(u' ');
        storage->english.emplace(word, std::move(list));
    }
    storage->digest = LongSessionStableSHA256::hexDigest(digestText);
    storage->isValid = true;
    storage->entryCount = qint64(storage->english.size());
    storage->rejectedLineCount = rejected;
    m_storage = std::move(storage);
}

const QString& ASRPronunciationLexicon::digest() const { return m_storage->digest; }
bool ASRPronunciationLexicon::isValid() const { return m_storage->isValid; }
qint64 ASRPronunciationLexicon::entryCount() const { return m_storage->entryCount; }
qint64 ASRPronunciationLexicon::rejectedLineCount() const { return m_storage->rejectedLineCount; }

const std::map<QString, QList<ASRPronunciationLexicon::Pronunciation>>& ASRPronunciationLexicon::english() const
{
    return m_storage->english;
}

bool ASRPronunciationLexicon::operator==(const ASRPronunciationLexicon& other) const
{
    return m_storage == other.m_storage
        || (m_storage->digest == other.m_storage->digest && m_storage->isValid == other.m_storage->isValid
            && m_storage->rejectedLineCount == other.m_storage->rejectedLineCount
            && m_storage->english == other.m_storage->english);
}

QList<ASRPronunciationLexicon::Pronunciation> ASRPronunciationLexicon::pronunciations(QStringView text) const
{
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
            const QStringList pieces = TextTrimming::splitAtWhiteSpace(posixLower(withoutToneMarks(*reading)));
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

    if (UnicodeProperties::containsScalar(text, isLineBreak))
        return {};
    QStringList words = TextTrimming::splitAtWhiteSpace(text);
    if (words.isEmpty() || words.size() > maximumPhraseWords)
        return {};
    QList<Pronunciation> combinations { Pronunciation() };
    for (QString& word : words) {
        word = posixLower(word).replace(u'\u2019', u'\'');
        if (!isEnglishWord(word))
            return {};
        const auto found = m_storage->english.find(word);
        if (found == m_storage->english.end())
            return {};
        const QList<Pronunciation>& options = found->second;
        if (combinations.size() * options.size() > maximumCombinations)
            return {};
        QList<Pronunciation> next;
        next.reserve(combinations.size() * options.size());
        for (const Pronunciation& prefix : std::as_const(combinations))
            for (const Pronunciation& option : options)
                next.append(prefix + option);
        combinations = std::move(next);
    }
    std::sort(combinations.begin(), combinations.end());
    combinations.erase(std::unique(combinations.begin(), combinations.end()), combinations.end());
    return combinations;
}

bool ASRPronunciationLexicon::isEnglishWord(QStringView word)
{
    if (word.isEmpty() || !isAsciiLetter(word.front().unicode()) || !isAsciiLetter(word.back().unicode()))
        return false;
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
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0x20000 && c <= 0x2EBEF) || (c >= 0x30000 && c <= 0x323AF);
}

bool ASRPronunciationLexicon::isHan(QStringView character)
{
    char32_t scalar = 0;
    int count = 0;
    UnicodeProperties::forEachScalar(character, [&](char32_t c) {
        scalar = c;
        return ++count < 2;
    });
    return count == 1 && isHanScalar(scalar);
}

QString ASRPronunciationLexicon::withoutToneMarks(QStringView text)
{
    QString stripped;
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
        QString element = isAscii(phone) ? phone.toLower() : posixLower(withoutToneMarks(phone));
        element.remove(u'0');
        element.remove(u'1');
        element.remove(u'2');
        if (element.isEmpty() || element.size() > 32
            || !std::all_of(element.begin(), element.end(),
                [](QChar c) { return (c >= u'a' && c <= u'z') || c == u'\u00FC'; }))
            return std::nullopt;
        normalized.append(std::move(element));
    }
    return normalized;
}

} // namespace velmora
