#pragma once

#include "VelmoraBase/text/WordTagger.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// The compiled word-class lexicon: Chinese words with their class, English
// lemmas and inflected forms with their sense counts per class, and the
// English and Chinese function words. Read in place from the compiled bytes; immutable
// and safe from any thread.
class WordClassLexicon {
public:
    // The longest Chinese word the tagger's route tries, in code points.
    static constexpr qsizetype kLongestHanWord = 16;

    // Sense counts of a word as noun, verb and adjective; whether it is an
    // English function word or adverb; a Chinese word's frequency in the
    // dictionary (0 for other words).
    struct Senses {
        std::array<quint16, 3> counts {};
        bool functionWord = false;
        bool adverb = false;
        quint32 frequency = 0;
    };
    // A Chinese word at the start of a text, by its length in UTF-16 units.
    struct Prefix {
        qsizetype length = 0;
        quint32 frequency = 0;
    };

    // A lexicon that knows no word.
    WordClassLexicon() = default;
    // The compiled form; an empty lexicon when the bytes are not one.
    static WordClassLexicon fromCompiled(QByteArray bytes);
    // The lexicon compiled into the program, checked against its digest (an
    // empty lexicon when the build had no input for it), for as long as
    // someone holds it: made when nobody does, it gives its lookup tables and
    // the pages of the program its lookups read back when the last holder
    // lets go. The digest is checked once in the process's life.
    static std::shared_ptr<const WordClassLexicon> builtIn();

    bool isEmpty() const { return m_count == 0; }
    qsizetype size() const { return m_count; }
    // The entry of a word exactly as stored (English words in lower case).
    std::optional<Senses> find(QStringView word) const;
    // The words with a frequency that begin `text`, shortest first, of at
    // most `maxCharacters` code points, into `words` (cleared first).
    void prefixes(QStringView text, qsizetype maxCharacters, QList<Prefix>& words) const;
    // The sum of all frequencies.
    quint32 totalFrequency() const { return m_total; }

    // The digest the compiled form embedded in this build must have, empty
    // when it has none.
    static QString expectedSha256();

private:
    // The entries whose key begins with one code point, and where their
    // second code points lie in the table of second code points.
    struct FirstRange {
        char32_t codePoint = 0;
        quint32 low = 0;
        quint32 high = 0;
        quint32 secondLow = 0;
        quint32 secondHigh = 0;
    };
    // The entries of one first code point whose key goes on with `codePoint`.
    struct SecondRange {
        char32_t codePoint = 0;
        quint32 low = 0;
        quint32 high = 0;
    };

    const char* entryAt(qsizetype index) const;
    // The first entry in [low, high) whose key is not below `key` (NUL
    // terminated); every key in [low, high) begins with the first `shared`
    // bytes of `key`.
    qsizetype lowerBound(const char* key, qsizetype low, qsizetype high, qsizetype shared = 0) const;
    // The first entry in [low, high) whose key does not begin with the
    // `length` bytes of `key`, all of [low, high) beginning with at least them
    // and with the first `shared` of them.
    qsizetype prefixEnd(const char* key, qsizetype length, qsizetype low, qsizetype high, qsizetype shared = 0) const;
    // The entries beginning with `codePoint`; an empty range when none does.
    FirstRange firstRange(char32_t codePoint) const;

    // Every entry is found by a binary search; narrowing it first to the
    // entries of the key's first code point spares most string comparisons,
    // and to those of its second code point the searches of a Chinese word's
    // second character. Made once, shared by the copies.
    struct Tables;

    QByteArray m_bytes;
    qsizetype m_count = 0;
    quint32 m_total = 0;
    // Absent when the keys are not sorted by their first code point.
    std::shared_ptr<const Tables> m_tables;
};

// Sentences and words by ICU's break rules, a run of Han characters cut
// along the most probable route through the lexicon's Chinese words (ICU's
// dictionary for the stretches the lexicon does not cover), word classes
// from the lexicon:
// - English function words are untagged; an English word in several classes
//   takes the one with the most senses, ties going to noun, verb, adjective;
//   inflected forms follow WordNet's exception lists and suffix rules; an
//   adverb of no other class is untagged; an unknown Latin word is a noun;
// - a Chinese word takes its lexicon class, a Traditional one that of its
//   Simplified form; a Chinese function word or an unknown word is untagged;
// - numbers are untagged words; punctuation, symbols and blanks are left out;
// - a run of capitalised Latin words joined by single spaces is one noun.
// One thread per instance.
class LexicalTagger final : public WordTagger {
public:
    // Over the built-in lexicon, which the tagger holds from the first word
    // it looks up until it goes: a tagger made at start-up costs nothing
    // until it is used.
    LexicalTagger();
    // The lexicon is copied (its bytes are shared, not duplicated).
    explicit LexicalTagger(WordClassLexicon lexicon);
    ~LexicalTagger() override;

    QList<TextRange> sentences(QStringView text) override;
    QList<TaggedWord> words(QStringView text, std::optional<TaggingLanguage> language) override;
    void wordsInto(QStringView text, std::optional<TaggingLanguage> language, QList<TaggedWord>& into) override;
    // Another tagger over the same lexicon, which this one holds from then
    // on.
    std::unique_ptr<WordTagger> independentCopy() const override;

    // The class of one word (no name joining).
    std::optional<WordClass> classOf(QStringView word) const;

private:
    // Appends the words of `sentence` to `into`.
    void wordsOfSentence(QStringView text, TextRange sentence, TaggingLanguage language, QList<TaggedWord>& into);
    // The words of a run of Han characters, as ranges of the run; valid
    // until the next run is cut.
    const QList<TextRange>& hanWords(QStringView run);

    const WordClassLexicon& lexicon() const;
    struct Iterators;
    // Made at the first use.
    Iterators& iterators() const;

    explicit LexicalTagger(std::shared_ptr<const WordClassLexicon> lexicon);

    // The lexicon given, or the built-in one once a word is looked up;
    // nothing before.
    mutable std::shared_ptr<const WordClassLexicon> m_lexicon;
    mutable std::unique_ptr<Iterators> m_iterators;
};

} // namespace velmora
