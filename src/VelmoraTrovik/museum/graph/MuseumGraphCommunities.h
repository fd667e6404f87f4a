#pragma once

#include "VelmoraTrovik/museum/graph/MuseumGraph.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QList>
#include <QStringList>

#include <map>

namespace velmora {

// Groups of closely linked nodes: connected components, one level of
// Louvain local moving inside each, then every community cut into its
// connected pieces. Every decision is taken in sorted order, so the same
// graph gives the same groups whatever the order of its nodes and edges.
struct MuseumGraphCommunities {
    struct Group {
        // Ascending.
        QStringList ids;
        // 0 is the largest component.
        int component = 0;

        bool operator==(const Group&) const = default;
    };

    QList<Group> groups;
    std::map<QString, int, CodePointOrder> membership;

    bool operator==(const MuseumGraphCommunities&) const = default;

    // Fails only with Error::cancelled().
    static Result<MuseumGraphCommunities> detect(
        const MuseumGraph& graph, const CancellationToken& cancellation);

    // Node id to the first id of its group.
    MuseumLayoutGroups nodeGroups() const;

    // The group keys the model stores in `layoutGroups`: "domain:" + folder
    // key with two or more project domains ("bridge:" + id for nodes in
    // none), else the detected groups.
    static Result<MuseumLayoutGroups> effectiveNodeGroups(
        const MuseumGraph& graph, const CancellationToken& cancellation);
};

} // namespace velmora
