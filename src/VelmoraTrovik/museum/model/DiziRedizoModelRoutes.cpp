/*
 * Moves the view around the graph: revealing and expanding nodes, finding and cycling paths,
 * showing everything and going back. The steps share m_visibleIDs, where no value means no
 * restriction, and the route fields, which are published together with it. Most steps store the
 * current view first, and goBack returns to that single stored view. Each finished step ends with
 * a canvas command, sent after the state it refers to has been published.
 */
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"

#include <QPointer>

namespace velmora {

namespace {

// The neighbourhood an exploration step brings in: the node, its neighbours
// and theirs (a keyword's records and their other keywords).
constexpr int kNeighborhoodDepth = 2;

// Only records count, not the keywords between them: the route r:a, k:b, r:c gives "2".
MuseumMessage pathFilesMessage(const QStringList& route)
{
    const auto records
        = std::count_if(route.cbegin(), route.cend(), [](const QString& id) { return id.startsWith(u"r:"); });
    return MuseumMessage { MuseumL10n::Key::pathFiles, { QString::number(records) } };
}

MuseumStringSet idSet(const QStringList& ids)
{
    return MuseumStringSet(ids.cbegin(), ids.cend());
}

} // namespace

// Has to run before a step changes anything, or going back would lead to the new state. It
// overwrites the earlier memory, so there is one step back and no history.
void DiziRedizoModel::rememberView()
{
    MuseumWorkspace remembered = m_workspace;
    remembered.exploration = exploration();
    publish(m_previousView, MuseumOptionalWorkspace(std::move(remembered)),
        &DiziRedizoModel::previousViewChanged);
}

void DiziRedizoModel::reveal(const QString& nodeID)
{
    rememberView();
    select(nodeID);
    // The neighbourhood is added to a restricted view so that the node is visible when the camera
    // reaches it. An unrestricted view stays so.
    if (m_visibleIDs) {
        MuseumStringSet visible = *m_visibleIDs;
        visible.merge(m_graph.neighborhood(nodeID, kNeighborhoodDepth));
        publish(
            m_visibleIDs, MuseumOptionalStringSet(std::move(visible)), &DiziRedizoModel::visibleIDsChanged);
    }
    sendCommand(MuseumCanvasCommand::Focus { nodeID });
}

// Unlike reveal, this drops the routes and restricts an unrestricted view to the node's
// neighbourhood. Repeated calls widen the visible set.
void DiziRedizoModel::expand(const QString& nodeID)
{
    rememberView();
    clearRoutes();
    select(nodeID);
    MuseumStringSet neighborhood = m_graph.neighborhood(nodeID, kNeighborhoodDepth);
    if (m_visibleIDs) {
        MuseumStringSet visible = *m_visibleIDs;
        visible.merge(neighborhood);
        publish(
            m_visibleIDs, MuseumOptionalStringSet(std::move(visible)), &DiziRedizoModel::visibleIDsChanged);
    } else {
        publish(m_visibleIDs, MuseumOptionalStringSet(std::move(neighborhood)),
            &DiziRedizoModel::visibleIDsChanged);
    }
    sendCommand(MuseumCanvasCommand::Fit {});
}

void DiziRedizoModel::connect()
{
    if (!m_pathStart || !m_selectedID)
        return;
    rememberView();
    MuseumRoutes found = m_graph.paths(*m_pathStart, *m_selectedID);
    // Copied out before found is moved into m_routes. An empty list stands for no path and also
    // clears the route shown before.
    const QStringList first = found.isEmpty() ? QStringList() : found.first();
    publish(m_routes, std::move(found), &DiziRedizoModel::routesChanged);
    publish(m_routeIndex, 0, &DiziRedizoModel::routeIndexChanged);
    publish(m_route, first, &DiziRedizoModel::routeChanged);
    if (first.isEmpty()) {
        // The visible set and the camera stay as they were.
        publish(m_routeMessage, MuseumOptionalMessage(MuseumMessage { MuseumL10n::Key::noPath, {} }),
            &DiziRedizoModel::routeMessageChanged);
        return;
    }
    publish(m_routeMessage, MuseumOptionalMessage(pathFilesMessage(first)),
        &DiziRedizoModel::routeMessageChanged);
    publish(m_visibleIDs, MuseumOptionalStringSet(idSet(first)), &DiziRedizoModel::visibleIDsChanged);
    sendCommand(MuseumCanvasCommand::Fit {});
}

void DiziRedizoModel::nextPath()
{
    if (m_routes.isEmpty())
        return;
    // Wraps around: with three routes, index 2 is followed by 0. The view is not remembered here,
    // so going back leads to the state before connect and not to the previous alternative.
    const int index = (m_routeIndex + 1) % int(m_routes.size());
    publish(m_routeIndex, index, &DiziRedizoModel::routeIndexChanged);
    const QStringList route = m_routes[index];
    publish(m_route, route, &DiziRedizoModel::routeChanged);
    publish(m_visibleIDs, MuseumOptionalStringSet(idSet(route)), &DiziRedizoModel::visibleIDsChanged);
    publish(m_routeMessage, MuseumOptionalMessage(pathFilesMessage(route)),
        &DiziRedizoModel::routeMessageChanged);
    sendCommand(MuseumCanvasCommand::Fit {});
}

void DiziRedizoModel::showAll()
{
    // The selection and the path start are left as they are; only the restriction and the route
    // go.
    rememberView();
    publish(m_visibleIDs, MuseumOptionalStringSet(), &DiziRedizoModel::visibleIDsChanged);
    publish(m_route, QStringList(), &DiziRedizoModel::routeChanged);
    publish(m_routes, MuseumRoutes(), &DiziRedizoModel::routesChanged);
    publish(m_routeMessage, MuseumOptionalMessage(), &DiziRedizoModel::routeMessageChanged);
    sendCommand(MuseumCanvasCommand::Fit {});
}

void DiziRedizoModel::goBack()
{
    if (!m_previousView || !m_previousView->exploration)
        return;
    // Copied because the next line clears the member it comes from.
    const MuseumWorkspace remembered = *m_previousView;
    publish(m_previousView, MuseumOptionalWorkspace(), &DiziRedizoModel::previousViewChanged);
    const MuseumCanvasCommand::Camera camera { remembered.scale, remembered.offset };
    // An unchanged scope means the current graph still fits, so the camera can move at once.
    if (!restore(*remembered.exploration)) {
        sendCommand(camera);
        return;
    }
    // The camera moves only once the earlier scope's graph is laid out.
    QPointer<DiziRedizoModel> self(this);
    m_jobs.start([self, camera]() -> QCoro::Task<> {
        if (!self)
            co_return;
        // A rebuild that is overtaken by a newer one also returns here, and the camera command is
        // still sent.
        co_await self->rebuild(false);
        if (self)
            self->sendCommand(camera);
    });
}

} // namespace velmora
