#pragma once

#include <QFileInfo>
#include <QString>

namespace velmora::test {

// Where tests/support/peers/prepare.sh leaves the real programs, models and
// recordings the tests of the "realpeers" label use: the user's cache folder
// as it was when the build was configured, unless VELMORA_PEERS_DIR names
// another. The tests run with a throwaway HOME, so the folder is never looked
// up through it.
inline QString realPeersDirectory()
{
    const QString chosen = qEnvironmentVariable("VELMORA_PEERS_DIR");
    if (!chosen.isEmpty())
        return chosen;
    return QStringLiteral(VELMORA_PEERS_DIR);
}

// A file the preparation made, by its path inside the peers folder; empty
// when it is not there.
inline QString realPeerFile(const QString& relative)
{
    const QString path = realPeersDirectory() + QLatin1Char('/') + relative;
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace velmora::test
