/*
 * Compares the hashing functions with fixed digests and with QCryptographicHash, for text,
 * streamed pieces, length-framed fields and files. LongSessionStableSHA256 runs on the same text
 * and framing cases as Sha256, so the two must agree. The last test follows a Sha256FileError from
 * a failed read to the Error made from it and its messages.
 */
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/hash/Sha256Stream.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

TEST(Sha256, HexDigestIsLowerCaseSha256OfUtf8Bytes)
{
    struct Case {
        QString text;
        const char* expected;
    };
    const Case cases[] = {
        { QString(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { QStringLiteral("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { QStringLiteral("语音听写 ✓"), "fe952beb224dc3c9799a70ac2ddda4ed9ecf48d61d5d92ca79fdd65fa4d157de" },
    };
    for (const Case& c : cases) {
        // The text overload and the one given UTF-8 bytes must agree, so text is hashed by its
        // UTF-8 form and not by its UTF-16 units. A null QString counts as empty.
        EXPECT_EQ(Sha256::hexDigest(QStringView(c.text)), QLatin1String(c.expected));
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(c.text), QLatin1String(c.expected));
        EXPECT_EQ(Sha256::hexDigest(QByteArrayView(c.text.toUtf8())), QLatin1String(c.expected));
    }
    EXPECT_EQ(Sha256::digest("abc").size(), 32);
}

TEST(Sha256, StreamDigestEqualsTheDigestOfTheWholeAcrossPieceSizes)
{
    QByteArray bytes;
    // The cast keeps the low byte. As 7 is odd, the values run through all 256 bytes before they
    // repeat.
    for (int i = 0; i < 1000; ++i)
        bytes += char(i * 7 + 3);
    // SHA-256 works on blocks of 64 bytes, so pieces of 63, 64 and 65 end just before, on and just
    // after a block boundary. Sizes 1 and 1000 feed single bytes and everything at once.
    for (const qsizetype piece :
        { qsizetype(1), qsizetype(63), qsizetype(64), qsizetype(65), qsizetype(1000) }) {
        Sha256Stream stream;
        // mid stops at the end of the data, so the last piece may be shorter: with 63 it holds
        // 1000 - 15 * 63 = 55 bytes.
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            stream.add(bytes.mid(at, piece));
        EXPECT_EQ(stream.hexDigest(),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
            << piece;
    }
    // A stream that was given nothing has the digest of empty input.
    EXPECT_EQ(Sha256Stream().hexDigest(), Sha256::hexDigest(QByteArrayView()));
}

TEST(Sha256, FramedDigestPrefixesEachFieldWithItsEightByteBigEndianLength)
{
    struct Case {
        const char* name;
        QString domain;
        QStringList components;
        const char* expected;
    };
    // The lengths keep field borders apart: "ab" with "c" and "a" with "bc" would both be "abc" if
    // simply joined, but their prefixes 2, 1 and 1, 2 give different digests.
    const Case cases[] = {
        // 00 00 00 00 00 00 00 03 61 62 63
        { "domain only", QStringLiteral("abc"), {},
            "c3494ca1a2cf8eeb8a11ded316fb55b83c3bbbedb6313cd50415251e5d09e12f" },
        // the same 11 bytes twice
        { "one component", QStringLiteral("abc"), { QStringLiteral("abc") },
            "f8483a336b76af01dde7d9c3b7738c23d406e8a81ffce56a6499b5db8ee3d59f" },
        { "ab | c", QStringLiteral("ab"), { QStringLiteral("c") },
            "601d5476e2ccfe2c87a2bba7a322659734a05749d5b5aa781f513e4912db0d5f" },
        { "a | bc", QStringLiteral("a"), { QStringLiteral("bc") },
            "3fafa1cf2f19a7c1129beb20cf0983f73a489a221fc0dd2f16d1be292d089205" },
        // UTF-8 byte counts, and an empty component still framed
        { "prompt fingerprint shape", QStringLiteral("Velmora.LongSessionPromptFingerprint.v1"),
            { QStringLiteral("v1"), QStringLiteral("系统"), QString() },
            "e1fabf1f209fb3321be57aeec05483a6dbca38ca1216c4274537d22c7764f624" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256::framedHexDigest(c.domain, c.components), QLatin1String(c.expected)) << c.name;
        EXPECT_EQ(LongSessionStableSHA256::framedHexDigest(c.domain, c.components), QLatin1String(c.expected))
            << c.name;
    }

    QByteArray buffer;
    // The prefix counts UTF-8 bytes and not characters: é is one UTF-16 unit but the two bytes c3
    // a9, so the length is 2.
    Sha256::appendLengthPrefixedUTF8(u"é", buffer);
    EXPECT_EQ(buffer, QByteArray::fromHex("0000000000000002c3a9"));
}

TEST(Sha256, ContentHashIsTheFirstEightDigestBytesInSixteenHexDigits)
{
    // These are the first 16 digits of the full digests expected in the first test for the same
    // three texts.
    EXPECT_EQ(Sha256::contentHash(u""), QStringLiteral("e3b0c44298fc1c14"));
    EXPECT_EQ(Sha256::contentHash(u"abc"), QStringLiteral("ba7816bf8f01cfea"));
    EXPECT_EQ(Sha256::contentHash(u"语音听写 ✓"), QStringLiteral("fe952beb224dc3c9"));
}

TEST(Sha256, FileDigestMatchesTheDigestOfItsBytesAcrossChunkBoundaries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 chunk = Sha256::kFileChunkSize;
    // Sizes are derived from the chunk size, so they stay around the boundaries if it changes. The
    // last one ends within a third chunk.
    for (const qint64 size :
        { qint64(0), qint64(1), chunk - 1, chunk, chunk + 1, 2 * chunk + chunk / 2 + 7 }) {
        QByteArray bytes(size, Qt::Uninitialized);
        // Without the i / 997 term the bytes would repeat every 256, and chunks whose size is a
        // multiple of 256 would be identical, so reading one twice or out of order would go
        // unseen.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 997) & 0xFF);
        const QString path = dir.filePath(QStringLiteral("data-%1.bin").arg(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), size);
        // The digest opens the file by its path, so buffered bytes must be on disk by then.
        file.close();

        const auto digest = Sha256::fileHexDigest(path);
        ASSERT_TRUE(digest.has_value()) << size;
        EXPECT_EQ(
            *digest, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
            << size;
    }
}

TEST(Sha256, FileDigestReportsUnreadableFilesAsErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QString path;
        Sha256FileError::Kind kind;
    };
    const Case cases[] = {
        { "missing file", dir.filePath(QStringLiteral("missing.bin")), Sha256FileError::Kind::openFailed },
        { "directory", dir.path(), Sha256FileError::Kind::openFailed },
        // Opens, but reading at offset 0 fails with EIO.
        { "failing read", QStringLiteral("/proc/self/mem"), Sha256FileError::Kind::readFailed },
    };
    for (const Case& c : cases) {
        const auto digest = Sha256::fileHexDigest(c.path);
        ASSERT_FALSE(digest.has_value()) << c.name;
        EXPECT_EQ(digest.error().kind, c.kind) << c.name;
        // The error keeps the path in a field of its own, so code can still tell which file
        // failed.
        EXPECT_EQ(digest.error().path, c.path) << c.name;

        // The message may reach the interface; the path stays out of it.
        const Error error = digest.error();
        EXPECT_EQ(error.domain(), QStringLiteral("Velmora.Sha256FileError"));
        // Every language is checked, since a single translation could be empty or let the path
        // through.
        for (AppLanguage language : kAllAppLanguages) {
            EXPECT_FALSE(error.message(language).isEmpty());
            EXPECT_FALSE(error.message(language).contains(c.path)) << c.name;
        }
    }
}
