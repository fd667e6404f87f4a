#pragma once

#include "VelmoraBase/text/TextRange.h"
#include "VelmoraBase/text/WordTagger.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::MuseumKeywordDiscovery {

// The written forms of one keyword identity, each exactly as written with
// its count, in QString's order. Most identities are written one way, so
// the first form is kept in place and costs no allocation of its own.
class Spellings {
public:
    struct Entry {
        QString spelling;
        int count = 0;

        bool operator==(const Entry&) const = default;
    };

    Spellings() = default;
    // A spelling given twice keeps its last count.
    Spellings(std::initializer_list<Entry> entries);

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const Entry* begin() const { return m_entries.cbegin(); }
    const Entry* end() const { return m_entries.cend(); }
    const Entry& at(qsizetype index) const { return m_entries.at(index); }

    // Where `spelling` stands, or -1.
    qsizetype indexOf(QStringView spelling) const;
    bool contains(QStringView spelling) const { return indexOf(spelling) >= 0; }
    int value(QStringView spelling) const;
    // Where `spelling` stands, added with a count of 0 if new; an index
    // handed out before moves when a spelling is added in front of it.
    qsizetype place(const QString& spelling);
    int& countAt(qsizetype index) { return m_entries[index].count; }
    // The count of `spelling`, added with 0 if new; valid until the next
    // spelling is added.
    int& operator[](const QString& spelling) { return countAt(place(spelling)); }
    // The spellings alone, in order.
    QStringList spellings() const;
    // The sum of the counts.
    int total() const;

    bool operator==(const Spellings& other) const;

private:
    qsizetype lowerBound(QStringView spelling) const;

    QVarLengthArray<Entry, 1> m_entries;
};

// What one text says about one keyword identity.
struct Evidence {
    // The display name (after extraction, the preferred of the variants).
    QString name;
    // Each written form seen, exactly as written, with its count.
    Spellings variants;
    int count = 0;
    // At least one occurrence was a phrase of several words.
    bool phrase = false;
    // At least one occurrence looked like a Latin name.
    bool named = false;

    bool operator==(const Evidence&) const = default;
};

// Words too general to be keywords of their own (compared folded).
extern const std::array<std::u16string_view, 113> kGeneric;
// Verbs that name a concept and count like nouns (compared as written).
extern const std::array<std::u16string_view, 24> kConceptVerbs;
// Broad, abstract words never chosen automatically (stored folded).
extern const std::array<std::u16string_view, 144> kBroadAbstractAutoBlacklist;
// Command and function words of dictation; part of the stop list only.
extern const std::array<std::u16string_view, 97> kCommandWords;
// Spoken filler phrases; part of the stop list only.
extern const std::array<std::u16string_view, 27> kFillerPhrases;
// The Traditional Chinese forms of the stop list's words, where they differ.
extern const std::array<std::u16string_view, 156> kTraditionalStopForms;
// Container words that follow a name ("GitHub平台"), in the order tried.
extern const std::array<std::u16string_view, 10> kEntityContainerSuffixes;

bool isGeneric(QStringView text);
bool isConceptVerb(QStringView word);
bool isBroadAbstract(QStringView text);
// The index's stop words, the command words and the filler phrases, each
// also in Traditional Chinese; `text` is folded first.
bool isStopWord(QStringView text);

// The key under which a keyword name is matched everywhere: case boundaries
// split ("HTMLParser", "iPhone"), folded, blanks between the scripts removed,
// inner white space collapsed to single spaces.
QString identity(QStringView name);
// Looks like a Latin name: ASCII letters and digits only, 2 to 32 characters,
// all capitals or split by a case boundary ("GitHub", "iOS", "CRM").
bool named(QStringView token);
// May be a keyword at all.
bool usable(QStringView token);
// The display name among written variants and their counts.
QString preferredName(const Spellings& variants);
// Whether a record title is machine-made and says nothing about keywords.
bool isGeneratedTitle(QStringView title, QStringView body, bool usesDefaultTitle, QStringView folder);
// The name in a compound of a name and a container word, if it is one.
std::optional<QString> canonicalEntityBaseName(QStringView name);

// What one discovery pass has learnt of each word it met, so that a word
// met again costs one lookup. Belongs to one pass on one thread.
class TermMemo {
public:
    struct Facts {
        QString identity;
        QString folded;
        // The identity's number in the memo's numbering `numbering`, the
        // same for every word and phrase of that identity while the
        // numbering lasts; given when the term is first counted in it.
        mutable qsizetype identityNumber = -1;
        mutable quint32 numbering = 0;
        bool usable = false;
        bool named = false;
        bool generic = false;
        bool conceptVerb = false;
    };

    // Valid until the next word is looked up.
    const Facts& of(const QString& word);
    // The same for a phrase the text joined. Most phrases stand once in a
    // library; kept apart, they do not push out the words it repeats.
    const Facts& ofPhrase(const QString& phrase);

private:
    friend QList<Evidence> extract(
        QStringView text, bool includesVerbs, WordTagger& tagger, TermMemo& memo, QStringList* identities);

    // Where the evidence of an identity stands among the text's items, if
    // the text being read has met it (`text` is that text's number).
    struct Slot {
        quint64 text = 0;
        qsizetype item = 0;
    };
    struct Item {
        QString identity;
        Evidence evidence;
        // Where the spelling counted last stands in `evidence.variants`:
        // a text repeats a word as it wrote it before, which is then
        // counted without a search of the spellings.
        qsizetype lastSpelling = -1;
    };

    const Facts& remembered(QHash<QString, Facts>& memo, const QString& term);
    // The number of the term's identity, given it if it has none in this
    // numbering yet; `facts` is best the memo's own, which keeps it.
    qsizetype numberOf(const Facts& facts);
    // Called as a text starts: past their limits the memos and the
    // numbering start over between texts, never within one, so that the
    // numbers the text's terms were given hold for all of it.
    void startText();

    static constexpr qsizetype kLimit = 16'000;
    // Past the limit the words' memo starts over, keeping the one before
    // to carry over the words met again: a library's common words stay
    // known, while the rare ones go with the older memo.
    QHash<QString, Facts> m_facts;
    QHash<QString, Facts> m_olderFacts;
    QHash<QString, Facts> m_phrases;
    QHash<QString, qsizetype> m_identityNumbers;
    quint32 m_numbering = 1;
    // Room reused from text to text: a slot for each identity number, and
    // the evidence items of the text being read.
    std::vector<Slot> m_slots;
    std::vector<Item> m_items;
    quint64 m_text = 0;
};

// The keyword evidence of one text: nouns and names (concept verbs, and
// verbs when they count), phrases of two or three such words, and Latin
// identifiers, most frequent first. The tagger reads each sentence in the
// language it is written in.
QList<Evidence> extract(QStringView text, bool includesVerbs, WordTagger& tagger);
// The same, remembering words across the texts of one pass; the identity of
// each item, in the same order, goes into `identities` when given.
QList<Evidence> extract(QStringView text, bool includesVerbs, WordTagger& tagger, TermMemo& memo,
    QStringList* identities = nullptr);

} // namespace velmora::MuseumKeywordDiscovery
