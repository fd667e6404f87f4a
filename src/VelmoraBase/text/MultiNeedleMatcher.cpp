/*
 * Builds an automaton from the needles and runs texts through it unit by unit. The constructor
 * works in three passes that must keep their order: a tree of needle prefixes, failure links laid
 * breadth first, then a flattening into shared arrays. present() advances with step(), which asks
 * child() for a transition and falls back along failure links. State 0 is the root, and 0 also
 * stands for "no transition", which is unambiguous because no edge leads back to the root.
 */
#include "VelmoraBase/text/MultiNeedleMatcher.h"

#include <algorithm>
#include <deque>

namespace velmora {

MultiNeedleMatcher::MultiNeedleMatcher(const QList<Needle>& needles, qsizetype groups)
    : m_groups(groups), m_states(1), m_rootEdges(0x10000, 0)
{
    std::vector<std::vector<qint32>> groupsAt(1);
    std::vector<std::vector<std::pair<char16_t, qint32>>> children(1);
    // While the automaton grows: the root's edges by unit, the others'
    // by a look through the state's few children.
    const auto childWhileBuilding = [&](qint32 state, char16_t unit) -> qint32 {
        if (state == 0)
            return m_rootEdges[unit];
        for (const auto& [edge, next] : children[std::size_t(state)]) {
            if (edge == unit)
                return next;
        }
        return 0;
    };
    for (const Needle& needle : needles) {
        // present() uses a group as an index into its result without a check, so groups out of
        // range are dropped here.
        if (needle.text.isEmpty() || needle.group < 0 || needle.group >= groups)
            continue;
        qint32 state = 0;
        for (QChar c : needle.text) {
            const char16_t unit = c.unicode();
            qint32 next = childWhileBuilding(state, unit);
            if (next == 0) {
                next = qint32(m_states.size());
                m_states.emplace_back();
                groupsAt.emplace_back();
                children.emplace_back();
                children[std::size_t(state)].emplace_back(unit, next);
                if (state == 0)
                    m_rootEdges[unit] = next;
            }
            state = next;
        }
        // Needles with the same text end in the same state, so a state can hold several groups.
        groupsAt[std::size_t(state)].push_back(qint32(needle.group));
    }

    // Breadth first, so that every failure target is complete before use.
    std::deque<qint32> queue;
    for (const auto& [unit, next] : children[0]) {
        m_states[std::size_t(next)].failure = 0;
        queue.push_back(next);
    }
    while (!queue.empty()) {
        const qint32 state = queue.front();
        queue.pop_front();
        State& current = m_states[std::size_t(state)];
        // A state where no needle ends takes over its failure state's output. That state is
        // shallower, so the queue has already finished it; the root keeps −1.
        current.output
            = groupsAt[std::size_t(state)].empty() ? m_states[std::size_t(current.failure)].output : state;
        for (const auto& [unit, next] : children[std::size_t(state)]) {
            // Finds the longest proper suffix of the new prefix that is itself a prefix of some
            // needle. With "she" and "he", "sh" falls back to "h", and "she" then follows "e" from
            // there to "he".
            qint32 fallback = current.failure;
            qint32 target = childWhileBuilding(fallback, unit);
            while (target == 0 && fallback != 0) {
                fallback = m_states[std::size_t(fallback)].failure;
                target = childWhileBuilding(fallback, unit);
            }
            m_states[std::size_t(next)].failure = target == next ? 0 : target;
            queue.push_back(next);
        }
    }
    for (std::size_t i = 0; i < m_states.size(); ++i) {
        m_states[i].firstGroup = qint32(m_groupsAt.size());
        m_states[i].groupCount = qint32(groupsAt[i].size());
        m_groupsAt.insert(m_groupsAt.end(), groupsAt[i].begin(), groupsAt[i].end());
        if (i == 0)
            continue;
        // child() searches longer rows by bisection, so the edges must be in unit order. The root
        // is left out because its full table stays in use.
        std::vector<std::pair<char16_t, qint32>>& edges = children[i];
        std::sort(edges.begin(), edges.end());
        m_states[i].firstEdge = qint32(m_edgeUnits.size());
        m_states[i].edgeCount = qint32(edges.size());
        for (const auto& [unit, next] : edges) {
            m_edgeUnits.push_back(unit);
            m_edgeTargets.push_back(next);
        }
    }
}

qint32 MultiNeedleMatcher::child(qint32 state, char16_t unit) const
{
    if (state == 0)
        return m_rootEdges.empty() ? 0 : m_rootEdges[unit];
    const State& at = m_states[std::size_t(state)];
    const auto first = m_edgeUnits.cbegin() + at.firstEdge;
    const auto last = first + at.edgeCount;
    // Up to 8 edges are scanned; longer rows are bisected, which can land on a larger unit, hence
    // the comparison after it.
    const auto found = at.edgeCount <= 8 ? std::find(first, last, unit) : std::lower_bound(first, last, unit);
    if (found == last || *found != unit)
        return 0;
    return m_edgeTargets[std::size_t(found - m_edgeUnits.cbegin())];
}

qint32 MultiNeedleMatcher::step(qint32 state, char16_t unit) const
{
    // Each failure link leads to a shallower state, so the loop reaches the root at the latest,
    // where a missing edge gives 0.
    for (;;) {
        const qint32 next = child(state, unit);
        if (next != 0 || state == 0)
            return next;
        state = m_states[std::size_t(state)].failure;
    }
}

std::vector<bool> MultiNeedleMatcher::present(QStringView text) const
{
    std::vector<bool> result(std::size_t(m_groups), false);
    if (m_states.size() <= 1)
        return result;
    qint32 state = 0;
    for (QChar c : text) {
        state = step(state, c.unicode());
        // Visits every needle that ends at this position, longest first, hopping over states where
        // none ends. After reading "she" it marks the group of "she", then that of "he", and stops
        // at −1.
        for (qint32 at = m_states[std::size_t(state)].output; at > 0;
             at = m_states[std::size_t(m_states[std::size_t(at)].failure)].output) {
            const State& ending = m_states[std::size_t(at)];
            for (qint32 i = 0; i < ending.groupCount; ++i)
                result[std::size_t(m_groupsAt[std::size_t(ending.firstGroup + i)])] = true;
        }
    }
    return result;
}

} // namespace velmora
