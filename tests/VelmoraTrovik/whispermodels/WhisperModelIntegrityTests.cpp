/*
 * Exercises the check of a model file on disk against an expected byte count and an optional
 * SHA-256 digest, using real files in a temporary directory. The per-chunk callback is the main
 * tool: tests count its calls to learn whether content was read, and use it to alter the file or
 * cancel while hashing is under way. Failures come back as errors rather than states, and are told
 * apart by POSIX code or by the cancelled flag. The last two tests need no file and cover the JSON
 * form and equality of the expected identity.
 */
#include "ModelBytes.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

using test::identityOf;
using test::modelBytes;
using test::writeBytes;
using Identity = WhisperModelIntegrity::Identity;
using State = WhisperModelIntegrity::State;

// Yields -1 when the error is not a FileError. The errno constants compared against are positive,
// so such an error fails the comparison instead of matching by chance.
int posixCodeOf(const Error& error)
{
    const FileError* file = error.as<FileError>();
    return file ? file->asPosix().code : -1;
}

// Moves the file's modification time without changing its bytes.
void touchLater(const QString& path, long seconds)
{
    // An ASSERT here returns from this helper only; the calling test is marked failed but keeps
    // running.
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The access time is written back as it was, so the modification time is the only one
    // deliberately moved.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

class WhisperModelIntegrityTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // GoogleTest builds a new fixture for each test, so tests can reuse a name such as
    // ggml-small.bin without seeing each other's files. The directory is removed with the fixture.
    QTemporaryDir dir;
};

TEST_F(WhisperModelIntegrityTest, SizeDecidesWithoutReadingWhenNoDigestIsKnown)
{
    const QString model = path(QStringLiteral("ggml-small.bin"));
    ASSERT_TRUE(writeBytes(model, modelBytes(1000)));
    struct Case {
        std::optional<Identity> identity;
        State expected;
    };
    // The file holds 1000 bytes. A positive count decides by itself here: 1000 matches, 999 and
    // 1001 do not. A count of zero or below means the size is unknown, and then even a correct
    // digest leaves the state unchecked.
    const Case cases[] = {
        {Identity{1000, std::nullopt}, State::verified},
        {Identity{1001, std::nullopt}, State::incomplete},
        {Identity{999, std::nullopt}, State::incomplete},
        // A wrong size is settled before any digest is compared.
        {Identity{999, QStringLiteral("00")}, State::incomplete},
        {Identity{0, identityOf(modelBytes(1000)).sha256}, State::unchecked},
        {Identity{-5, std::nullopt}, State::unchecked},
        {std::nullopt, State::unchecked},
    };
    for (const Case& c : cases) {
        int chunks = 0;
        const auto state = WhisperModelIntegrity::check(model, c.identity, nullptr, [&] { ++chunks; });
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(*state, c.expected) << (c.identity ? c.identity->byteCount : -1);
        // No callback means no chunk was hashed, so these answers stay cheap even for a large
        // model.
        EXPECT_EQ(chunks, 0);
    }
}

TEST_F(WhisperModelIntegrityTest, DigestIsComparedOverEveryChunkWithoutRegardToCase)
{
    // Two and a half chunks, so the digest spans several reads.
    const QByteArray bytes = modelBytes(WhisperModelIntegrity::kChunkSize * 5 / 2);
    const QString model = path(QStringLiteral("ggml-small.bin"));
    ASSERT_TRUE(writeBytes(model, bytes));
    const Identity identity = identityOf(bytes);

    int chunks = 0;
    EXPECT_EQ(WhisperModelIntegrity::check(model, identity, nullptr, [&] { ++chunks; }), State::verified);
    // Two full chunks plus the half one give three calls, so a partial last chunk is reported too.
    EXPECT_EQ(chunks, 3);
    EXPECT_EQ(WhisperModelIntegrity::check(model, Identity{identity.byteCount, identity.sha256->toUpper()}),
              State::verified);

    QByteArray changed = bytes;
    // Flipping one bit keeps the size equal, so only the digest can notice. The last byte lies in
    // the half chunk, which proves that the tail is hashed as well.
    changed[changed.size() - 1] = char(changed.back() ^ 0x01);
    ASSERT_TRUE(writeBytes(model, changed));
    EXPECT_EQ(WhisperModelIntegrity::check(model, identity), State::incomplete);
}

TEST_F(WhisperModelIntegrityTest, FileChangedWhileHashedGivesBusyInsteadOfAVerdict)
{
    const QByteArray bytes = modelBytes(WhisperModelIntegrity::kChunkSize * 2);
    const Identity identity = identityOf(bytes);
    const QString model = path(QStringLiteral("ggml-small.bin"));
    const QString other = path(QStringLiteral("other.bin"));
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // Touching and replacing leave the bytes identical, so the digest would still match. These
    // cases pass only if the check also compares the file's metadata or inode around the read.
    const Case cases[] = {
        {"appended",
         [&] {
             QFile file(model);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("x");
         }},
        {"touched", [&] { touchLater(model, 5); }},
        // Same bytes under a new inode.
        {"replaced",
         [&] {
             ASSERT_TRUE(writeBytes(other, bytes));
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(model).constData()), 0);
         }},
    };
    for (const Case& c : cases) {
        // Restores the expected content and size, since the previous case may have left an extra
        // byte behind. Without this the size comparison could answer before any chunk is read, and
        // the change would never run.
        ASSERT_TRUE(writeBytes(model, bytes));
        bool changed = false;
        const auto state = WhisperModelIntegrity::check(model, identity, nullptr, [&] {
            // The callback runs once per chunk, but exchange returns false only the first time, so
            // the change happens once, with the second chunk still to come.
            if (!std::exchange(changed, true))
                c.change();
        });
        ASSERT_FALSE(state.has_value()) << c.name;
        EXPECT_EQ(posixCodeOf(state.error()), EBUSY) << c.name;
    }
}

TEST_F(WhisperModelIntegrityTest, OnlyARegularFileHasAFingerprint)
{
    const QString target = path(QStringLiteral("target.bin"));
    ASSERT_TRUE(writeBytes(target, modelBytes(10)));
    const QString link = path(QStringLiteral("link.bin"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString folder = path(QStringLiteral("ggml-medium.bin"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString missing = path(QStringLiteral("missing.bin"));

    struct Case {
        QString path;
        int code;
    };
    // The link points to a valid 10-byte file, so EINVAL shows that links are refused rather than
    // followed.
    const Case cases[] = {{link, EINVAL}, {folder, EINVAL}, {missing, ENOENT}};
    for (const Case& c : cases) {
        const auto print = WhisperModelIntegrity::fingerprint(c.path);
        ASSERT_FALSE(print.has_value()) << c.path.toStdString();
        EXPECT_EQ(posixCodeOf(print.error()), c.code) << c.path.toStdString();
        // The check fails the same way, with or without an identity.
        for (const std::optional<Identity>& identity : {std::optional<Identity>(), std::optional(Identity{10, {}})}) {
            const auto state = WhisperModelIntegrity::check(c.path, identity);
            ASSERT_FALSE(state.has_value()) << c.path.toStdString();
            EXPECT_EQ(posixCodeOf(state.error()), c.code) << c.path.toStdString();
        }
    }
}

TEST_F(WhisperModelIntegrityTest, FingerprintFollowsEveryChangeOfTheFile)
{
    const QString model = path(QStringLiteral("ggml-small.bin"));
    ASSERT_TRUE(writeBytes(model, modelBytes(100)));
    const auto first = WhisperModelIntegrity::fingerprint(model);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size, 100);
    EXPECT_EQ(WhisperModelIntegrity::fingerprint(model), first);

    // A shift of whole seconds shows up even where the file system stores coarse timestamps. Size
    // and content stay the same, so the modification time must be part of the fingerprint.
    touchLater(model, 3);
    const auto touched = WhisperModelIntegrity::fingerprint(model);
    ASSERT_TRUE(touched.has_value());
    EXPECT_NE(*touched, *first);

    ASSERT_TRUE(QFile::resize(model, 50));
    const auto truncated = WhisperModelIntegrity::fingerprint(model);
    ASSERT_TRUE(truncated.has_value());
    EXPECT_EQ(truncated->size, 50);
}

TEST_F(WhisperModelIntegrityTest, CancelStopsTheCheckAndClosesTheFile)
{
    const QByteArray bytes = modelBytes(WhisperModelIntegrity::kChunkSize * 3);
    const QString model = path(QStringLiteral("ggml-small.bin"));
    ASSERT_TRUE(writeBytes(model, bytes));
    // Counts the entries Linux lists for this process's open descriptors. Only the difference
    // between two calls matters, as the listing itself may add to the number.
    const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    const auto before = openDescriptors();

    CancellationToken token;
    int chunks = 0;
    const auto state = WhisperModelIntegrity::check(model, identityOf(bytes), &token, [&] {
        ++chunks;
        // Cancelling inside the first of three callbacks leaves two chunks unread. A count of 1
        // shows that the token is looked at again before the next chunk is reported.
        token.cancel();
    });
    ASSERT_FALSE(state.has_value());
    EXPECT_TRUE(state.error().isCancelled());
    EXPECT_EQ(chunks, 1);
    EXPECT_EQ(openDescriptors(), before);
}

TEST(WhisperModelIdentityJsonTest, ReadsAndWritesTheSidecarForm)
{
    const Identity full{487601967, QStringLiteral("1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b")};
    EXPECT_EQ(Identity::fromJson(full.toJson()), full);
    const Identity sizeOnly{42, std::nullopt};
    // An unknown digest is left out of the output, not written as null, though reading accepts
    // both forms.
    EXPECT_EQ(sizeOnly.toJson(), QByteArray(R"({"byteCount":42})"));

    struct Case {
        const char* json;
        std::optional<Identity> expected;
    };
    // A whole-number byteCount is required: a string, a fraction or a missing key rejects the
    // whole document. Unknown keys are ignored, and the digest keeps its letter case.
    const Case cases[] = {
        {R"({"byteCount":42})", sizeOnly},
        {R"({"byteCount":42,"sha256":null})", sizeOnly},
        {R"({"byteCount":42,"sha256":"AB","extra":true})", Identity{42, QStringLiteral("AB")}},
        {R"({"sha256":"ab"})", std::nullopt},
        {R"({"byteCount":"42"})", std::nullopt},
        {R"({"byteCount":4.5})", std::nullopt},
        {R"([42])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Identity::fromJson(QByteArray(c.json)), c.expected) << c.json;
}

TEST(WhisperModelIdentityJsonTest, EqualityComparesDigestsAsText)
{
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((Identity{1, std::nullopt}), (Identity{1, std::nullopt}));
    EXPECT_NE((Identity{1, QStringLiteral("ab")}), (Identity{1, std::nullopt}));
    // Equality is stricter than the file check, which accepts a digest in either case. Two
    // identities can therefore differ and still verify the same file.
    EXPECT_NE((Identity{1, QStringLiteral("ab")}), (Identity{1, QStringLiteral("AB")}));
    EXPECT_NE((Identity{1, std::nullopt}), (Identity{2, std::nullopt}));
}

} // namespace
} // namespace velmora
