#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/text/CodePointOrder.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// The idea museum's keyword network: one node per keyword and per record,
// an edge wherever a keyword occurs in a record, and one project domain per
// record folder. Every query is a pure function of the graph; nothing here
// depends on hash order.
namespace velmora {

// A position on the network canvas, in canvas units.
struct MuseumPoint {
    double x = 0;
    double y = 0;

    bool operator==(const MuseumPoint&) const = default;
};

using MuseumPositions = std::map<QString, MuseumPoint, CodePointOrder>;

struct MuseumGraphNode {
    enum class Kind { keyword, record };

    // "k:" + keyword id, or "r:" + record id.
    QString id;
    QString title;
    Kind kind = Kind::keyword;
    QString referenceID;
    int degree = 0;
    int colorSlot = 0;
    // Empty for a keyword whose records lie in two or more folders.
    QString projectFolder;
    QStringList projectNames;
    bool isCrossProjectBridge = false;
    bool isLowPriorityUnorganized = false;

    bool operator==(const MuseumGraphNode&) const = default;
};

struct MuseumGraphEdge {
    // The keyword node's id and the record node's id.
    QString keyword;
    QString record;
    bool isCrossProjectBridge = false;
    bool isLowPriority = false;

    bool operator==(const MuseumGraphEdge&) const = default;

    // keyword, U+001F, record.
    QString id() const;
    static QString idFor(const QString& keyword, const QString& record);
};

struct MuseumProjectDomain {
    // The folded folder name.
    QString folderKey;
    QString folderName;
    int recordCount = 0;
    // The folder's records and its keywords that are not bridges.
    MuseumStringSet nodeIDs;

    bool operator==(const MuseumProjectDomain&) const = default;
};

using MuseumNeighbors = std::map<QString, MuseumStringSet, CodePointOrder>;
using MuseumLayoutGroups = std::map<QString, QString, CodePointOrder>;

struct MuseumGraph {
    QList<MuseumGraphNode> nodes;
    QList<MuseumGraphEdge> edges;
    MuseumNeighbors neighbors;
    // Filled by the museum model from the communities; build leaves it empty.
    MuseumLayoutGroups layoutGroups;
    // Empty when the records span fewer than two folders.
    QList<MuseumProjectDomain> projectDomains;

    bool operator==(const MuseumGraph&) const = default;

    // The graph of a scoped snapshot. `folders` absent means every folder,
    // `since` absent every date; `language` chooses default record titles.
    // Short recordings never enter.
    static MuseumGraph build(const MuseumSnapshot& snapshot, const std::optional<MuseumStringSet>& folders,
        const std::optional<QDateTime>& since, AppLanguage language);
    // One domain per record folder (by folded name), ordered by
    // `folderOrder`, then record count, then key; none under two folders.
    static QList<MuseumProjectDomain> computeProjectDomains(
        const QList<MuseumGraphNode>& nodes, const QStringList& folderOrder);

    // Only the keywords joining two or more folders and their records; the
    // empty graph when there is no such keyword.
    MuseumGraph crossProjectFiltered() const;
    // The nodes of `ids` and the edges between them; neighbours stay those
    // of the whole graph.
    MuseumGraph subset(const MuseumStringSet& ids) const;
    // The nodes within `depth` hops of `id`, itself included; empty for a
    // node without edges.
    MuseumStringSet neighborhood(const QString& id, int depth) const;
    // A shortest route, neighbours visited in ascending order, skipping the
    // pair keys in `excluding`; empty when there is none.
    QStringList path(const QString& from, const QString& to, const MuseumStringSet& excluding = {}) const;
    // The shortest route and up to four alternatives, shortest first.
    QList<QStringList> paths(const QString& from, const QString& to) const;

    // The two ids sorted ascending and joined with "|".
    static QString pairKey(const QString& a, const QString& b);
};

// The nodes and edges the canvas lights up for a route or a selection.
struct MuseumGraphFocus {
    MuseumStringSet nodes;
    MuseumStringSet edges;
    std::optional<int> keywordColorSlot;

    bool operator==(const MuseumGraphFocus&) const = default;

    MuseumGraphFocus() = default;
    // A non-empty path wins over the selection.
    MuseumGraphFocus(
        const MuseumGraph& graph, const std::optional<QString>& selected, const QStringList& path);
};

// Sorts nodes as the graph keeps them: keywords first, then higher degree,
// then id ascending.
void sortMuseumGraphNodes(QList<MuseumGraphNode>& nodes);

} // namespace velmora
