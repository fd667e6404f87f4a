// The stutter passes of the disfluency cleaner: a Chinese unit or an
// English word said again and again back to back is kept once.

#include "VelmoraTrovik/correction/ConservativeDisfluencyText.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <vector>

namespace velmora::disfluency {

// Scans left to right. At each unprotected Han character it tries units of one to four characters,
// counts their back-to-back copies and marks the surplus in a mask. The text is rebuilt once at
// the end, so indexes hold throughout the scan.
std::pair<Text, QStringList> collapseChineseStutters(const Text& text, const Mask& prot)
{
    const auto& t = tables();
    const qsizetype n = text.size();
    Mask removed(static_cast<size_t>(n), false);
    QStringList collapsed;
    const auto hanFree = [&](qsizetype k) { return !at(prot, k) && text.isHan(k); };
    // Tests protection for the block at b alone; the caller has already checked the one at a.
    const auto blockEquals = [&](qsizetype a, qsizetype b, qsizetype len) {
        for (qsizetype k = 0; k < len; ++k) {
            if (!hanFree(b + k) || text.nfc[a + k] != text.nfc[b + k])
                return false;
        }
        return true;
    };
    qsizetype m = 0;
    while (m < n) {
        if (!hanFree(m)) {
            ++m;
            continue;
        }
        bool done = false;
        // Shorter units come first, so 这个这个这个这个 counts as four copies of 这个 and not as two of a
        // four-character unit.
        for (qsizetype unit = 1; unit <= 4 && !done; ++unit) {
            if (m + 2 * unit > n)
                continue;
            bool usable = true;
            bool allSame = true;
            for (qsizetype k = 0; k < unit && usable; ++k) {
                usable = hanFree(m + k);
                allSame = allSame && text.nfc[m + k] == text.nfc[m];
            }
            // A longer unit made of one repeated character is skipped. Otherwise 哈哈哈哈哈哈, which the
            // one-character rule keeps, would come back as three copies of 哈哈 and be cut.
            if (!usable || (unit > 1 && allSame))
                continue;
            qsizetype a = 1;
            while (m + unit * (a + 1) <= n && blockEquals(m, m + unit * a, unit))
                ++a;
            if (a < 2)
                continue;
            const QString unitText = text.nfc.mid(m, unit).join(QString());
            qsizetype keep = 0;
            // keep is the number of copies that stay; 0 leaves the run alone. One 呃 remains from
            // two copies on, and a pronoun needs three. A character in none of the tables treats a
            // pair as ordinary doubling: 看看 stays, 看看看 becomes 看, and 看看看看 becomes 看看.
            if (unit == 1) {
                if (unitText == u"呃")
                    keep = 1;
                else if (t.preservedChineseTripleSingleChars.contains(unitText))
                    keep = 0;
                else if (t.chineseSingularStutterPronouns.contains(unitText))
                    keep = a >= 3 ? 1 : 0;
                else
                    keep = a == 3 ? 1 : (a >= 4 ? 2 : 0);
            } else if (t.safeChineseTwoFoldUnits.contains(unitText)) {
                keep = 1;
            } else {
                // Two copies can be normal speech, as in 研究研究, so an unlisted unit needs a third.
                keep = a >= 3 ? 1 : 0;
            }
            if (keep == 0)
                continue;
            for (qsizetype k = m + unit * keep; k < m + unit * a; ++k)
                removed[static_cast<size_t>(k)] = true;
            // The report gets just the removed copies: 我我我 adds 我我.
            collapsed.append(text.join(m + unit * keep, m + unit * a));
            // Steps over the whole run, so the copies that stay are not matched again.
            m += unit * a;
            done = true;
        }
        if (!done) {
            ++m;
        }
    }
    return { Text::without(text, removed), collapsed };
}

namespace {

// start and end are character indexes into the Text, end exclusive. lower serves comparison and
// table lookup; text keeps the case that some rules look at.
struct EnglishWordToken {
    qsizetype start = 0;
    qsizetype end = 0;
    QString text;
    QString lower;
};

// Collects runs of ASCII letters with inner apostrophes, so don't is one word. A run that touches
// a digit, underscore or hyphen gives no word: the-the and x2 yield nothing.
std::vector<EnglishWordToken> scanUnprotectedEnglishWords(const Text& text, const Mask& prot)
{
    std::vector<EnglishWordToken> words;
    const qsizetype n = text.size();
    const auto isApostrophe = [&](qsizetype k) { return text.is(k, u"'") || text.is(k, u"\u2019"); };
    const auto skipRun = [&](qsizetype k) {
        while (k < n && (text.isASCIIWord(k) || text.isJoiner(k)))
            ++k;
        return k;
    };
    qsizetype pos = 0;
    while (pos < n) {
        const bool canStart = !at(prot, pos) && text.isASCIILetter(pos)
            && !(pos > 0 && (text.isASCIIWord(pos - 1) || text.isJoiner(pos - 1)));
        if (canStart) {
            qsizetype end = pos + 1;
            for (;;) {
                if (end < n && !at(prot, end) && text.isASCIILetter(end)) {
                    ++end;
                } else if (end + 1 < n && !at(prot, end) && isApostrophe(end) && !at(prot, end + 1)
                    && text.isASCIILetter(end + 1)) {
                    // Takes the apostrophe together with the letter after it; a trailing one, as
                    // in dogs', stays outside the word.
                    end += 2;
                } else {
                    break;
                }
            }
            // Also true when a protected letter stopped the loop, so a word that is partly
            // protected is dropped.
            if (end < n && (text.isASCIIWord(end) || text.is(end, u"-"))) {
                pos = skipRun(end);
                continue;
            }
            EnglishWordToken word;
            word.start = pos;
            word.end = end;
            word.text = text.join(pos, end);
            word.lower = QString(word.text).replace(u'\u2019', u'\'').toLower();
            words.push_back(std::move(word));
            pos = end;
        } else if (text.isASCIIWord(pos) || text.isJoiner(pos)) {
            // Passes over protected characters as well, so the tail of such a run is not read as a
            // word of its own.
            pos = skipRun(pos);
        } else {
            ++pos;
        }
    }
    return words;
}

} // namespace

// Works on word indexes and compares phrases of one to three words. In "we should we should we
// should go" the two-word phrase has three copies: the first stays, the others go with the spaces
// before them.
std::pair<Text, QStringList> collapseEnglishStutters(const Text& text, const Mask& prot)
{
    const auto& t = tables();
    const auto words = scanUnprotectedEnglishWords(text, prot);
    const auto count = static_cast<qsizetype>(words.size());
    if (count < 2)
        return { text, {} };
    // Words are back to back only if nothing but unprotected blanks lies between them, so a comma
    // ends a run. The word after left must exist.
    const auto cleanGap = [&](qsizetype left) {
        const qsizetype from = words[static_cast<size_t>(left)].end;
        const qsizetype to = words[static_cast<size_t>(left + 1)].start;
        if (to <= from)
            return false;
        for (qsizetype k = from; k < to; ++k) {
            if (at(prot, k) || !text.isBlank(k))
                return false;
        }
        return true;
    };
    const auto word = [&](qsizetype k) -> const EnglishWordToken& { return words[static_cast<size_t>(k)]; };

    Mask removed(static_cast<size_t>(text.size()), false);
    QStringList collapsed;
    qsizetype o = 0;
    while (o < count) {
        bool done = false;
        for (qsizetype len = 1; len <= 3 && !done; ++len) {
            if (o + 2 * len > count)
                continue;
            if (len >= 2) {
                bool joined = true;
                bool allEqual = true;
                for (qsizetype k = o; k < o + len - 1; ++k)
                    joined = joined && cleanGap(k);
                for (qsizetype k = o + 1; k < o + len; ++k)
                    allEqual = allEqual && word(k).lower == word(o).lower;
                // Six spelled letters, B B B B B B, are kept by the one-word rule and would
                // otherwise look like three copies of B B.
                if (!joined || allEqual)
                    continue;
            }
            qsizetype h = 1;
            for (;;) {
                const qsizetype g = o + len * h;
                if (g + len > count || !cleanGap(g - 1))
                    break;
                bool same = true;
                for (qsizetype k = 0; k < len && same; ++k) {
                    same = word(g + k).lower == word(o + k).lower;
                    if (same && k + 1 < len)
                        same = cleanGap(g + k);
                }
                if (!same)
                    break;
                ++h;
            }
            if (h < 2)
                continue;
            bool collapse = false;
            const EnglishWordToken& first = word(o);
            if (len == 1 && h == 2) {
                collapse = t.safeEnglishTwoFoldWords.contains(first.lower);
                if (collapse && first.lower == u"a" && word(o + 1).text == u"A")
                    collapse = false;
                if (collapse && first.lower == u"i")
                    collapse = o + 2 < count && cleanGap(o + 1);
            } else if (len == 1) {
                const bool spelledLetter
                    = first.text.size() == 1 && first.text[0].isUpper() && first.text != u"I";
                collapse = !spelledLetter && !t.preservedEnglishTripleWords.contains(first.lower);
            } else if (h >= 3) {
                // Phrases need three copies. "go up go up go up" stays because both words are in
                // the preserved set; one word outside it is enough to collapse the phrase.
                bool allPreserved = true;
                for (qsizetype k = o; k < o + len; ++k)
                    allPreserved = allPreserved && t.preservedEnglishTripleWords.contains(word(k).lower);
                collapse = !allPreserved;
            }
            if (!collapse)
                continue;
            // Starting at the end of the first copy removes the gap before each later copy and
            // leaves the one after the run.
            const qsizetype from = word(o + len - 1).end;
            const qsizetype to = word(o + len * h - 1).end;
            for (qsizetype k = from; k < to; ++k)
                removed[static_cast<size_t>(k)] = true;
            collapsed.append(TextTrimming::trimmedSpacesAndTabs(text.join(from, to)));
            o += len * h;
            done = true;
        }
        if (!done)
            ++o;
    }
    if (collapsed.isEmpty())
        return { text, {} };
    return { Text::without(text, removed), collapsed };
}

} // namespace velmora::disfluency
