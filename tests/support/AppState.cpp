/*
 * Asks the running application for its state over a local socket, parses the one-line answer into
 * an AppState and looks values up in it. Waiting repeats the whole query, with a new connection
 * for each check of the predicate.
 */
#include "support/AppState.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraTrovik/app/AppStateQuery.h"

#include <QJsonDocument>
#include <QLocalSocket>

namespace velmora::test {

QJsonValue AppState::at(const QString& path) const
{
    QJsonValue value = m_object;
    // "tray.visible" takes "tray", then its "visible". A step through something that is no object
    // continues in an empty one, so a broken path ends undefined.
    for (const QString& key : path.split(u'.'))
        value = value.toObject().value(key);
    return value;
}

std::string AppState::text() const
{
    return QJsonDocument(m_object).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<AppState> queryAppState()
{
    QLocalSocket socket;
    socket.connectToServer(AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolderPath() + u'/'
        + AppStateQuery::socketName());
    if (!socket.waitForConnected(2000))
        return std::nullopt;
    // One line, then the application closes the connection.
    QByteArray line;
    while (!line.endsWith('\n')) {
        // Buffered bytes are looked at first, because waitForReadyRead() waits for new ones.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(5000))
            break;
        line += socket.readAll();
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return AppState(document.object());
}

bool waitForAppState(const std::function<bool(const AppState&)>& holds, int timeoutMs, AppState* last)
{
    return waitUntil(
        [&] {
            const std::optional<AppState> state = queryAppState();
            // A failed query leaves the earlier answer in place.
            if (state && last)
                *last = *state;
            return state && holds(*state);
        },
        timeoutMs);
}

} // namespace velmora::test
