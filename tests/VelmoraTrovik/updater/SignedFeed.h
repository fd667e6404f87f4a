#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// Feeds signed the way a release is: the release signing tool run on a small
// archive with a test seed, and re-signed copies for the cases a real
// release never has.
namespace velmora::test {

// A fixed seed and its public key; another pair for a foreign signer.
QByteArray releaseTestSeed();
QByteArray releaseTestPublicKey();
QByteArray foreignTestSeed();

struct ReleaseSignRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs velmora_release_sign with the arguments and waits for it.
ReleaseSignRun runReleaseSign(const QStringList& arguments);

// Writes the seed into a file of the folder with the given mode (octal, as
// for chmod); returns its path.
QString writeSeedFile(const QString& folder, const QByteArray& seed, int mode);

// The record the tool writes for an archive of these bytes; fails the test
// when the tool fails.
QJsonObject signedFeed(const QString& folder, const QUrl& site, const QString& version, qint64 build,
    const QByteArray& archive = QByteArrayLiteral("a small release archive"));

// The record's manifest, decoded.
QJsonObject manifestOf(const QJsonObject& record);
// The record with this manifest, signed with the seed.
QJsonObject withManifest(
    QJsonObject record, const QJsonObject& manifest, const QByteArray& seed = releaseTestSeed());

} // namespace velmora::test
