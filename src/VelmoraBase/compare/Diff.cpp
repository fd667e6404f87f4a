/*
 * Computes edit scripts between two sequences with Myers' divide-and-conquer search.
 * Diff::compute() sets up one Myers object, whose run() trims the common ends, splits the rest at
 * a middle snake and recurses, reporting its findings from front to back. ScriptBuilder relies on
 * that order to fold them into runs. characters() does this over grapheme clusters and then
 * converts the runs to UTF-16 offsets, the form that apply() needs.
 */
#include "VelmoraBase/compare/Diff.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <optional>

namespace velmora {
namespace {

// Collects the path in order and folds it into runs: consecutive removals
// and insertions between two equal runs become one remove run followed by
// one insert run.
class ScriptBuilder {
public:
    void equal(qsizetype oldStart, qsizetype newStart, qsizetype count)
    {
        // An empty match must not flush: the search often yields empty snakes, and they would
        // split one change into several runs.
        if (count == 0)
            return;
        flush();
        // Still an equal run at the back means that no change was pending, so this stretch
        // continues it, as when a snake is followed by the common prefix of the next half.
        if (!m_runs.empty() && m_runs.back().kind == DiffRun::Kind::equal) {
            m_runs.back().oldCount += count;
            m_runs.back().newCount += count;
        } else {
            m_runs.push_back({ DiffRun::Kind::equal, oldStart, count, newStart, count });
        }
        m_oldPosition = oldStart + count;
        m_newPosition = newStart + count;
    }

    void remove(qsizetype oldStart, qsizetype count)
    {
        // Only the first removal of a batch sets the start. Calls come in order and an equal
        // stretch flushes the batch, so the counts add up to one unbroken range: remove(1, 1),
        // insert(1, 1), remove(2, 1) gives a removal of 2 from index 1.
        if (m_removeCount == 0)
            m_removeStart = oldStart;
        m_removeCount += count;
    }

    void insert(qsizetype newStart, qsizetype count)
    {
        if (m_insertCount == 0)
            m_insertStart = newStart;
        m_insertCount += count;
    }

    EditScript finish()
    {
        // A change at the very end has no equal stretch after it to flush it. The runs are moved
        // out, so a builder serves for one script.
        flush();
        return std::move(m_runs);
    }

private:
    void flush()
    {
        // The removal goes first and moves the old position, so the insertion after it is placed
        // behind the removed items. For "abc" to "adc" the removal is at old 1, new 1, and the
        // insertion at old 2, new 1.
        if (m_removeCount > 0) {
            m_runs.push_back({ DiffRun::Kind::remove, m_removeStart, m_removeCount, m_newPosition, 0 });
            m_oldPosition = m_removeStart + m_removeCount;
            m_removeCount = 0;
        }
        if (m_insertCount > 0) {
            m_runs.push_back({ DiffRun::Kind::insert, m_oldPosition, 0, m_insertStart, m_insertCount });
            m_newPosition = m_insertStart + m_insertCount;
            m_insertCount = 0;
        }
    }

    EditScript m_runs;
    qsizetype m_oldPosition = 0;
    qsizetype m_newPosition = 0;
    qsizetype m_removeStart = 0;
    qsizetype m_removeCount = 0;
    qsizetype m_insertStart = 0;
    qsizetype m_insertCount = 0;
};

class Myers {
public:
    // Diagonals run from -newCount to oldCount, which makes oldCount + newCount + 1 slots: 6 for 3
    // old and 2 new items. Sub-ranges need no more, so the whole recursion shares both arrays; a
    // search has finished with them before run() recurses.
    Myers(qsizetype oldCount, qsizetype newCount, Diff::EqualFunction equal, const void* context)
        : m_equal(equal)
        , m_context(context)
        , m_forward(static_cast<size_t>(oldCount + newCount + 1))
        , m_backward(static_cast<size_t>(oldCount + newCount + 1))
    {
    }

    void run(qsizetype oldLow, qsizetype oldHigh, qsizetype newLow, qsizetype newHigh)
    {
        qsizetype prefix = 0;
        while (oldLow + prefix < oldHigh && newLow + prefix < newHigh && eq(oldLow + prefix, newLow + prefix))
            ++prefix;
        m_builder.equal(oldLow, newLow, prefix);
        oldLow += prefix;
        newLow += prefix;

        // Measured after the prefix has moved the lower bounds, so no item is matched twice. For
        // "aa" against "a" the prefix takes the only "a" and the suffix stays 0, which leaves one
        // removal.
        qsizetype suffix = 0;
        while (oldHigh - suffix > oldLow && newHigh - suffix > newLow
            && eq(oldHigh - 1 - suffix, newHigh - 1 - suffix))
            ++suffix;
        oldHigh -= suffix;
        newHigh -= suffix;

        // With one side used up, the other is a plain insertion or removal; with both used up
        // there is nothing to report.
        if (oldLow == oldHigh) {
            if (newHigh > newLow)
                m_builder.insert(newLow, newHigh - newLow);
        } else if (newLow == newHigh) {
            m_builder.remove(oldLow, oldHigh - oldLow);
        } else {
            // Both sides differ at both ends here, so at least two edits
            // remain and each half below is strictly smaller.
            if (const auto snake = middleSnake(oldLow, oldHigh, newLow, newHigh)) {
                // Left half, snake, right half: the builder needs the pieces in this order, which
                // is also why the suffix found above is reported last.
                run(oldLow, snake->oldStart, newLow, snake->newStart);
                m_builder.equal(snake->oldStart, snake->newStart, snake->oldEnd - snake->oldStart);
                run(snake->oldEnd, oldHigh, snake->newEnd, newHigh);
            } else {
                // Unreachable for a correct search; still a valid script.
                m_builder.remove(oldLow, oldHigh - oldLow);
                m_builder.insert(newLow, newHigh - newLow);
            }
        }
        m_builder.equal(oldHigh, newHigh, suffix);
    }

    EditScript finish() { return m_builder.finish(); }

private:
    struct Snake {
        qsizetype oldStart, newStart, oldEnd, newEnd;
    };

    bool eq(qsizetype i, qsizetype j) const { return m_equal(m_context, i, j); }

    // Furthest x reached on diagonal k in the previous round, or -1 when
    // that diagonal was not reached (outside the round or the grid).
    static qsizetype reach(
        const std::vector<qsizetype>& v, qsizetype k, qsizetype round, qsizetype n, qsizetype m)
    {
        // The arrays still hold values from older rounds and other sub-ranges, and these limits
        // keep them from being read. Callers must also ask for a diagonal of the same parity as
        // the round, since a round writes only those.
        if (round < 0 || k < -round || k > round || k < -m || k > n)
            return -1;
        // Shifted by m, because the lowest diagonal is -m.
        return v[static_cast<size_t>(k + m)];
    }

    // One round of the greedy search on diagonal k, in coordinates where the
    // search starts at (0, 0). Returns the start of the snake and stores its
    // end, or returns -1 when no point of the grid lies on k this round.
    template <class Equal>
    static qsizetype step(std::vector<qsizetype>& v, qsizetype k, qsizetype d, qsizetype n, qsizetype m,
        Equal&& equal, qsizetype& snakeEnd)
    {
        qsizetype x = -1;
        if (d == 0) {
            x = 0;
        } else {
            // Diagonal k is x - y. It is entered from k + 1 by an insertion, which leaves x as it
            // is, or from k - 1 by a removal, which adds 1 to x. Both neighbours still hold the
            // previous round's values, as a round touches every second diagonal only.
            const qsizetype down = reach(v, k + 1, d - 1, n, m);
            const qsizetype right = reach(v, k - 1, d - 1, n, m);
            const bool downValid = down >= 0 && down - k <= m;
            const bool rightValid = right >= 0 && right + 1 <= n;
            // The candidate further along wins, and a tie goes to the insertion.
            if (downValid && (!rightValid || down >= right + 1))
                x = down;
            else if (rightValid)
                x = right + 1;
        }
        if (x < 0) {
            // Marks the diagonal as unreached, so the next round doesn't continue from an old
            // value.
            v[static_cast<size_t>(k + m)] = -1;
            return -1;
        }
        const qsizetype start = x;
        qsizetype y = x - k;
        while (x < n && y < m && equal(x, y)) {
            ++x;
            ++y;
        }
        v[static_cast<size_t>(k + m)] = x;
        snakeEnd = x;
        return start;
    }

    // Searches from both corners in turn until the paths meet, and returns the snake where they
    // do. For "b" against "d", n and m are 1 and delta is 0. Round 0 matches nothing; in round 1
    // the forward search reaches x = 1 on diagonal 1, and the backward search on diagonal -1 has
    // end 0. As 0 + 1 >= n, they meet, and the empty snake there splits the range into one removal
    // and one insertion.
    std::optional<Snake> middleSnake(qsizetype oldLow, qsizetype oldHigh, qsizetype newLow, qsizetype newHigh)
    {
        const qsizetype n = oldHigh - oldLow;
        const qsizetype m = newHigh - newLow;
        const qsizetype delta = n - m;
        // The length of a path has the parity of delta. A meeting in the forward half of round d
        // makes 2d - 1 edits, one in the backward half 2d, so each half tests only its own case.
        const bool odd = (delta & 1) != 0;
        // At most n + m edits are needed and the two searches share them, hence half of that,
        // rounded up.
        const qsizetype maxRound = (n + m + 1) / 2;
        auto forwardEqual = [&](qsizetype x, qsizetype y) { return eq(oldLow + x, newLow + y); };
        // The backward search counts from the upper ends, so its (0, 0) is the last pair of items.
        auto backwardEqual = [&](qsizetype x, qsizetype y) { return eq(oldHigh - 1 - x, newHigh - 1 - y); };

        for (qsizetype d = 0; d <= maxRound; ++d) {
            for (qsizetype k = -d; k <= d; k += 2) {
                if (k < -m || k > n)
                    continue;
                qsizetype end = 0;
                const qsizetype start = step(m_forward, k, d, n, m, forwardEqual, end);
                if (start < 0 || !odd)
                    continue;
                // The backward search has run d - 1 rounds; its diagonal
                // delta - k meets this one.
                const qsizetype other = reach(m_backward, delta - k, d - 1, n, m);
                // `end` counts old items from the front and `other` from the back. Once they add
                // up to n or more, the two paths overlap on this diagonal.
                if (other >= 0 && end + other >= n)
                    return Snake { oldLow + start, newLow + start - k, oldLow + end, newLow + end - k };
            }
            for (qsizetype k = -d; k <= d; k += 2) {
                if (k < -m || k > n)
                    continue;
                qsizetype end = 0;
                const qsizetype start = step(m_backward, k, d, n, m, backwardEqual, end);
                if (start < 0 || odd)
                    continue;
                // Looks at round d, not d - 1, because the forward search has already run this
                // round. The snake is turned round on return: its backward end is the earlier
                // point in normal coordinates.
                const qsizetype other = reach(m_forward, delta - k, d, n, m);
                if (other >= 0 && end + other >= n)
                    return Snake { oldHigh - end, newHigh - (end - k), oldHigh - start,
                        newHigh - (start - k) };
            }
        }
        return std::nullopt;
    }

    Diff::EqualFunction m_equal;
    const void* m_context;
    std::vector<qsizetype> m_forward;
    std::vector<qsizetype> m_backward;
    ScriptBuilder m_builder;
};

// Returns the cluster starts followed by the text's length, so there is one entry more than there
// are clusters. An "e" with a combining accent and then "x" gives 0, 2, 3; empty text gives just
// 0, which means no clusters.
std::vector<qsizetype> graphemeBoundaries(const QString& text)
{
    std::vector<qsizetype> boundaries { 0 };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        boundaries.push_back(finder.position());
    // The last entry must be the text's end, as a cluster is sliced up to the entry after its own.
    if (boundaries.back() != text.size())
        boundaries.push_back(text.size());
    return boundaries;
}

} // namespace

EditScript Diff::compute(qsizetype oldCount, qsizetype newCount, EqualFunction equal, const void* context)
{
    Myers myers(oldCount, newCount, equal, context);
    myers.run(0, oldCount, 0, newCount);
    return myers.finish();
}

EditScript Diff::lines(const QStringList& oldLines, const QStringList& newLines)
{
    return compute(oldLines, newLines);
}

EditScript Diff::characters(const QString& oldText, const QString& newText)
{
    const std::vector<qsizetype> oldBounds = graphemeBoundaries(oldText);
    const std::vector<qsizetype> newBounds = graphemeBoundaries(newText);
    // Holds references to locals and arguments, which is enough because compute() is done with
    // them before this function returns.
    struct Context {
        const QString& oldText;
        const QString& newText;
        const std::vector<qsizetype>& oldBounds;
        const std::vector<qsizetype>& newBounds;
    } context { oldText, newText, oldBounds, newBounds };
    EditScript script = compute(
        static_cast<qsizetype>(oldBounds.size()) - 1, static_cast<qsizetype>(newBounds.size()) - 1,
        [](const void* c, qsizetype i, qsizetype j) {
            const auto* ctx = static_cast<const Context*>(c);
            const auto slice
                = [](const QString& text, const std::vector<qsizetype>& bounds, qsizetype index) {
                      const auto at = static_cast<size_t>(index);
                      return QStringView(text).sliced(bounds[at], bounds[at + 1] - bounds[at]);
                  };
            // Compares UTF-16 units, so a precomposed letter and the same letter with a combining
            // accent count as different.
            return slice(ctx->oldText, ctx->oldBounds, i) == slice(ctx->newText, ctx->newBounds, j);
        },
        &context);

    // Cluster indices to UTF-16 offsets.
    for (DiffRun& run : script) {
        // Both ends are looked up before the starts are overwritten, since they need the cluster
        // indices. With bounds 0, 2, 3, a run of one cluster at 0 ends at 2 and becomes start 0,
        // count 2. A side with count 0 stays at 0.
        const qsizetype oldEnd = oldBounds[size_t(run.oldStart + run.oldCount)];
        const qsizetype newEnd = newBounds[size_t(run.newStart + run.newCount)];
        run.oldStart = oldBounds[size_t(run.oldStart)];
        run.newStart = newBounds[size_t(run.newStart)];
        run.oldCount = oldEnd - run.oldStart;
        run.newCount = newEnd - run.newStart;
    }
    return script;
}

// Counts in the script's own units: items for compute(), UTF-16 units for characters(). Replacing
// one item by another counts as 2.
qsizetype Diff::editCount(const EditScript& script)
{
    qsizetype count = 0;
    for (const DiffRun& run : script) {
        if (run.kind == DiffRun::Kind::insert)
            count += run.newCount;
        else if (run.kind == DiffRun::Kind::remove)
            count += run.oldCount;
    }
    return count;
}

// Builds the new text from the equal runs of the old one and the inserted runs of the new one;
// removals add nothing. Positions are taken as UTF-16 offsets, so the script must come from
// characters() on the same two texts, not from lines().
QString Diff::apply(const EditScript& script, const QString& oldText, const QString& newText)
{
    QString result;
    for (const DiffRun& run : script) {
        if (run.kind == DiffRun::Kind::equal)
            result.append(QStringView(oldText).sliced(run.oldStart, run.oldCount));
        else if (run.kind == DiffRun::Kind::insert)
            result.append(QStringView(newText).sliced(run.newStart, run.newCount));
    }
    return result;
}

} // namespace velmora
