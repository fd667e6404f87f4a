/*
 * Collapses immediate repetitions by walking the text once, one grapheme cluster at a time,
 * keeping the first copy of a repeated unit and recording the others as a deletion. Units are
 * compared in composed (NFC) form, but the output and the deletions are built from the original
 * characters, so the remaining text is not renormalized. The built-in unit set is created on first
 * use and shared by safeTwoFoldUnits and collapseStutters.
 */
#include "VelmoraTrovik/settings/ReadableTextEngine.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <vector>

namespace velmora {

namespace {

// Stored in composed form so that lookups match canonically equivalent units.
const QSet<QString>& composedSafeUnits()
{
    static const QSet<QString> units = [] {
        // clang-format off
        static const char* const utf8[] = {
            "你", "我", "他", "她", "它", "咱", "这", "那", "就", "是", "不", "呃", "嗯", "啊", "对", "好", "个",
            "的", "了", "呢", "吧", "嘛", "啥", "怎", "还", "也", "都", "再", "又", "先", "这个", "那个", "就是", "不是",
            "然后", "因为", "所以", "但是", "如果", "可以", "应该", "可能", "现在", "今天", "明天", "昨天", "我们", "你们",
            "他们", "咱们", "什么", "怎么",
        };
        // clang-format on
        QSet<QString> set;
        for (const char* unit : utf8)
            set.insert(Normalization::nfc(QString::fromUtf8(unit)));
        return set;
    }();
    return units;
}

bool isSpaceOrPunctuation(QStringView character)
{
    // Only the first scalar of the cluster is judged, so combining marks after it do not change
    // the answer.
    const char32_t first = UnicodeProperties::firstScalar(character);
    return UnicodeProperties::isWhiteSpace(first) || UnicodeProperties::isPunctuation(first);
}

} // namespace

const QSet<QString>& ReadableTextEngine::safeTwoFoldUnits()
{
    return composedSafeUnits();
}

ReadableTextEngine::Result ReadableTextEngine::collapseStutters(
    QStringView text, const QSet<QString>& additionalSafeTwoFoldUnits)
{
    constexpr qsizetype kMaxUnitLength = 4;

    // Each character once as it stands (for the output) and once composed
    // (for comparison): two clusters are canonically equivalent exactly when
    // their composed forms are equal.
    const QList<TextRange> clusters = Graphemes::clusters(text);
    const qsizetype n = clusters.size();
    // These three vectors run in parallel, one entry per cluster. The views in `original` point
    // into `text`, so whatever goes into the result is copied.
    std::vector<QStringView> original;
    std::vector<QString> composed;
    std::vector<bool> ignorable;
    original.reserve(n);
    composed.reserve(n);
    ignorable.reserve(n);
    for (const TextRange& cluster : clusters) {
        const QStringView character = text.sliced(cluster.location, cluster.length);
        original.push_back(character);
        composed.push_back(Normalization::nfc(character));
        ignorable.push_back(isSpaceOrPunctuation(character));
    }

    // Caller units are composed too, because they are looked up by the composed unit; a decomposed
    // spelling would otherwise never match.
    QSet<QString> extraUnits;
    for (const QString& unit : additionalSafeTwoFoldUnits)
        extraUnits.insert(Normalization::nfc(unit));

    const auto sameStretch = [&](qsizetype a, qsizetype b, qsizetype length) {
        for (qsizetype k = 0; k < length; ++k) {
            if (composed[a + k] != composed[b + k])
                return false;
        }
        return true;
    };
    const auto joined = [&](const auto& characters, qsizetype from, qsizetype to) {
        QString result;
        for (qsizetype k = from; k < to; ++k)
            result += characters[k];
        return result;
    };

    Result result;
    qsizetype i = 0;
    while (i < n) {
        bool collapsed = false;
        // Lengths are tried from short to long and the first that qualifies wins. "这个这个" fails at
        // length 1 because 这 differs from 个, then matches at length 2 with two copies of a listed
        // unit. A rejected length does not end the search.
        for (qsizetype length = 1; length <= kMaxUnitLength; ++length) {
            if (i + 2 * length > n)
                continue;
            // A unit made up wholly of spaces or punctuation is never a stutter, so "。。。" stays. A
            // mixed unit still counts: "我，我，我，" collapses to "我，".
            bool onlySpaceOrPunctuation = true;
            for (qsizetype k = i; k < i + length && onlySpaceOrPunctuation; ++k)
                onlySpaceOrPunctuation = ignorable[k];
            if (onlySpaceOrPunctuation)
                continue;

            qsizetype copies = 1;
            // Every further copy is compared with the first one, and the bound is checked before
            // the comparison so that no index passes n.
            while (i + (copies + 1) * length <= n && sameStretch(i, i + copies * length, length))
                ++copies;
            if (copies == 1)
                continue;
            // Exactly two copies need a listed unit: "谢谢" is not built in and stays, while "我我"
            // becomes "我". From three copies on, the lists are not consulted.
            if (copies == 2) {
                const QString unit = joined(composed, i, i + length);
                if (!composedSafeUnits().contains(unit) && !extraUnits.contains(unit))
                    continue;
            }

            const QString keptCopy = joined(original, i, i + length);
            result.text += keptCopy;
            result.deletions.append(
                { joined(original, i + length, i + copies * length), DeletionReason::stutter, keptCopy });
            // Jumps past all copies, so a collapsed run is not examined again. For "我我我", i goes
            // from 0 to 3, the text gains "我" and the deletion holds "我我".
            i += copies * length;
            collapsed = true;
            break;
        }
        if (!collapsed) {
            result.text += original[i];
            ++i;
        }
    }
    return result;
}

QString toString(ReadableTextEngine::DeletionReason reason)
{
    switch (reason) {
    case ReadableTextEngine::DeletionReason::stutter:
        return QStringLiteral("stutter");
    }
    return {};
}

std::optional<ReadableTextEngine::DeletionReason> deletionReasonFromString(QStringView raw)
{
    if (raw == u"stutter")
        return ReadableTextEngine::DeletionReason::stutter;
    return std::nullopt;
}

} // namespace velmora
