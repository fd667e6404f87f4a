/*
 * Serves feed records from a loopback server and checks what the updater makes of them, from the
 * HTTP answer down to the accepted release. The fixture signs one good record, and its helpers
 * change it either with a new signature or under the old one; that choice decides whether a field
 * rule or the signature check is under test. A record usually travels through serve, fetch and
 * VelmoraReleaseUpdater::latest, while a few tests decode and judge it directly without a request.
 * The tests keep three kinds of refusal apart: noInstallablePackage for a record that can be read
 * but not accepted, invalidResponse for an answer that is no usable feed, and HttpError for a
 * failed transport.
 */
#include "SignedFeed.h"

#include "support/FakeClock.h"
#include "support/LoopbackHttpServer.h"

#include "VelmoraBase/hash/Ed25519.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"
#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using velmora::test::LoopbackHttpServer;
using velmora::test::ScriptedResponse;

namespace {

using FetchResult = std::expected<VelmoraInstallableRelease, VelmoraUpdateFailure>;
using Edit = std::function<void(QJsonObject&)>;

// Waits for the fetch; its result has no empty state for waitFor to start from.
QCoro::Task<void> awaitInto(std::optional<FetchResult>& out, QCoro::Task<FetchResult> task)
{
    // The result is written through a reference, so the variable must outlive the coroutine;
    // waitForFetch keeps it in its own frame until waitFor returns.
    out = co_await std::move(task);
}

FetchResult waitForFetch(QCoro::Task<FetchResult> task)
{
    std::optional<FetchResult> out;
    QCoro::waitFor(awaitInto(out, std::move(task)));
    // The coroutine has run to its end by now, so the optional holds a result and can be opened
    // without a test.
    return std::move(*out);
}

// No test here downloads these 36 bytes. Their length and digest supply the size and sha256 of the
// base record.
const QByteArray kArchive = "the bytes of a small release archive";

QString arch()
{
    return VelmoraReleaseSource::architecture();
}

QString assetFor(const QString& label)
{
    // For the label 1.4.2 on x86_64 this gives Velmora-1.4.2-linux-x86_64.tar.gz.
    return QStringLiteral("Velmora-%1-linux-%2.tar.gz").arg(label, arch());
}

QString feedPath()
{
    // Has to equal the path the updater asks for, or the handlers set by answer would not be
    // reached; the first test compares it with the recorded request.
    return QStringLiteral("/velmora/releases/linux-%1/latest.json").arg(arch());
}

// An architecture other than the running one.
QString otherArch()
{
    // Gives riscv64 everywhere except on riscv64 itself, where it gives x86_64, so the result
    // differs from arch() on any machine.
    return arch() == QLatin1String("riscv64") ? QStringLiteral("x86_64") : QStringLiteral("riscv64");
}

// The signed fields: an edit of the record that changes one of them is
// carried into the manifest and signed again, as a real release would be.
const char* const kSignedKeys[]
    = { "version", "build", "assetName", "size", "sha256", "minimumSystemVersion" };

// GoogleTest builds a new fixture for each test, so the server, its request count and the base
// record start afresh and edits do not leak from one test to the next.
class ReleaseFeed : public ::testing::Test {
protected:
    ReleaseFeed()
    {
        // The address includes the port the server got, so it is taken first: both the source and
        // the signed feed are built from it, and a download URL with another port would be
        // refused.
        site = server.baseUrl();
        source = VelmoraReleaseSource { site, test::releaseTestPublicKey() };
        base = test::signedFeed(folder.path(), site, QStringLiteral("1.4.2"), 7, kArchive);
        system = VelmoraReleaseUpdater::currentOSVersion();
    }

    // The base record with edits to its fields, its manifest following them.
    QJsonObject signedEdit(const Edit& edit) const
    {
        QJsonObject record = base;
        edit(record);
        // The manifest starts from the base and takes over just the six signed keys. Setting draft
        // to true therefore leaves the manifest as it was, while dropping build removes it from
        // both sides. The record and its manifest thus agree, and a refusal comes from the rule
        // under test and not from a mismatch.
        QJsonObject manifest = test::manifestOf(base);
        for (const char* key : kSignedKeys) {
            const QString name = QLatin1String(key);
            if (record.contains(name))
                manifest.insert(name, record.value(name));
            else
                manifest.remove(name);
        }
        return test::withManifest(record, manifest);
    }

    // The base record with edits to its fields only; the signature stays.
    QJsonObject outerEdit(const Edit& edit) const
    {
        // With the manifest and its signature untouched, an edit to a signed field makes the
        // record contradict what was signed.
        QJsonObject record = base;
        edit(record);
        return record;
    }

    // The base record with edits to its signed manifest, signed again.
    QJsonObject manifestEdit(const Edit& edit) const
    {
        // The outer fields keep their base values, so the change exists in the manifest alone and
        // is covered by a valid signature.
        QJsonObject manifest = test::manifestOf(base);
        edit(manifest);
        return test::withManifest(base, manifest);
    }

    // A record for another version: its asset name and download path follow.
    static Edit forVersion(const QString& version, const QString& label)
    {
        // The strings are captured by value, because the edit runs after the arguments of this
        // call are gone. Version and label are separate so that a test can write 1.04.2 in the
        // record and still name the asset after 1.4.2.
        return [version, label](QJsonObject& record) {
            record.insert(QStringLiteral("version"), version);
            record.insert(QStringLiteral("assetName"), assetFor(label));
            QUrl url(record.value(u"downloadURL").toString());
            // Replacing just the path keeps the scheme, host and port of the base URL, which are
            // judged on their own.
            url.setPath(QStringLiteral("/velmora/releases/linux-%1/%2").arg(arch(), assetFor(label)));
            record.insert(QStringLiteral("downloadURL"), url.toString(QUrl::FullyEncoded));
        };
    }

    // Answers every feed request with this response from now on.
    void answer(const ScriptedResponse& response)
    {
        // The handler owns a copy of the response, so a caller may pass a temporary. A later call
        // replaces it, which is what lets the table tests run through their cases on one server.
        server.setHandler("GET", feedPath(), [response](const test::RecordedRequest&) { return response; });
    }
    void serve(const QJsonObject& record) { answer(ScriptedResponse::json(QJsonDocument(record).toJson())); }

    VelmoraReleaseUpdater::Environment environment(std::optional<VelmoraReleaseSource> from)
    {
        VelmoraReleaseUpdater::Environment e;
        // These tests end before any download, so the HTTP client and the source are all that is
        // filled in; the members for folders, clock and files keep their defaults.
        e.http = &http;
        e.source = std::move(from);
        return e;
    }

    FetchResult fetch(std::optional<VelmoraReleaseSource> from, OperatingSystemVersion on)
    {
        // The source and the system version are parameters so that a test can leave out the
        // source; the overload below passes the fixture's own pair.
        return waitForFetch(VelmoraReleaseUpdater::latest(environment(std::move(from)), on));
    }
    FetchResult fetch() { return fetch(source, system); }

    QTemporaryDir folder;
    LoopbackHttpServer server;
    // Members are built in the order of their declaration, and the client is given the clock, so
    // the clock must stay above it.
    test::FakeClock clock;
    HttpClient http { clock };
    QUrl site;
    VelmoraReleaseSource source;
    QJsonObject base;
    OperatingSystemVersion system;
};

// Empty both for an accepted release and for a transport failure. Comparing it with a particular
// error therefore fails in both situations, and describe tells them apart in the message.
std::optional<VelmoraUpdateError> updateErrorOf(const FetchResult& result)
{
    if (result)
        return std::nullopt;
    if (const VelmoraUpdateError* error = std::get_if<VelmoraUpdateError>(&result.error()))
        return *error;
    return std::nullopt;
}

QString describe(const FetchResult& result)
{
    if (result)
        return QStringLiteral("accepted");
    if (const auto* error = std::get_if<VelmoraUpdateError>(&result.error()))
        return QStringLiteral("update error %1").arg(int(*error));
    // Anything that is not an update error is taken to be an HttpError here; std::get throws if
    // the failure holds something else.
    return QStringLiteral("transport error: ") + std::get<HttpError>(result.error()).description;
}

} // namespace

TEST_F(ReleaseFeed, TheToolsRecordIsAcceptedAsTheInstallableRelease)
{
    serve(base);
    const FetchResult result = fetch();
    ASSERT_TRUE(result) << describe(result).toStdString();
    EXPECT_EQ(result->version.label(), QStringLiteral("1.4.2"));
    // The build is kept out of the version: the record's 7 arrives as expectedBuild, and the
    // version itself has none.
    EXPECT_FALSE(result->version.build());
    EXPECT_EQ(result->expectedBuild, 7);
    EXPECT_EQ(result->assetName, assetFor(QStringLiteral("1.4.2")));
    EXPECT_EQ(result->downloadURL,
        site.resolved(QUrl(
            QStringLiteral("/velmora/releases/linux-%1/%2").arg(arch(), assetFor(QStringLiteral("1.4.2"))))));
    EXPECT_EQ(result->size, kArchive.size());
    EXPECT_EQ(result->sha256, Sha256::hexDigest(QByteArrayView(kArchive)));

    // One fetch makes exactly one request. This is an ASSERT because front() below needs a
    // recorded request.
    ASSERT_EQ(server.requestCount(), 1);
    const test::RecordedRequest request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, feedPath());
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Cache-Control"), "no-cache");
    EXPECT_EQ(request.header("User-Agent"), "Velmora-Updater");
}

TEST_F(ReleaseFeed, RecordRulesDecideBetweenAcceptanceAndNoInstallablePackage)
{
    // The key is captured as a bare pointer, which holds because the callers pass string literals.
    const auto set = [](const char* key, QJsonValue value) {
        return [key, value](QJsonObject& record) { record.insert(QLatin1String(key), value); };
    };
    const auto drop
        = [](const char* key) { return [key](QJsonObject& record) { record.remove(QLatin1String(key)); }; };
    const auto atURL = [](const QString& url) {
        return [url](QJsonObject& record) { record.insert(QStringLiteral("downloadURL"), url); };
    };
    const QString download = base.value(u"downloadURL").toString();
    const QString assetPath = QStringLiteral("/velmora/releases/linux-%1/%2").arg(arch(), assetFor("1.4.2"));
    const QString digest = Sha256::hexDigest(QByteArrayView(kArchive));
    // This port is merely written into URLs and nothing connects to it. At 65535 the next number
    // would be no valid port, so the one below is taken.
    const int otherPort = server.port() == 65535 ? 65534 : server.port() + 1;

    struct Case {
        const char* name;
        QJsonObject record;
        bool accepted;
    };
    // Every record here is signed after its edit, so the signature holds and the field rules
    // decide. Version 1.04.2 normalises to the label 1.4.2: an asset named after the label is
    // accepted, one named after the raw spelling is refused. The size limit includes 2,000,000,000
    // itself, and that case passes although the archive has 36 bytes, because nothing is
    // downloaded at this stage. An absent schemaVersion, build or assetName is accepted, while a
    // wrong value in any of them is refused.
    const Case cases[] = {
        { "schema 1", signedEdit(set("schemaVersion", 1)), true },
        { "schema absent", signedEdit(drop("schemaVersion")), true },
        { "schema 2", signedEdit(set("schemaVersion", 2)), false },
        { "channel Stable", signedEdit(set("channel", "Stable")), false },
        { "channel beta", signedEdit(set("channel", "beta")), false },
        { "draft null", signedEdit(set("draft", QJsonValue::Null)), true },
        { "draft false", signedEdit(set("draft", false)), true },
        { "draft true", signedEdit(set("draft", true)), false },
        { "prerelease true", signedEdit(set("prerelease", true)), false },
        { "version 1.4", signedEdit(forVersion("1.4", "1.4")), true },
        { "version 1.4.2.7", signedEdit(forVersion("1.4.2.7", "1.4.2.7")), true },
        { "version 1.04.2 with the label's asset", signedEdit(forVersion("1.04.2", "1.4.2")), true },
        { "version 1.04.2 with its own spelling's asset", signedEdit(forVersion("1.04.2", "1.04.2")), false },
        { "version 1", signedEdit(forVersion("1", "1")), false },
        { "version of five parts", signedEdit(forVersion("1.4.2.7.1", "1.4.2.7.1")), false },
        { "version 1..4", signedEdit(forVersion("1..4", "1..4")), false },
        { "version with a trailing dot", signedEdit(forVersion("1.4.", "1.4.")), false },
        { "version v1.4", signedEdit(forVersion("v1.4", "v1.4")), false },
        { "version with a leading space", signedEdit(forVersion(" 1.4", "1.4")), false },
        { "version 1.4-beta", signedEdit(forVersion("1.4-beta", "1.4-beta")), false },
        { "version of full-width digits", signedEdit(forVersion("１.４", "１.４")), false },
        { "build absent", signedEdit(drop("build")), true },
        { "build 0", signedEdit(set("build", 0)), true },
        { "build -1", signedEdit(set("build", -1)), false },
        { "asset name absent", signedEdit(drop("assetName")), true },
        { "asset name with the build",
            signedEdit(set("assetName", "Velmora-1.4.2-build7-linux-" + arch() + ".tar.gz")), false },
        { "disk image asset name", signedEdit(set("assetName", "Velmora-1.4.2.dmg")), false },
        { "download on another port",
            signedEdit(atURL(QStringLiteral("http://127.0.0.1:%1%2").arg(otherPort).arg(assetPath))), false },
        { "download without the port", signedEdit(atURL(QStringLiteral("http://127.0.0.1") + assetPath)),
            false },
        { "download with a query", signedEdit(atURL(download + "?mirror=1")), false },
        { "download with an empty query", signedEdit(atURL(download + "?")), false },
        { "download with a fragment", signedEdit(atURL(download + "#part")), false },
        { "download with a user",
            signedEdit(atURL(QStringLiteral("http://me@127.0.0.1:%1%2").arg(server.port()).arg(assetPath))),
            false },
        { "download path in other letter case",
            signedEdit(
                atURL(QString(download).replace(QStringLiteral("/velmora/"), QStringLiteral("/Velmora/")))),
            false },
        { "download of another file",
            signedEdit(atURL(QString(download).replace(QStringLiteral("1.4.2-"), QStringLiteral("1.4.1-")))),
            false },
        { "download over https",
            signedEdit(atURL(QString(download).replace(QStringLiteral("http:"), QStringLiteral("https:")))),
            false },
        { "download on another host",
            signedEdit(
                atURL(QString(download).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")))),
            false },
        { "release page on the site",
            signedEdit(set("releasePageURL", site.toString() + "/velmora/notes/1.4.2?from=feed")), true },
        { "release page elsewhere on the site",
            signedEdit(set("releasePageURL", site.toString() + "/blog/1.4.2")), false },
        { "release page on another port",
            signedEdit(set("releasePageURL", QStringLiteral("http://127.0.0.1:%1/velmora/").arg(otherPort))),
            false },
        { "size 0", signedEdit(set("size", 0)), false },
        { "size -1", signedEdit(set("size", -1)), false },
        { "size 2,000,000,000", signedEdit(set("size", qint64(2'000'000'000))), true },
        { "size 2,000,000,001", signedEdit(set("size", qint64(2'000'000'001))), false },
        { "digest in upper case", signedEdit(set("sha256", digest.toUpper())), true },
        { "digest with a trailing line break", signedEdit(set("sha256", digest + "\n")), true },
        { "digest of 63 digits", signedEdit(set("sha256", digest.left(63))), false },
        { "digest with a letter after f", signedEdit(set("sha256", digest.left(63) + "g")), false },
    };
    // The record has to be served before the fetch that reads it. The checks are EXPECTs, so one
    // failing case does not hide those after it, and the name says which one it was.
    for (const Case& c : cases) {
        serve(c.record);
        const FetchResult result = fetch();
        if (c.accepted)
            EXPECT_TRUE(result) << c.name << ": " << describe(result).toStdString();
        else
            EXPECT_EQ(updateErrorOf(result), VelmoraUpdateError::noInstallablePackage)
                << c.name << ": " << describe(result).toStdString();
    }
}

TEST_F(ReleaseFeed, TheAcceptedReleaseCarriesTheNormalisedValues)
{
    const QString digest = Sha256::hexDigest(QByteArrayView(kArchive));
    // The edit made by forVersion is called at once on the record, and two more fields are changed
    // after it, all before the signing. The values are untidy but valid: 1.04.2 must come out as
    // 1.4.2, and the upper-case digest with its line break as the plain lower-case one.
    serve(signedEdit([&](QJsonObject& record) {
        forVersion(QStringLiteral("1.04.2"), QStringLiteral("1.4.2"))(record);
        record.insert(QStringLiteral("build"), 57);
        record.insert(QStringLiteral("sha256"), digest.toUpper() + QStringLiteral("\n"));
    }));
    const FetchResult result = fetch();
    ASSERT_TRUE(result) << describe(result).toStdString();
    EXPECT_EQ(result->version.label(), QStringLiteral("1.4.2"));
    EXPECT_EQ(result->assetName, assetFor(QStringLiteral("1.4.2")));
    EXPECT_EQ(result->expectedBuild, 57);
    EXPECT_EQ(result->sha256, digest);
}

TEST_F(ReleaseFeed, TheSignatureAndTheSignedManifestAreCheckedBeforeAnyRule)
{
    const auto flippedSignature = [this] {
        QJsonObject record = base;
        QByteArray signature = QByteArray::fromBase64(record.value(u"signature").toString().toLatin1());
        // An Ed25519 signature has 64 bytes, so index 10 exists. Flipping one bit and encoding
        // again keeps the length and the Base64 valid, which leaves the verification as the step
        // that fails.
        signature[10] = char(signature[10] ^ 0x20);
        record.insert(QStringLiteral("signature"), QString::fromLatin1(signature.toBase64()));
        return record;
    }();
    struct Case {
        const char* name;
        QJsonObject record;
    };
    // The cases come in three kinds: a signature that does not verify, outer fields that differ
    // from a correctly signed manifest, and a correctly signed manifest whose own content is
    // refused. Dropping an optional field counts as a difference too: a record without build is
    // accepted when it was signed that way, but not when the manifest still says 7.
    const Case cases[] = {
        { "a changed signature byte", flippedSignature },
        { "signed by another key",
            test::withManifest(base, test::manifestOf(base), test::foreignTestSeed()) },
        { "a newer version than signed", outerEdit(forVersion("1.5.0", "1.5.0")) },
        { "another build than signed",
            outerEdit([](QJsonObject& r) { r.insert(QStringLiteral("build"), 8); }) },
        { "the build dropped", outerEdit([](QJsonObject& r) { r.remove(QStringLiteral("build")); }) },
        { "another size than signed",
            outerEdit([](QJsonObject& r) { r.insert(QStringLiteral("size"), 12); }) },
        { "another digest than signed",
            outerEdit([](QJsonObject& r) { r.insert(QStringLiteral("sha256"), QString(64, u'a')); }) },
        { "the digest in another case than signed", outerEdit([](QJsonObject& r) {
             // The same upper-case digest is accepted when the manifest carries it as well, so the
             // field and the manifest are compared as written, before any normalising.
             r.insert(QStringLiteral("sha256"), r.value(u"sha256").toString().toUpper());
         }) },
        { "the minimum system dropped",
            outerEdit([](QJsonObject& r) { r.remove(QStringLiteral("minimumSystemVersion")); }) },
        { "the asset name dropped",
            outerEdit([](QJsonObject& r) { r.remove(QStringLiteral("assetName")); }) },
        { "another application", manifestEdit([](QJsonObject& m) {
             // The signature is valid here. What refuses the record is the application it was
             // signed for, so sharing a key is not enough.
             m.insert(QStringLiteral("appId"), QStringLiteral("com.other.app"));
         }) },
        { "another architecture",
            manifestEdit([](QJsonObject& m) { m.insert(QStringLiteral("arch"), otherArch()); }) },
        { "a manifest without its size",
            manifestEdit([](QJsonObject& m) { m.remove(QStringLiteral("size")); }) },
        { "a signed manifest that is no JSON",
            [this] {
                QJsonObject record = base;
                // These bytes are properly encoded and signed, so both earlier steps succeed and
                // the parsing of the manifest is what fails. A manifest that is not even Base64
                // gives invalidResponse instead, as a later test shows.
                const QByteArray bytes = "not a manifest";
                record.insert(QStringLiteral("manifest"), QString::fromLatin1(bytes.toBase64()));
                record.insert(QStringLiteral("signature"),
                    QString::fromLatin1(Ed25519::sign(test::releaseTestSeed(), bytes)->toBase64()));
                return record;
            }() },
    };
    for (const Case& c : cases) {
        serve(c.record);
        const FetchResult result = fetch();
        EXPECT_EQ(updateErrorOf(result), VelmoraUpdateError::noInstallablePackage)
            << c.name << ": " << describe(result).toStdString();
    }
}

TEST_F(ReleaseFeed, TheMinimumSystemIsComparedWithTheCLibraryVersion)
{
    const auto withMinimum = [this](const char* minimum) {
        // No server is involved: the record is decoded and judged in place, which lets each case
        // name its own system version.
        return VelmoraWebsiteRelease::fromJson(QJsonDocument(signedEdit([minimum](QJsonObject& record) {
            record.insert(QStringLiteral("minimumSystemVersion"), QLatin1String(minimum));
        })).toJson());
    };
    struct Case {
        const char* minimum;
        OperatingSystemVersion system;
        bool accepted;
    };
    // The numbers are compared from the left: 3.1 satisfies 2.36 because 3 is greater than 2, and
    // 2.99.9 does not satisfy 3.0. A missing third number counts as 0. A minimum that cannot be
    // parsed, such as "2", "2.x" or an empty text, refuses the release on any system instead of
    // being ignored, so "2" is refused even on 3.0.0.
    const Case cases[] = {
        { "2", { 2, 36, 0 }, false },
        { "2", { 3, 0, 0 }, false },
        { "2.36", { 2, 35, 0 }, false },
        { "2.36", { 2, 36, 0 }, true },
        { "2.36", { 2, 40, 0 }, true },
        { "2.36", { 3, 1, 0 }, true },
        { "2.35.1", { 2, 35, 1 }, true },
        { "2.35.1", { 2, 35, 0 }, false },
        { "3.0", { 2, 99, 9 }, false },
        { "2.36.0.1", { 2, 36, 0 }, false },
        { "2.x", { 2, 36, 0 }, false },
        { "", { 2, 36, 0 }, false },
    };
    for (const Case& c : cases) {
        const std::optional<VelmoraWebsiteRelease> record = withMinimum(c.minimum);
        // Even a malformed minimum decodes; it is refused when the record is judged. The assertion
        // also guards the access through the optional below.
        ASSERT_TRUE(record) << c.minimum;
        EXPECT_EQ(record->installableRelease(source, c.system).has_value(), c.accepted)
            << c.minimum << " on " << c.system.majorVersion << "." << c.system.minorVersion << "."
            << c.system.patchVersion;
    }

    // The C library this test runs with reads as its version, and the tool
    // names it, so a release built here runs here.
    const QString running = base.value(u"minimumSystemVersion").toString();
    EXPECT_EQ(VelmoraWebsiteRelease::parseOSVersion(running), system);
    EXPECT_GE(system.majorVersion, 2);
}

TEST(ReleaseSystemVersion, ParsesTwoOrThreeDottedNumbers)
{
    struct Case {
        const char* text;
        std::optional<OperatingSystemVersion> expected;
    };
    // Leading zeros are read as plain numbers, so "02.036" is 2.36.0. Signs, spaces and empty
    // parts are refused, and a number too large for an integer gives no version instead of a
    // wrapped one.
    const Case cases[] = {
        { "2.36", OperatingSystemVersion { 2, 36, 0 } },
        { "13.5.1", OperatingSystemVersion { 13, 5, 1 } },
        { "02.036", OperatingSystemVersion { 2, 36, 0 } },
        { "13", std::nullopt },
        { "1.2.3.4", std::nullopt },
        { "2..36", std::nullopt },
        { "2.36.", std::nullopt },
        { " 2.36", std::nullopt },
        { "+2.36", std::nullopt },
        { "2.99999999999999999999", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VelmoraWebsiteRelease::parseOSVersion(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST_F(ReleaseFeed, AnHttpsSiteWithoutAPortRefusesAnExplicitPortEvenTheDefault)
{
    const QUrl https(QStringLiteral("https://releases.example.org"));
    const VelmoraReleaseSource httpsSource { https, test::releaseTestPublicKey() };
    QTemporaryDir other;
    // This feed is signed for the https site and is judged without a request, so the host name is
    // not looked up.
    const QJsonObject record = test::signedFeed(other.path(), https, QStringLiteral("2.0"), 3);
    const QString download = record.value(u"downloadURL").toString();
    ASSERT_TRUE(download.startsWith(QStringLiteral("https://releases.example.org/velmora/releases/")));
    // The download URL is not among the signed fields, so it can be changed here without signing
    // again, and the URL rules alone decide.
    const auto decide = [&](const QString& url, const VelmoraReleaseSource& from) {
        QJsonObject changed = record;
        changed.insert(QStringLiteral("downloadURL"), url);
        return VelmoraWebsiteRelease::fromJson(QJsonDocument(changed).toJson())
            ->installableRelease(from, system);
    };
    EXPECT_TRUE(decide(download, httpsSource));
    EXPECT_TRUE(decide(
        QString(download).replace(QStringLiteral("RELEASES"), QStringLiteral("releases")), httpsSource));
    // Host names do not depend on letter case, so this spelling is accepted, while an earlier test
    // refuses a changed case in the path.
    EXPECT_TRUE(decide(QString(download).replace(
                           QStringLiteral("releases.example.org"), QStringLiteral("Releases.Example.ORG")),
        httpsSource));
    // Port 443 is what https uses anyway, but the site was written without a port, so naming it is
    // refused.
    EXPECT_FALSE(
        decide(QString(download).replace(QStringLiteral(".org/"), QStringLiteral(".org:443/")), httpsSource));
    EXPECT_FALSE(
        decide(QString(download).replace(QStringLiteral("https:"), QStringLiteral("http:")), httpsSource));
    // The same record read with the key of another signer.
    EXPECT_FALSE(
        decide(download, VelmoraReleaseSource { https, *Ed25519::publicKey(test::foreignTestSeed()) }));
}

TEST_F(ReleaseFeed, AnswersOtherThanAJsonFeedAreInvalidResponses)
{
    const QByteArray body = QJsonDocument(base).toJson();
    const QString elsewhere = QStringLiteral("/velmora/releases/linux-%1/older.json").arg(arch());
    // The redirect target holds a valid feed. If the updater followed the redirect the case would
    // be accepted, so the refusal shows that it does not.
    server.addResponse("GET", elsewhere, ScriptedResponse::json(body));
    // Just the body is set, to see that an answer without a media type is still read.
    ScriptedResponse untyped;
    untyped.body = body;
    // The record is not signed again here, and it need not be: a missing required field is refused
    // while decoding, before the signature is looked at. That is why the result is invalidResponse
    // and not noInstallablePackage.
    const auto withoutKey = [this](const char* key) {
        QJsonObject record = base;
        record.remove(QLatin1String(key));
        return QJsonDocument(record).toJson();
    };
    // The texts used below carry the right values, since 36 is the length of the archive and 7 the
    // base build, so the wrong JSON type is the sole reason for the refusal.
    const auto withValue = [this](const char* key, const QJsonValue& value) {
        QJsonObject record = base;
        record.insert(QLatin1String(key), value);
        return QJsonDocument(record).toJson();
    };

    struct Case {
        const char* name;
        ScriptedResponse response;
        bool accepted;
    };
    // The status has to be exactly 200: 203 is refused although it is a success code with a valid
    // body. The media type is handled more loosely, as plain text or none at all passes and the
    // HTML types are refused in any letter case.
    const Case cases[] = {
        { "application/json", ScriptedResponse::json(body), true },
        { "no media type", untyped, true },
        { "text/plain", ScriptedResponse::text(body), true },
        { "text/html", ScriptedResponse::text(body, 200, "text/html; charset=utf-8"), false },
        { "application/XHTML+xml", ScriptedResponse::text(body, 200, "application/XHTML+xml"), false },
        { "status 404", ScriptedResponse::json(body, 404), false },
        { "status 500", ScriptedResponse::json(body, 500), false },
        { "status 304", ScriptedResponse::json(body, 304), false },
        { "status 203", ScriptedResponse::json(body, 203), false },
        { "a redirect to another path on the site",
            ScriptedResponse::text({}, 302).withHeader("Location", elsewhere.toUtf8()), false },
        { "no JSON", ScriptedResponse::json("{ not json"), false },
        { "a JSON array", ScriptedResponse::json("[]"), false },
        { "no sha256", ScriptedResponse::json(withoutKey("sha256")), false },
        { "no channel", ScriptedResponse::json(withoutKey("channel")), false },
        { "no manifest", ScriptedResponse::json(withoutKey("manifest")), false },
        { "no signature", ScriptedResponse::json(withoutKey("signature")), false },
        { "a size as text", ScriptedResponse::json(withValue("size", QStringLiteral("36"))), false },
        { "a build as text", ScriptedResponse::json(withValue("build", QStringLiteral("7"))), false },
        { "a draft as text", ScriptedResponse::json(withValue("draft", QStringLiteral("false"))), false },
        { "an empty download URL", ScriptedResponse::json(withValue("downloadURL", QString())), false },
        { "a manifest that is no Base64", ScriptedResponse::json(withValue("manifest", QStringLiteral("*"))),
            false },
    };
    for (const Case& c : cases) {
        answer(c.response);
        const FetchResult result = fetch();
        if (c.accepted)
            EXPECT_TRUE(result) << c.name << ": " << describe(result).toStdString();
        else
            EXPECT_EQ(updateErrorOf(result), VelmoraUpdateError::invalidResponse)
                << c.name << ": " << describe(result).toStdString();
    }
}

TEST_F(ReleaseFeed, TheFeedIsReadUpToOneMebibyteAndOnlyFromTheSitesOwnPort)
{
    // White space after the record keeps it valid JSON of any size.
    const QByteArray record = QJsonDocument(base).toJson();
    // The size is the total wanted, not the number of spaces, and must be at least that of the
    // record. For 1 MiB the body is filled up to exactly 1,048,576 bytes.
    const auto padded = [&record](qsizetype size) {
        QByteArray body = record;
        body.append(size - record.size(), ' ');
        return body;
    };
    LoopbackHttpServer otherPort;
    // The other server offers the same valid record at the same path, so the port is the one thing
    // that can refuse the redirect.
    otherPort.addResponse("GET", feedPath(), ScriptedResponse::json(record));
    QUrl moved = otherPort.baseUrl();
    moved.setPath(feedPath());
    // These two assertions hold the premise of the redirect case: the same host and a different
    // port.
    ASSERT_EQ(moved.host(), site.host());
    ASSERT_NE(moved.port(), site.port());

    // Forty pieces of 256 KiB make 10 MiB of spaces, and the record goes in front of them, so the
    // body would parse if it were read whole. Chunked framing announces no total length, so the
    // limit has to be noticed while the data arrives.
    std::vector<QByteArray> pieces(40, QByteArray(256 * 1024, ' '));
    pieces.insert(pieces.begin(), record);

    struct Case {
        const char* name;
        ScriptedResponse response;
        bool accepted;
    };
    const Case cases[] = {
        { "exactly 1 MiB", ScriptedResponse::json(padded(1024 * 1024)), true },
        { "one byte more", ScriptedResponse::json(padded(1024 * 1024 + 1)), false },
        { "far more, in pieces",
            ScriptedResponse::stream(
                pieces, std::chrono::milliseconds(0), test::BodyFraming::Chunked, "application/json"),
            false },
        { "a redirect to the same path on another port",
            ScriptedResponse::text({}, 302).withHeader("Location", moved.toEncoded()), false },
    };
    for (const Case& c : cases) {
        answer(c.response);
        const FetchResult result = fetch();
        if (c.accepted)
            EXPECT_TRUE(result) << c.name << ": " << describe(result).toStdString();
        else
            EXPECT_EQ(updateErrorOf(result), VelmoraUpdateError::invalidResponse)
                << c.name << ": " << describe(result).toStdString();
    }
}

TEST_F(ReleaseFeed, WithoutAReleaseSourceNothingIsSent)
{
    // A valid feed is ready on the server, so the error and the request count of 0 both come from
    // the missing source.
    serve(base);
    EXPECT_EQ(updateErrorOf(fetch(std::nullopt, system)), VelmoraUpdateError::invalidResponse);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ReleaseFeed, TransportFailuresPassThroughUnchanged)
{
    // The connection breaks instead of giving an answer, so the failure must stay an HttpError and
    // not be turned into invalidResponse.
    answer(ScriptedResponse::droppedConnection());
    const FetchResult dropped = fetch();
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(std::holds_alternative<HttpError>(dropped.error())) << describe(dropped).toStdString();

    // With a good feed back in place, a fetch that ignored the token would succeed. The token is
    // cancelled before the fetch starts, so the outcome does not depend on timing.
    serve(base);
    CancellationToken cancel;
    cancel.cancel();
    const FetchResult cancelled = waitForFetch(VelmoraReleaseUpdater::latest(environment(source), system, cancel));
    ASSERT_FALSE(cancelled);
    // An ASSERT, because std::get below would throw for any other kind of failure.
    ASSERT_TRUE(std::holds_alternative<HttpError>(cancelled.error())) << describe(cancelled).toStdString();
    EXPECT_EQ(std::get<HttpError>(cancelled.error()).kind, HttpErrorKind::cancelled);
}

TEST_F(ReleaseFeed, AReplayedOlderSignedFeedNeverOffersANewerVersion)
{
    // The running application is 1.4.2 build 7; the site serves the feed of
    // 1.3.0 again, as it was signed, and then with a newer version written
    // over its fields.
    const VelmoraAppBundle installed { QStringLiteral("1.4.2"), QStringLiteral("7") };
    QTemporaryDir older;
    // Signed with the same test key and for the same site, so nothing but its age sets it apart
    // from the current feed.
    const QJsonObject replayed = test::signedFeed(older.path(), site, QStringLiteral("1.3.0"), 3);

    serve(replayed);
    const FetchResult asSigned = fetch();
    // The old feed passes every check of the record, since its signature is still valid. What
    // keeps it from being offered is the comparison of versions: 1.3.0 is below the installed
    // 1.4.2.
    ASSERT_TRUE(asSigned) << describe(asSigned).toStdString();
    EXPECT_LT(asSigned->version, *VelmoraReleaseUpdater::installedVersion(installed));

    // The outer fields now claim 1.5.0 build 9, while the signed manifest still says 1.3.0 build
    // 3. The claim would beat the installed version, so it has to be refused before versions are
    // compared.
    QJsonObject relabelled = replayed;
    forVersion(QStringLiteral("1.5.0"), QStringLiteral("1.5.0"))(relabelled);
    relabelled.insert(QStringLiteral("build"), 9);
    serve(relabelled);
    EXPECT_EQ(updateErrorOf(fetch()), VelmoraUpdateError::noInstallablePackage);
}
