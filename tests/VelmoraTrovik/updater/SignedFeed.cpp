/*
 * Helpers that write seed files and archives, run the signing tool and return its output as JSON
 * that a test can take apart, change and sign again. signedFeed goes through the real tool, while
 * withManifest signs in-process. File names are fixed within the caller's folder, so a later call
 * there replaces what an earlier one wrote.
 */
#include "SignedFeed.h"

#include "VelmoraBase/hash/Ed25519.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmora::test {

QByteArray releaseTestSeed()
{
    return QByteArray::fromHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
}

QByteArray releaseTestPublicKey()
{
    return *Ed25519::publicKey(releaseTestSeed());
}

QByteArray foreignTestSeed()
{
    return QByteArray::fromHex("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7");
}

ReleaseSignRun runReleaseSign(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(VELMORA_RELEASE_SIGN), arguments);
    ReleaseSignRun run;
    // False on a timeout after 60 seconds and also when the tool could not be started; the caller
    // then gets a default-constructed result.
    if (!process.waitForFinished(60'000))
        return run;
    // After a crash the process has no meaningful exit code, so -1 is reported instead.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

QString writeSeedFile(const QString& folder, const QByteArray& seed, int mode)
{
    const QString path = QDir(folder).filePath(QStringLiteral("release-seed"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(seed);
    file.close();
    // Set explicitly because the mode of a newly created file depends on the umask, and a
    // rewritten file keeps its old one.
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    return path;
}

QJsonObject signedFeed(
    const QString& folder, const QUrl& site, const QString& version, qint64 build, const QByteArray& archive)
{
    const QString archivePath = QDir(folder).filePath(QStringLiteral("release.tar.gz"));
    QFile file(archivePath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(archive);
    file.close();
    const QString seed = writeSeedFile(folder, releaseTestSeed(), 0600);
    const ReleaseSignRun run = runReleaseSign({ QStringLiteral("--seed"), seed, QStringLiteral("--site"),
        site.toString(), QStringLiteral("--version"), version, QStringLiteral("--build"),
        QString::number(build), archivePath });
    // A failed run is recorded but not fatal; output that isn't JSON then yields an empty object.
    EXPECT_EQ(run.exitCode, 0) << run.errors.constData();
    return QJsonDocument::fromJson(run.output).object();
}

QJsonObject manifestOf(const QJsonObject& record)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(record.value(u"manifest").toString().toLatin1()))
        .object();
}

QJsonObject withManifest(QJsonObject record, const QJsonObject& manifest, const QByteArray& seed)
{
    // The signature covers these exact bytes, not their base64 text, so the same array must be
    // both encoded and signed.
    const QByteArray bytes = QJsonDocument(manifest).toJson(QJsonDocument::Compact);
    record.insert(QStringLiteral("manifest"), QString::fromLatin1(bytes.toBase64()));
    record.insert(QStringLiteral("signature"), QString::fromLatin1(Ed25519::sign(seed, bytes)->toBase64()));
    return record;
}

} // namespace velmora::test
