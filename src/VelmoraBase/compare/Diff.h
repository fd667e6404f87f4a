#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <iterator>
#include <ranges>
#include <vector>

namespace velmora {

// One run of a shortest edit script. Ranges are [start, start + count) in the
// old and the new sequence. An equal run has the same count on both sides; a
// remove run has newCount 0 and newStart where the new sequence goes on; an
// insert run has oldCount 0 and oldStart where it goes into the old sequence.
struct DiffRun {
    enum class Kind { equal, insert, remove };

    Kind kind = Kind::equal;
    qsizetype oldStart = 0;
    qsizetype oldCount = 0;
    qsizetype newStart = 0;
    qsizetype newCount = 0;

    bool operator==(const DiffRun&) const = default;
};

using EditScript = std::vector<DiffRun>;

// Myers' O((N+M)·D) difference in linear space: the shortest edit script
// (fewest inserted plus removed elements) that turns the old sequence into
// the new one, as runs in sequence order.
//
// The script is a pure function of the two sequences. Where several shortest
// scripts exist:
// - the longest common prefix and suffix always stay equal;
// - between two equal runs, the remove run comes before the insert run;
// - otherwise the alignment is the one the divide-and-conquer search meets
//   first (forward search before backward, then ties to the insertion).
// Runs never repeat a kind back to back and no run is empty; two identical
// sequences give one equal run (none when both are empty).
class Diff {
public:
    using EqualFunction = bool (*)(const void* context, qsizetype oldIndex, qsizetype newIndex);

    // Elements are compared only through `equal(context, i, j)`.
    static EditScript compute(
        qsizetype oldCount, qsizetype newCount, EqualFunction equal, const void* context);

    template <std::ranges::random_access_range Old, std::ranges::random_access_range New,
        class Equal = std::equal_to<>>
    static EditScript compute(const Old& oldSequence, const New& newSequence, Equal equal = {})
    {
        struct Context {
            std::ranges::iterator_t<const Old> oldBegin;
            std::ranges::iterator_t<const New> newBegin;
            const Equal* equal;
        } context { std::ranges::begin(oldSequence), std::ranges::begin(newSequence), &equal };
        return compute(
            static_cast<qsizetype>(std::ranges::size(oldSequence)),
            static_cast<qsizetype>(std::ranges::size(newSequence)),
            [](const void* c, qsizetype i, qsizetype j) {
                const auto* ctx = static_cast<const Context*>(c);
                return static_cast<bool>((*ctx->equal)(ctx->oldBegin[i], ctx->newBegin[j]));
            },
            &context);
    }

    // Line granularity: whole lines compared exactly.
    static EditScript lines(const QStringList& oldLines, const QStringList& newLines);
    // Character granularity: user-perceived characters (grapheme clusters)
    // compared exactly, with ranges given in UTF-16 units of the two texts,
    // so they slice the QStrings directly.
    static EditScript characters(const QString& oldText, const QString& newText);

    // Inserted plus removed elements: the length of the script.
    static qsizetype editCount(const EditScript& script);

    // Rebuilds the new sequence: equal runs from the old one, insertions
    // from the new one.
    static QString apply(const EditScript& script, const QString& oldText, const QString& newText);
    template <class Sequence>
    static Sequence apply(const EditScript& script, const Sequence& oldSequence, const Sequence& newSequence)
    {
        Sequence result;
        for (const DiffRun& run : script) {
            if (run.kind == DiffRun::Kind::equal) {
                for (qsizetype i = 0; i < run.oldCount; ++i)
                    result.push_back(std::ranges::begin(oldSequence)[run.oldStart + i]);
            } else if (run.kind == DiffRun::Kind::insert) {
                for (qsizetype i = 0; i < run.newCount; ++i)
                    result.push_back(std::ranges::begin(newSequence)[run.newStart + i]);
            }
        }
        return result;
    }
};

} // namespace velmora
