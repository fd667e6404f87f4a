#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"

#include "support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace velmora::test {

// One package tree: files (relative path, bytes) and symbolic links
// (relative path, target), all below the package's top folder.
struct PackageTree {
    QString repository;
    std::vector<std::pair<QString, QByteArray>> files;
    std::vector<std::pair<QString, QString>> links;

    void remove(const QString& relativePath);
};

// Packs the tree into a tar.gz whose top folder is the repository, with the
// tar program. `workDir` holds the scratch copy.
QByteArray packTarGz(const PackageTree& tree, const QString& workDir);
// The same, for members `tar` would not make from a plain tree (names with
// "..", absolute links): entries are written by a tiny ustar writer.
struct RawMember {
    char type = '0'; // '0' file, '2' symbolic link, '5' folder
    QByteArray name;
    QByteArray linkTarget;
    QByteArray contents;
};
QByteArray packRawTarGz(const std::vector<RawMember>& members, const QString& workDir);

// The three packages of a Linux runtime, laid out the way prebuilt packages
// are: versioned folders, a library held as a link to its versioned file,
// licence texts.
struct RuntimePackageSet {
    PackageTree whisper;
    PackageTree ggml;
    PackageTree libomp;

    static RuntimePackageSet standard();
};

// The archives of a package set and the variant that pins their digests.
struct BuiltPackages {
    QByteArray whisper;
    QByteArray ggml;
    QByteArray libomp;
    RuntimeVariant variant;
};
BuiltPackages buildPackages(const RuntimePackageSet& set, const QString& workDir,
                            const QString& platformTag = QStringLiteral("linux-x86_64"));

// A registry on loopback with the token route and one blob route per package.
class FakeRegistry {
public:
    static inline const QByteArray kToken = "registry-test-token";

    FakeRegistry();

    LoopbackHttpServer server;

    RuntimePackageRegistry registry() const;
    // Token answers in order, the last repeating; {"token": kToken} until set.
    void setTokenResponses(std::vector<ScriptedResponse> responses);
    // Every request for the package gets this answer, replacing an earlier one.
    void serveBlob(const BottleAsset& asset, ScriptedResponse response);
    void serveAll(const BuiltPackages& built);

    qsizetype count(const QString& pathPrefix) const;
};

} // namespace velmora::test
