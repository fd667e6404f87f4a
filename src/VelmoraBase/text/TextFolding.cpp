#include "VelmoraBase/text/TextFolding.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/IcuString.h"

#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <vector>

namespace velmora {

namespace {

// One folding step's output with, for each output unit, the span of the
// step's input behind it.
class StepOutput {
public:
    explicit StepOutput(qsizetype sizeHint)
    {
        m_text.reserve(sizeHint);
        m_origins.reserve(sizeHint);
    }

    // `piece` replaces the input span. An empty piece drops the span; it
    // then joins the previous piece so that a match ending there still
    // covers the whole original character.
    void append(QStringView piece, TextRange input)
    {
        if (piece.isEmpty()) {
            if (m_lastPieceStart < 0)
                return;
            for (qsizetype i = m_lastPieceStart; i < m_origins.size(); ++i)
                m_origins[i].length = input.end() - m_origins[i].location;
            return;
        }
        m_lastPieceStart = m_origins.size();
        m_text.append(piece);
        for (qsizetype i = 0; i < piece.size(); ++i)
            m_origins.append(input);
    }

    // Unchanged input copied unit by unit.
    // Each unit a piece of its own, appended in one go.
    void appendUnchanged(QStringView input, qsizetype inputStart)
    {
        if (input.isEmpty())
            return;
        m_text.append(input);
        for (qsizetype i = 0; i < input.size(); ++i)
            m_origins.append({ inputStart + i, 1 });
        m_lastPieceStart = m_origins.size() - 1;
    }

    // As `appendUnchanged`, with the ASCII capitals lowercased: each a
    // piece of its own as well.
    void appendAsciiLowered(QStringView input, qsizetype inputStart)
    {
        const qsizetype from = m_text.size();
        appendUnchanged(input, inputStart);
        for (QChar* c = m_text.data() + from; c != m_text.data() + m_text.size(); ++c) {
            if (c->unicode() >= u'A' && c->unicode() <= u'Z')
                *c = QChar(char16_t(c->unicode() + (u'a' - u'A')));
        }
    }

    QString& text() { return m_text; }
    QList<TextRange>& origins() { return m_origins; }

private:
    QString m_text;
    QList<TextRange> m_origins;
    qsizetype m_lastPieceStart = -1;
};

char32_t codePointAt(QStringView text, qsizetype i, qsizetype* length)
{
    const QChar unit = text[i];
    if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(unit, text[i + 1]);
    }
    *length = 1;
    return unit.unicode();
}

const icu::Normalizer2* nfkcInstance()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

const icu::Normalizer2* nfcInstance()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

const icu::Normalizer2* nfdInstance()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

// ASCII and the unified ideographs below U+A000 have no width form, no mark
// and no decomposition: a step hands a run of them on as it is.
bool passesUnchanged(QChar c)
{
    return c.unicode() < 0x80 || (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF);
}

// The end of the run of such units from `i`.
qsizetype unchangedRunEnd(QStringView input, qsizetype i)
{
    while (i < input.size() && passesUnchanged(input[i]))
        ++i;
    return i;
}

StepOutput foldWidth(QStringView input)
{
    StepOutput out(input.size());
    const icu::Normalizer2* nfkc = nfkcInstance();
    for (qsizetype i = 0; i < input.size();) {
        if (const qsizetype end = unchangedRunEnd(input, i); end > i) {
            out.appendUnchanged(input.sliced(i, end - i), i);
            i = end;
            continue;
        }
        qsizetype length = 0;
        const char32_t c = codePointAt(input, i, &length);
        const int type = u_getIntPropertyValue(UChar32(c), UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString mapping;
        // Only the single-level <wide>/<narrow> mapping: full compatibility
        // decomposition would also split characters such as "￣".
        if (nfkc && (type == U_DT_WIDE || type == U_DT_NARROW)
            && nfkc->getRawDecomposition(UChar32(c), mapping))
            out.append(fromIcu(mapping), { i, length });
        else
            out.appendUnchanged(input.sliced(i, length), i);
        i += length;
    }
    return out;
}

bool isStrippedMark(UChar32 c)
{
    return u_charType(c) == U_NON_SPACING_MARK && u_hasBinaryProperty(c, UCHAR_DIACRITIC);
}

StepOutput foldDiacritics(QStringView input)
{
    StepOutput out(input.size());
    const icu::Normalizer2* nfd = nfdInstance();
    const icu::Normalizer2* nfc = nfcInstance();
    for (qsizetype i = 0; i < input.size();) {
        if (const qsizetype end = unchangedRunEnd(input, i); end > i) {
            out.appendUnchanged(input.sliced(i, end - i), i);
            i = end;
            continue;
        }
        qsizetype length = 0;
        const char32_t c = codePointAt(input, i, &length);
        const TextRange span { i, length };
        i += length;
        if (isStrippedMark(UChar32(c))) {
            out.append({}, span);
            continue;
        }
        icu::UnicodeString decomposition;
        if (!nfd || !nfc || !nfd->getDecomposition(UChar32(c), decomposition)) {
            out.appendUnchanged(input.sliced(span.location, span.length), span.location);
            continue;
        }
        icu::UnicodeString kept;
        bool stripped = false;
        for (int32_t k = 0; k < decomposition.length();) {
            const UChar32 part = decomposition.char32At(k);
            k += U16_LENGTH(part);
            if (isStrippedMark(part))
                stripped = true;
            else
                kept.append(part);
        }
        if (!stripped) {
            // Hangul syllables and the like decompose without marks: keep them whole.
            out.appendUnchanged(input.sliced(span.location, span.length), span.location);
            continue;
        }
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString recomposed = nfc->normalize(kept, status);
        out.append(fromIcu(U_SUCCESS(status) ? recomposed : kept), span);
    }
    return out;
}

// ICU's case mapping of `input`, which starts at `inputStart` of the
// step's input, into `out`.
void mapCase(QStringView input, qsizetype inputStart, bool fullFolding, StepOutput& out)
{
    const auto* source = reinterpret_cast<const UChar*>(input.utf16());
    const auto sourceLength = static_cast<int32_t>(input.size());
    std::vector<UChar> buffer(size_t(sourceLength) + 16);
    icu::Edits edits;
    int32_t length = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        edits.reset();
        const auto capacity = static_cast<int32_t>(buffer.size());
        length = fullFolding
            ? icu::CaseMap::fold(0, source, sourceLength, buffer.data(), capacity, &edits, status)
            : icu::CaseMap::toLower(
                "en_US_POSIX", 0, source, sourceLength, buffer.data(), capacity, &edits, status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            buffer.resize(size_t(length) + 1);
            continue;
        }
        if (U_FAILURE(status)) {
            out.appendUnchanged(input, inputStart);
            return;
        }
        break;
    }
    const QStringView result(reinterpret_cast<const char16_t*>(buffer.data()), length);
    UErrorCode status = U_ZERO_ERROR;
    icu::Edits::Iterator it = edits.getFineIterator();
    while (it.next(status)) {
        const QStringView piece = result.sliced(it.destinationIndex(), it.newLength());
        if (it.hasChange())
            out.append(piece, { inputStart + it.sourceIndex(), it.oldLength() });
        else
            out.appendUnchanged(piece, inputStart + it.sourceIndex());
    }
}

StepOutput foldCase(QStringView input, bool fullFolding)
{
    StepOutput out(input.size());
    // Lowercasing looks at the letters around (a final sigma); folding maps
    // each character by itself, so runs of ASCII and ideographs are folded
    // here, a letter for a letter, and only the rest by ICU.
    if (!fullFolding) {
        mapCase(input, 0, false, out);
        return out;
    }
    for (qsizetype i = 0; i < input.size();) {
        qsizetype end = unchangedRunEnd(input, i);
        if (end > i) {
            out.appendAsciiLowered(input.sliced(i, end - i), i);
            i = end;
            continue;
        }
        while (end < input.size() && !passesUnchanged(input[end]))
            ++end;
        mapCase(input.sliced(i, end - i), i, true, out);
        i = end;
    }
    return out;
}

StepOutput compose(QStringView input)
{
    StepOutput out(input.size());
    const icu::Normalizer2* nfc = nfcInstance();
    if (!nfc) {
        out.appendUnchanged(input, 0);
        return out;
    }
    // Normalization never reaches across a boundary, so each segment
    // between boundaries maps as a whole.
    qsizetype segmentStart = 0;
    auto flush = [&](qsizetype end) {
        if (end == segmentStart)
            return;
        const QStringView segment = input.sliced(segmentStart, end - segmentStart);
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString normalized = nfc->normalize(icuAlias(segment), status);
        if (U_FAILURE(status) || fromIcu(normalized) == segment)
            out.appendUnchanged(segment, segmentStart);
        else
            out.append(fromIcu(normalized), TextRange::fromBounds(segmentStart, end));
        segmentStart = end;
    };
    for (qsizetype i = 0; i < input.size();) {
        qsizetype length = 0;
        const char32_t c = codePointAt(input, i, &length);
        if (i > 0 && nfc->hasBoundaryBefore(UChar32(c)))
            flush(i);
        i += length;
    }
    flush(input.size());
    return out;
}

// Whether composing would leave the text as it is: the quick check answers
// most texts without normalizing a single segment.
bool isComposed(QStringView input)
{
    const icu::Normalizer2* nfc = nfcInstance();
    UErrorCode status = U_ZERO_ERROR;
    return nfc && nfc->quickCheck(icuAlias(input), status) == UNORM_YES && U_SUCCESS(status);
}

// The unified ideographs below U+A000 have no case, no width form, no mark
// and no decomposition, and compose with nothing: beside ASCII they fold to
// themselves under every option.
bool isAsciiOrUnifiedHan(QStringView text)
{
    return std::all_of(text.begin(), text.end(), passesUnchanged);
}

// ASCII folds to itself but for the case of its letters, one unit for one
// under every option: no width form, no mark, composed already. So does
// text of ASCII and unified ideographs.
QString foldedAscii(QStringView text, FoldOptions options)
{
    QString result = text.toString();
    if (!options.testAnyFlags(FoldOption::caseFold | FoldOption::lowercase))
        return result;
    for (QChar& c : result) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(char16_t(c.unicode() + (u'a' - u'A')));
    }
    return result;
}

// Carries the step's spans back to the original text.
void applyStep(FoldedText& folded, StepOutput&& step)
{
    QList<TextRange>& stepOrigins = step.origins();
    for (TextRange& origin : stepOrigins) {
        const qsizetype start = folded.origins[origin.location].location;
        const qsizetype end = folded.origins[origin.end() - 1].end();
        origin = TextRange::fromBounds(start, end);
    }
    folded.text = std::move(step.text());
    folded.origins = std::move(stepOrigins);
}

} // namespace

TextRange FoldedText::sourceRange(TextRange folded) const
{
    const qsizetype start = qBound<qsizetype>(0, folded.location, text.size());
    const qsizetype end = qBound<qsizetype>(start, folded.end(), text.size());
    if (start == end) {
        const qsizetype position = start < origins.size() ? origins[start].location : sourceLength;
        return { position, 0 };
    }
    return TextRange::fromBounds(origins[start].location, origins[end - 1].end());
}

FoldedText TextFolding::fold(QStringView text, FoldOptions options)
{
    FoldedText folded;
    folded.sourceLength = text.size();
    folded.origins.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        folded.origins.append({ i, 1 });
    if (isAsciiOrUnifiedHan(text)) {
        folded.text = foldedAscii(text, options);
        return folded;
    }
    folded.text = text.toString();

    if (options.testFlag(FoldOption::width))
        applyStep(folded, foldWidth(folded.text));
    if (options.testFlag(FoldOption::diacritics))
        applyStep(folded, foldDiacritics(folded.text));
    if (options.testFlag(FoldOption::caseFold))
        applyStep(folded, foldCase(folded.text, true));
    else if (options.testFlag(FoldOption::lowercase))
        applyStep(folded, foldCase(folded.text, false));
    if (options.testFlag(FoldOption::composed) && !isComposed(folded.text))
        applyStep(folded, compose(folded.text));
    return folded;
}

QString TextFolding::folded(QStringView text, FoldOptions options)
{
    if (isAsciiOrUnifiedHan(text))
        return foldedAscii(text, options);
    return fold(text, options).text;
}

bool TextFolding::equal(QStringView a, QStringView b, FoldOptions options)
{
    return folded(a, options) == folded(b, options);
}

QList<TextRange> TextFolding::findAll(QStringView text, QStringView phrase, FoldOptions options)
{
    if (text.isEmpty() || folded(phrase, options).isEmpty())
        return {};
    return findAll(haystack(text, options), phrase);
}

TextFolding::Haystack TextFolding::haystack(QStringView text, FoldOptions options)
{
    Haystack haystack { fold(text, options), Graphemes::boundaries(text), options, {} };
    const QString& folded = haystack.folded.text;
    std::vector<quint64>& positions = haystack.unitPositions;
    positions.reserve(static_cast<size_t>(folded.size()));
    for (qsizetype i = 0; i < folded.size(); ++i)
        positions.push_back(quint64(folded[i].unicode()) << 32 | quint64(i));
    // Sorted by unit, then position: the positions come in order, so two
    // stable passes over the unit's low and high byte sort a long text in
    // linear time.
    constexpr qsizetype kRadixFrom = 4096;
    if (folded.size() < kRadixFrom) {
        std::sort(positions.begin(), positions.end());
        return haystack;
    }
    std::vector<quint64> scratch(positions.size());
    for (const int shift : { 32, 40 }) {
        std::array<size_t, 257> starts {};
        for (const quint64 entry : positions)
            ++starts[((entry >> shift) & 0xFF) + 1];
        for (size_t b = 1; b < starts.size(); ++b)
            starts[b] += starts[b - 1];
        for (const quint64 entry : positions)
            scratch[starts[(entry >> shift) & 0xFF]++] = entry;
        positions.swap(scratch);
    }
    return haystack;
}

QList<TextRange> TextFolding::findAll(const Haystack& haystack, QStringView phrase)
{
    return findAllFolded(haystack, folded(phrase, haystack.options));
}

QList<TextRange> TextFolding::findAllFolded(const Haystack& haystack, QStringView needle)
{
    QList<TextRange> result;
    if (needle.isEmpty() || haystack.folded.sourceLength == 0)
        return result;
    const auto onBoundary = [&](qsizetype offset) {
        return std::binary_search(haystack.boundaries.cbegin(), haystack.boundaries.cend(), offset);
    };
    const QString& text = haystack.folded.text;
    // Every occurrence has each of the needle's units in its place: the
    // positions of the unit the text holds fewest of, less its offset in
    // the needle, are the starts to try, in order.
    const std::vector<quint64>& positions = haystack.unitPositions;
    const auto runOf = [&](QChar c) {
        const quint64 unit = quint64(c.unicode()) << 32;
        return std::make_pair(std::lower_bound(positions.begin(), positions.end(), unit),
            std::lower_bound(positions.begin(), positions.end(), unit | quint64(0xFFFFFFFF)));
    };
    auto [first, last] = runOf(needle.front());
    qsizetype offset = 0;
    for (qsizetype k = 1; k < needle.size() && first != last; ++k) {
        const auto [runFirst, runLast] = runOf(needle[k]);
        if (runLast - runFirst < last - first) {
            first = runFirst;
            last = runLast;
            offset = k;
        }
    }
    qsizetype from = 0;
    for (auto it = first; it != last; ++it) {
        const auto at = qsizetype(*it & 0xFFFFFFFF) - offset;
        if (at < from)
            continue;
        if (at + needle.size() > text.size())
            break;
        if (QStringView(text).sliced(at, needle.size()) != needle)
            continue;
        const TextRange source = haystack.folded.sourceRange({ at, needle.size() });
        if (onBoundary(source.location) && onBoundary(source.end())) {
            result.append(source);
            from = at + needle.size();
        }
    }
    return result;
}

} // namespace velmora
