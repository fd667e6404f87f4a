#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

namespace velmora {

// Which groups of needles occur in a text, found in one pass over the text
// however many needles there are (an Aho–Corasick automaton over UTF-16
// units, matched exactly). Immutable once built; safe from any thread.
class MultiNeedleMatcher {
public:
    struct Needle {
        QString text;
        qsizetype group = 0;
    };

    MultiNeedleMatcher() = default;
    // Groups are 0 to `groups` − 1; empty needles never match.
    MultiNeedleMatcher(const QList<Needle>& needles, qsizetype groups);

    // Per group, whether one of its needles occurs in `text`.
    std::vector<bool> present(QStringView text) const;

    qsizetype groupCount() const { return m_groups; }

private:
    qint32 step(qint32 state, char16_t unit) const;
    qint32 child(qint32 state, char16_t unit) const;

    struct State {
        qint32 failure = 0;
        // The nearest state along the failure links (this one included)
        // where a needle ends, or −1.
        qint32 output = -1;
        // The groups of the needles that end exactly here.
        qint32 firstGroup = 0;
        qint32 groupCount = 0;
        // The transitions, in `m_edgeUnits` and `m_edgeTargets` from here,
        // by unit.
        qint32 firstEdge = 0;
        qint32 edgeCount = 0;
    };

    qsizetype m_groups = 0;
    std::vector<State> m_states;
    std::vector<qint32> m_groupsAt;
    // Transitions other than the root's, each state's in a row of its own.
    std::vector<char16_t> m_edgeUnits;
    std::vector<qint32> m_edgeTargets;
    // The root's transitions, by unit; 0 where none.
    std::vector<qint32> m_rootEdges;
};

} // namespace velmora
