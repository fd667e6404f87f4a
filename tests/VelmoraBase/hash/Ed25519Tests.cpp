/*
 * Checks key derivation, signing and verification against a published vector, then shows that
 * verification fails once the key, message or signature is altered or has the wrong size.
 */
#include "VelmoraBase/hash/Ed25519.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// RFC 8032, section 7.1, TEST 1: the empty message.
const QByteArray kSeed
    = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const QByteArray kPublicKey
    = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const QByteArray kSignature
    = QByteArray::fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                          "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");

// Works on its own copy, so the shared constants stay intact. XOR with 1 changes the byte whatever
// its value; at must lie within the array.
QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

} // namespace

TEST(Ed25519, TheFirstTestVectorOfTheStandardDerivesSignsAndVerifies)
{
    EXPECT_EQ(Ed25519::publicKey(kSeed), kPublicKey);
    // Ed25519 signatures are deterministic, so the result can be compared with fixed bytes.
    EXPECT_EQ(Ed25519::sign(kSeed, QByteArrayView()), kSignature);
    EXPECT_TRUE(Ed25519::verify(kPublicKey, QByteArrayView(), kSignature));
}

TEST(Ed25519, AnyChangedByteOrWrongSizedInputFailsToVerify)
{
    const QByteArray message = "feed record";
    const QByteArray signature = *Ed25519::sign(kSeed, message);
    // The unaltered triple has to verify first, or the refusals below could pass for the wrong
    // reason.
    ASSERT_TRUE(Ed25519::verify(kPublicKey, message, signature));

    struct Case {
        const char* name;
        QByteArray key;
        QByteArray message;
        QByteArray signature;
    };
    // Each case departs from the good triple in one place only. A signature has 64 bytes and a key
    // 32, so index 63 is the last byte, and left(63) and left(31) are one byte short.
    const Case cases[] = {
        { "another message", kPublicKey, "feed recorD", signature },
        { "a longer message", kPublicKey, message + '\n', signature },
        { "first signature byte", kPublicKey, message, flipped(signature, 0) },
        { "last signature byte", kPublicKey, message, flipped(signature, 63) },
        { "another key", flipped(kPublicKey, 5), message, signature },
        { "short signature", kPublicKey, message, signature.left(63) },
        { "long signature", kPublicKey, message, signature + 'x' },
        { "short key", kPublicKey.left(31), message, signature },
        { "empty key", QByteArray(), message, signature },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Ed25519::verify(c.key, c.message, c.signature)) << c.name;
}

TEST(Ed25519, ASeedOfAnotherSizeGivesNoKeyAndNoSignature)
{
    // One byte too few and one too many: a seed is neither padded nor cut to 32 bytes.
    EXPECT_FALSE(Ed25519::publicKey(kSeed.left(31)));
    EXPECT_FALSE(Ed25519::sign(kSeed + 'x', "m"));
}
