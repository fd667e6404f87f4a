/*
 * Builds small runtime packages as .tar.gz bytes and serves them from a scripted HTTP server that
 * stands in for a package registry. A RuntimePackageSet describes the file trees, buildPackages()
 * packs them and records the digest of each archive, and FakeRegistry::serveAll() offers those
 * same bytes at the URLs derived from the recorded assets. Trees therefore have to be changed
 * before they are built, or the digests no longer describe them. packRawTarGz() writes its tar
 * headers by hand, for members that packing real files would not give. The helpers report trouble
 * with ADD_FAILURE, which marks the test as failed without stopping it.
 */
#include "RuntimePackageFixture.h"

#include "VelmoraBase/hash/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>

namespace velmora::test {

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    return file.readAll();
}

// Allows ten seconds. waitForFinished() is also false when the program could not be started, so a
// missing tar or gzip is reported here too.
void runOrFail(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
}

// A new name for each call keeps packs in the same work folder apart: files left by one would
// otherwise end up in the archive of the next.
QString freshFolder(const QString& workDir)
{
    const QString folder = workDir + QStringLiteral("/pack-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder);
    return folder;
}

// Octal field of a ustar header, NUL-terminated.
void putOctal(QByteArray& header, int offset, int width, qint64 value)
{
    // For width 8 and mode 0644 this gives "0000644", and the eighth byte stays NUL from the
    // zero-filled header. The value must fit in width - 1 digits, since a longer text would push
    // the fields after it out of place.
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    header.replace(offset, width - 1, digits);
}

} // namespace

// Matches the exact path among files and links. A folder name removes nothing beneath it, and an
// unknown path changes nothing.
void PackageTree::remove(const QString& relativePath)
{
    std::erase_if(files, [&](const auto& file) { return file.first == relativePath; });
    std::erase_if(links, [&](const auto& link) { return link.first == relativePath; });
}

QByteArray packTarGz(const PackageTree& tree, const QString& workDir)
{
    // Packing runs tar; the same tree packed again reuses the bytes.
    static std::map<QByteArray, QByteArray> packed;
    // The key covers the names, contents and link targets in the order they are listed. Contents
    // go in as hex, so they can never contain the separator bytes.
    QByteArray key = tree.repository.toUtf8();
    for (const auto& [relative, bytes] : tree.files)
        key += '\0' + relative.toUtf8() + '\0' + bytes.toHex();
    for (const auto& [relative, target] : tree.links)
        key += '\1' + relative.toUtf8() + '\0' + target.toUtf8();
    // Besides saving time this keeps digests stable: tar stores modification times, so packing the
    // same tree again could give other bytes.
    if (const auto found = packed.find(key); found != packed.end())
        return found->second;

    const QString folder = freshFolder(workDir);
    const QString top = folder + QStringLiteral("/tree/") + tree.repository;
    QDir().mkpath(top);
    for (const auto& [relative, bytes] : tree.files)
        writeFile(top + QLatin1Char('/') + relative, bytes);
    for (const auto& [relative, target] : tree.links) {
        const QString path = top + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        // The target is stored as given and need not exist. A relative one is resolved from the
        // folder of the link.
        if (!QFile::link(target, path))
            ADD_FAILURE() << "cannot link " << path.toStdString();
    }
    const QString archive = folder + QStringLiteral("/package.tar.gz");
    // With -C the member names begin at the repository folder and not at the temporary path.
    runOrFail(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), folder + QStringLiteral("/tree"),
                                      tree.repository});
    return packed[key] = readFile(archive);
}

QByteArray packRawTarGz(const std::vector<RawMember>& members, const QString& workDir)
{
    QByteArray tar;
    for (const RawMember& member : members) {
        // Starts as 512 zero bytes, so fields that are not set, and the ends of shorter texts, are
        // already NUL. Each replace below has to keep that length.
        QByteArray header(512, '\0');
        // The name field holds 100 bytes; a longer name would run into the mode written next.
        header.replace(0, member.name.size(), member.name);
        putOctal(header, 100, 8, member.type == '5' ? 0755 : 0644);
        putOctal(header, 108, 8, 0);
        putOctal(header, 116, 8, 0);
        putOctal(header, 124, 12, member.contents.size());
        putOctal(header, 136, 12, 0);
        header[156] = member.type;
        header.replace(157, member.linkTarget.size(), member.linkTarget);
        header.replace(257, 6, QByteArray("ustar\0", 6));
        header.replace(263, 2, "00");
        // The ustar checksum is taken with its own field counted as eight spaces, so this has to
        // come after all other fields and before the sum.
        header.replace(148, 8, QByteArray(8, ' '));
        int sum = 0;
        for (const char c : header)
            sum += static_cast<unsigned char>(c);
        // Six octal digits and a NUL: a sum of 4096 becomes "010000". The eighth byte keeps its
        // space.
        header.replace(148, 7, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
        tar += header;
        tar += member.contents;
        // Pads the contents to a full block: 17 bytes get 495 more. The outer modulo makes it 0
        // instead of 512 when they already fill a block or are empty.
        tar += QByteArray((512 - member.contents.size() % 512) % 512, '\0');
    }
    // Two zero blocks mark the end of a tar archive.
    tar += QByteArray(1024, '\0');
    const QString folder = freshFolder(workDir);
    writeFile(folder + QStringLiteral("/raw.tar"), tar);
    // -n leaves name and time out of the gzip header, so the same members give the same bytes.
    // gzip replaces raw.tar with raw.tar.gz, which is read next.
    runOrFail(QStringLiteral("gzip"), {QStringLiteral("-n"), folder + QStringLiteral("/raw.tar")});
    return readFile(folder + QStringLiteral("/raw.tar.gz"));
}

RuntimePackageSet RuntimePackageSet::standard()
{
    RuntimePackageSet set;
    set.whisper.repository = QStringLiteral("whisper-cpp");
    set.whisper.files = {
        {QStringLiteral("1.9.1/bin/whisper-cli"), "#!/bin/sh\necho cli\n"},
        {QStringLiteral("1.9.1/bin/whisper-server"), "#!/bin/sh\necho server\n"},
        {QStringLiteral("1.9.1/lib/libwhisper.so.1.9.1"), "whisper library"},
        {QStringLiteral("1.9.1/LICENSE"), "whisper licence"},
    };
    // Points to a neighbour in the same folder, so it still resolves wherever the package is
    // unpacked.
    set.whisper.links = {{QStringLiteral("1.9.1/lib/libwhisper.so.1"), QStringLiteral("libwhisper.so.1.9.1")}};
    set.ggml.repository = QStringLiteral("ggml");
    set.ggml.files = {
        {QStringLiteral("0.9/lib/libggml.so"), "ggml library"},
        {QStringLiteral("0.9/lib/libggml-base.so"), "ggml base library"},
        {QStringLiteral("0.9/libexec/libggml-cpu.so"), "ggml cpu backend"},
        {QStringLiteral("0.9/LICENSE"), "ggml licence"},
    };
    set.libomp.repository = QStringLiteral("libomp");
    set.libomp.files = {
        {QStringLiteral("14/lib/libgomp.so.1"), "openmp library"},
        {QStringLiteral("14/LICENSE.TXT"), "openmp licence"},
    };
    return set;
}

BuiltPackages buildPackages(const RuntimePackageSet& set, const QString& workDir, const QString& platformTag)
{
    BuiltPackages built;
    built.whisper = packTarGz(set.whisper, workDir);
    built.ggml = packTarGz(set.ggml, workDir);
    built.libomp = packTarGz(set.libomp, workDir);
    // The digests are taken over the compressed archives, the same bytes that serveAll() sends.
    built.variant = RuntimeVariant{platformTag,
                                   {set.whisper.repository, Sha256::hexDigest(built.whisper)},
                                   {set.ggml.repository, Sha256::hexDigest(built.ggml)},
                                   {set.libomp.repository, Sha256::hexDigest(built.libomp)}};
    return built;
}

FakeRegistry::FakeRegistry()
{
    server.setHandler("GET", QStringLiteral("/token"),
                      [](const RecordedRequest&) { return ScriptedResponse::json("{\"token\":\"" + kToken + "\"}"); });
}

RuntimePackageRegistry FakeRegistry::registry() const
{
    return {server.baseUrl(), QStringLiteral("registry.test"), QStringLiteral("homebrew/core")};
}

void FakeRegistry::setTokenResponses(std::vector<ScriptedResponse> responses)
{
    for (ScriptedResponse& response : responses)
        server.addResponse("GET", QStringLiteral("/token"), std::move(response));
}

// The asset only determines the path. The response may hold anything, so a test can serve an error
// or bytes that do not match the digest. It is copied for each request and can be fetched
// repeatedly.
void FakeRegistry::serveBlob(const BottleAsset& asset, ScriptedResponse response)
{
    server.setHandler("GET", asset.blobUrl(registry()).path(),
                      [response = std::move(response)](const RecordedRequest&) { return response; });
}

void FakeRegistry::serveAll(const BuiltPackages& built)
{
    serveBlob(built.variant.whisper, ScriptedResponse::text(built.whisper, 200, "application/octet-stream"));
    serveBlob(built.variant.ggml, ScriptedResponse::text(built.ggml, 200, "application/octet-stream"));
    serveBlob(built.variant.libomp, ScriptedResponse::text(built.libomp, 200, "application/octet-stream"));
}

// Compares only the start of the path, so "/token" would also count "/tokens".
qsizetype FakeRegistry::count(const QString& pathPrefix) const
{
    qsizetype n = 0;
    for (const RecordedRequest& request : server.requests()) {
        if (request.path().startsWith(pathPrefix))
            ++n;
    }
    return n;
}

} // namespace velmora::test
