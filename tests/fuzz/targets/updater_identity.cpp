// An installed tree's identity file ("velmora-release.json") as a copy, an
// older build or another program left it, as the updater reads it before it
// replaces the tree: the tree passes as this build only when the file names
// this application, this machine's architecture, the running version and
// its build.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/updater/VelmoraReleaseSource.h"
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"
#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

using velmora::VelmoraInstallLocationProblem;
using velmora::VelmoraReleaseUpdater;
using velmora::fuzz::require;

namespace {

// What the file must say, read without the updater's reader.
bool namesThisBuild(QByteArrayView input)
{
    const QJsonDocument document = QJsonDocument::fromJson(input.toByteArray());
    const QJsonObject identity = document.object();
    const QLatin1String appId(velmora::VelmoraReleaseManifest::kAppId);
    return identity.value(QStringLiteral("appId")).toString() == appId
        && identity.value(QStringLiteral("arch")).toString() == velmora::VelmoraReleaseSource::architecture()
        && identity.value(QStringLiteral("build")).toDouble() == 45
        && identity.value(QStringLiteral("version")).isString();
}

} // namespace

VELMORA_FUZZ_TARGET(updater_identity)
{
    const QString tree = velmora::fuzz::scratchPath(QStringLiteral("install/Velmora"));
    QDir().mkpath(tree);
    QFile file(tree + u'/' + VelmoraReleaseUpdater::kIdentityFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(input.data(), input.size()) != input.size())
        return;
    file.close();
    const auto current = velmora::VelmoraReleaseVersion::make(u"2.4.1", QStringView(u"45"));
    require(current.has_value(), "the running version is a version");
    const auto problem = VelmoraReleaseUpdater::installLocationProblem(
        tree, *current, ::getuid() == 0 ? 1000 : ::getuid(), [](const QString&) { return false; });
    require(problem != VelmoraInstallLocationProblem::notNamedVelmora, "the tree is named Velmora");
    if (problem != VelmoraInstallLocationProblem::notThisBuild)
        require(namesThisBuild(input), "only a file naming this build passes as this build");
}
