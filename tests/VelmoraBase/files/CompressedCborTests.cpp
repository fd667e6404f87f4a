/*
 * Checks that CBOR values survive compression into zstd frames, and that input which is damaged,
 * foreign or too large is refused with the matching DecodeError. A small repetitive value feeds
 * the plain encode and decode tests, while a large seeded array drives encodeStreamed, whose
 * writer callback must produce the same content each time it runs. Frames are opened both by
 * decompressFrame, which gives back the raw CBOR bytes, and by decode, which also parses them, so
 * a fault in either step shows up separately.
 */
#include "VelmoraBase/files/CompressedCbor.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using CompressedCbor::DecodeError;

QCborValue sample()
{
    QCborMap map;
    map.insert(QStringLiteral("version"), 2);
    // Each of these characters takes three bytes in UTF-8, so the plain CBOR is over 12,000 bytes;
    // a result under 1000 can only come from real compression.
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

// A value streamed as it is written makes the frame the value made first
// makes, over several chunks of the compressor and strings of any script;
// a writer that writes more the second time gives nothing.
TEST(CompressedCborTest, AStreamedValueIsTheValueMadeFirst)
{
    QCborArray parts;
    // The fixed seed gives the same text on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int i = 0; i < 300; ++i) {
        QString text;
        // Odd parts draw from 0x4E00 to 0x59B7, three UTF-8 bytes each and clear of the
        // surrogates; even parts are a to z, one byte each. That makes about 1.2 MB of text in
        // all.
        for (int c = 0; c < 2000; ++c)
            text.append(QChar(char16_t(i % 2 ? 0x4E00 + random.bounded(3000) : u'a' + random.bounded(26))));
        QCborMap map;
        map.insert(QStringLiteral("id"), i);
        map.insert(QStringLiteral("text"), text);
        parts.append(map);
    }
    const QCborValue whole(parts);
    const QByteArray streamed = CompressedCbor::encodeStreamed([&](QCborStreamWriter& writer) {
        // The counts are given up front because toCbor() writes definite lengths too; an
        // open-ended array or map would decode to an equal value but fail the byte comparison
        // below.
        writer.startArray(quint64(parts.size()));
        for (const QCborValue part : parts) {
            const QCborMap map = part.toMap();
            writer.startMap(2);
            writer.append(QStringLiteral("id"));
            writer.append(map.value(QStringLiteral("id")).toInteger());
            writer.append(QStringLiteral("text"));
            writer.append(map.value(QStringLiteral("text")).toString());
            writer.endMap();
        }
        writer.endArray();
    });
    ASSERT_FALSE(streamed.isEmpty());
    const auto plain = CompressedCbor::decompressFrame(streamed);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, whole.toCbor());
    const auto decoded = CompressedCbor::decode(streamed);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, whole);

    // Cut into frames, the same content comes back, read by one thread or
    // by several; a frame cut short or bytes after the frames are refused,
    // and the cap counts every frame.
    const auto writeParts = [&](QCborStreamWriter& writer) { whole.toCbor(writer); };
    const QByteArray framed = CompressedCbor::encodeStreamed(writeParts, 3, 100000);
    ASSERT_FALSE(framed.isEmpty());
    // The checks that follow look only at content, so this one alone notices output identical to
    // the uncut form.
    EXPECT_NE(framed, CompressedCbor::encodeStreamed(writeParts));
    for (const int threads : { 1, 4 }) {
        const auto content
            = CompressedCbor::decompressFrame(framed, CompressedCbor::kDefaultMaxDecodedBytes, threads);
        ASSERT_TRUE(content) << threads;
        EXPECT_EQ(*content, whole.toCbor()) << threads;
    }
    EXPECT_EQ(CompressedCbor::decode(framed).value_or(QCborValue()), whole);
    EXPECT_EQ(CompressedCbor::decompressFrame(framed.chopped(5)).error(), DecodeError::damagedFrame);
    EXPECT_EQ(CompressedCbor::decompressFrame(framed + "x").error(), DecodeError::damagedFrame);
    EXPECT_EQ(
        CompressedCbor::decompressFrame(framed, whole.toCbor().size() - 1).error(), DecodeError::tooLarge);
    // The cap is inclusive: content of exactly that many bytes passes, while a cap one byte lower
    // is refused above.
    EXPECT_TRUE(CompressedCbor::decompressFrame(framed, whole.toCbor().size()));
    const QByteArray empty = CompressedCbor::encodeStreamed([](QCborStreamWriter&) {}, 3, 100000);
    ASSERT_FALSE(empty.isEmpty()) << "an empty content still makes a frame";
    // The fallback "x" keeps an error from passing as empty content.
    EXPECT_EQ(CompressedCbor::decompressFrame(empty).value_or("x"), QByteArray());

    // The counter makes the text depend on the call: 300,000 characters on the first run, 600,000
    // on the second.
    int runs = 0;
    const QByteArray unlike = CompressedCbor::encodeStreamed(
        [&](QCborStreamWriter& writer) { writer.append(QString(++runs * 300000, u'x')); });
    EXPECT_TRUE(unlike.isEmpty());
    runs = 0;
    EXPECT_TRUE(CompressedCbor::encodeStreamed(
        [&](QCborStreamWriter& writer) { writer.append(QString(++runs * 300000, u'x')); }, 3, 100000)
                    .isEmpty());
    // Starting again from zero, the division gives 300,000 characters and then 150,000, the
    // shrinking case.
    runs = 0;
    EXPECT_TRUE(CompressedCbor::encodeStreamed(
        [&](QCborStreamWriter& writer) { writer.append(QString(300000 / ++runs, u'x')); }, 3, 100000)
                    .isEmpty())
        << "a writer that writes less the second time";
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
    // The expected errors follow the order of decoding: first the frame's opening, then its
    // completeness, then its content. The last case holds two values that are each valid alone, so
    // it fails only because a single value must use up the whole content.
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
        // This must stop the test on success, since error() may only be read when no value is
        // held.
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
