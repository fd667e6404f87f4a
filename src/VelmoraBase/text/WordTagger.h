#pragma once

#include "VelmoraBase/text/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace velmora {

// The word classes a tagger tells apart; a word of any other class (or an
// unknown one) carries no tag.
enum class WordClass { noun, verb, adjective };

// The languages a tagger reads.
enum class TaggingLanguage { simplifiedChinese, english };

struct TaggedWord {
    // The word exactly as written.
    QString text;
    // Its UTF-16 range in the text given.
    TextRange range;
    std::optional<WordClass> tag;

    bool operator==(const TaggedWord&) const = default;
};

// Splits text into sentences and tagged words. Punctuation, white space and
// symbols are left out; a run of capitalised Latin words is one name token.
// An instance belongs to one thread at a time.
class WordTagger {
public:
    virtual ~WordTagger() = default;

    // The sentences of `text` as UTF-16 ranges, tiling it.
    virtual QList<TextRange> sentences(QStringView text) = 0;
    // The words of `text` with their classes, read in `language`, or, when
    // none is given, in the language each sentence is judged to be in.
    virtual QList<TaggedWord> words(QStringView text, std::optional<TaggingLanguage> language) = 0;
    // The same words into `into`, replacing what it held: a caller that reads
    // many texts keeps one list and its room.
    virtual void wordsInto(QStringView text, std::optional<TaggingLanguage> language, QList<TaggedWord>& into)
    {
        into = words(text, language);
    }

    // A new tagger that tags exactly as this one and may work on another
    // thread at the same time, or none when this one cannot make such a copy
    // (its callers then read every text with this one).
    virtual std::unique_ptr<WordTagger> independentCopy() const { return nullptr; }
};

// Simplified Chinese when the text holds a scalar from U+3400 to U+9FFF,
// English otherwise.
inline TaggingLanguage taggingLanguageOf(QStringView text)
{
    // Such a scalar is one UTF-16 unit, and no other scalar has a unit in
    // that range: the units are read as they are, without decoding.
    for (QChar unit : text) {
        if (unit.unicode() >= 0x3400 && unit.unicode() <= 0x9FFF)
            return TaggingLanguage::simplifiedChinese;
    }
    return TaggingLanguage::english;
}

} // namespace velmora
