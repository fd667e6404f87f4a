#include "VelmoraBase/files/CompressedCbor.h"

#include <QCborMap>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using CompressedCbor::DecodeError;

QCborValue sample()
{
    QCborMap map;
    map.insert(QStringLiteral("version"), 2);
    map.insert(QStringLiteral("text"), QString(4000, u'数'));
    return map;
}

TEST(CompressedCborTest, RoundTripsOneValue)
{
    const QByteArray bytes = CompressedCbor::encode(sample());
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_LT(bytes.size(), 1000);
    const auto decoded = CompressedCbor::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, sample());
}

TEST(CompressedCborTest, RefusesWhatIsNotOneWholeFrame)
{
    const QByteArray good = CompressedCbor::encode(sample());
    const QByteArray plainCbor = sample().toCbor();
    struct Case {
        const char* name;
        QByteArray bytes;
        DecodeError expected;
    };
    const Case cases[] = {
        { "empty", {}, DecodeError::notZstdFrame },
        { "plain CBOR", plainCbor, DecodeError::notZstdFrame },
        { "truncated", good.left(good.size() - 3), DecodeError::damagedFrame },
        { "bytes after the frame", good + "x", DecodeError::damagedFrame },
        { "a frame of no CBOR", CompressedCbor::compressFrame("\xff\xff"), DecodeError::notCbor },
        { "a frame of two CBOR values",
            CompressedCbor::compressFrame(QCborValue(1).toCbor() + QCborValue(2).toCbor()),
            DecodeError::notCbor },
    };
    for (const Case& c : cases) {
        const auto decoded = CompressedCbor::decode(c.bytes);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), c.expected) << c.name;
    }
    // The cap is checked against the size the frame declares.
    const auto capped = CompressedCbor::decode(good, 100);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), DecodeError::tooLarge);
}

} // namespace
} // namespace velmora
