#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <map>
#include <memory>
#include <optional>

namespace velmora {

// Pronunciations of short English phrases (from a CMU-format dictionary) and
// of Han runs (toneless pinyin, one syllable per character). An immutable
// value; copies share the parsed dictionary, so any thread may read it.
//
// The dictionary is kept in a compact compiled form (see compiled()), which
// the build produces once from the text so that a start-up load only checks
// and indexes it instead of parsing 130,000 lines.
class ASRPronunciationLexicon {
public:
    using Pronunciation = QStringList;

    static constexpr QStringView policyVersion = u"asr-pronunciation-cmudict-mandarin-v1";
    static constexpr qint64 maximumDictionaryBytes = 33'554'432;
    static constexpr qint64 maximumDictionaryEntries = 250'000;

    // Parses the whole dictionary text; never fails, an unusable text gives
    // an invalid lexicon.
    explicit ASRPronunciationLexicon(QStringView cmuDictionaryText);

    // The invalid lexicon of a dictionary that could not be found, read or
    // verified.
    static ASRPronunciationLexicon unavailable();

    // The lexicon whose compiled() form is `compiled`, or the unavailable
    // lexicon when the bytes are not a well-formed compiled form. The bytes
    // are kept, not copied: raw data must outlive every copy of the result.
    static ASRPronunciationLexicon fromCompiled(const QByteArray& compiled);
    // The dictionary as the build embeds it: validity, counts and every
    // entry, words ascending and each word's pronunciations in order. Equal
    // lexicons have equal compiled forms.
    const QByteArray& compiled() const;

    const QString& digest() const;
    bool isValid() const;
    qint64 entryCount() const;
    qint64 rejectedLineCount() const;
    // Lower-case word to its distinct phone lists (upper-case ARPAbet without
    // stress digits), each word's lists in ascending order. Built on first
    // use; lookups go through word() instead.
    const std::map<QString, QList<Pronunciation>>& english() const;
    // The pronunciations of one lower-case dictionary word, in order; empty
    // when the word is not in the dictionary.
    QList<Pronunciation> word(QStringView lowerCaseWord) const;

    // Every pronunciation of a Han run or of up to four English words;
    // empty when the text has none.
    QList<Pronunciation> pronunciations(QStringView text) const;

    static const QStringList& phones();
    static bool isEnglishWord(QStringView word);
    // One user-perceived character each.
    static bool isASCIILetter(QStringView character);
    static bool isHan(QStringView character);
    static bool isHanScalar(char32_t c);
    // The phone sequence in the phonetic index's notation (lower case, no
    // tone marks, no stress digits), or nothing when it cannot be indexed.
    static std::optional<QStringList> indexReading(const QStringList& phones);
    static QString withoutToneMarks(QStringView text);

    // The system line of the digest: distribution name and version, and the
    // ICU version that the pinyin readings come from.
    static QString systemVersionLine();

    bool operator==(const ASRPronunciationLexicon& other) const;

private:
    struct Storage;
    enum class Status : quint32;
    explicit ASRPronunciationLexicon(std::shared_ptr<const Storage> storage);
    static ASRPronunciationLexicon invalid(Status status, qint64 rejectedLines);
    std::optional<qsizetype> findWord(QStringView lowerCaseWord) const;

    std::shared_ptr<const Storage> m_storage;
};

} // namespace velmora
