#include "VelmoraBase/hash/Base64.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Whitespace = Base64::Whitespace;

} // namespace

TEST(Base64, DecodesCanonicalStandardText)
{
    struct Case {
        const char* text;
        QByteArray expected;
    };
    const Case cases[] = {
        { "", QByteArray() },
        { "Zg==", "f" },
        { "Zm8=", "fo" },
        { "Zm9v", "foo" },
        { "Zm9vYg==", "foob" },
        { "Zm9vYmFy", "foobar" },
        { "+/+/", QByteArray::fromHex("fbffbf") },
        { "AAD/", QByteArray::fromHex("0000ff") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64::decode(QByteArrayView(c.text)), std::optional(c.expected)) << c.text;
        EXPECT_EQ(Base64::decode(QStringView(QString::fromLatin1(c.text))), std::optional(c.expected))
            << c.text;
    }
}

TEST(Base64, RefusesBadCharactersPaddingAndWhitespace)
{
    const char* cases[] = {
        "Zg", // padding missing
        "Zg=", // length not a multiple of four
        "Z===", // too much padding
        "====",
        "Zm9v=", // padding without data before it
        "Zg==Zg==", // data after padding
        "Zm=v", // padding inside a group
        "Zh==", // unused bits set
        "Zm9=", // unused bits set
        "Zm-_", // URL-safe alphabet
        "Zm9v!", // punctuation
        "Zm9v\n", // whitespace refused by default
        "Zm9v YmFy",
    };
    for (const char* text : cases) {
        EXPECT_EQ(Base64::decode(QByteArrayView(text)), std::nullopt) << text;
        EXPECT_EQ(Base64::decode(QStringView(QString::fromLatin1(text))), std::nullopt) << text;
    }
    EXPECT_EQ(Base64::decode(QStringView(u"Zm9vé===")), std::nullopt);
    // A non-ASCII unit whose low byte is a valid character must not slip through.
    EXPECT_EQ(Base64::decode(QStringView(u"Zm9\u0176")), std::nullopt);
}

TEST(Base64, SkipsWhitespaceOnlyWhenAllowed)
{
    EXPECT_EQ(Base64::decode(QByteArrayView("Zm9v\r\nYmFy"), Whitespace::ignored),
        std::optional(QByteArray("foobar")));
    EXPECT_EQ(Base64::decode(QByteArrayView(" Zm9v\tYg==\n"), Whitespace::ignored),
        std::optional(QByteArray("foob")));
    EXPECT_EQ(Base64::decode(QByteArrayView("Zm9v\vYmFy"), Whitespace::ignored), std::nullopt);
    EXPECT_EQ(Base64::decode(QByteArrayView("Zm 9"), Whitespace::ignored), std::nullopt);
}

TEST(Base64, EncodesWithPaddingAndRoundTripsEveryTailLength)
{
    EXPECT_EQ(Base64::encode("foobar"), QByteArray("Zm9vYmFy"));
    EXPECT_EQ(Base64::encodeToString("fo"), QStringLiteral("Zm8="));
    const QByteArray source = QByteArray::fromHex("00ff10fe7f80");
    for (qsizetype length = 0; length <= source.size(); ++length) {
        const QByteArray data = source.left(length);
        EXPECT_EQ(Base64::decode(QByteArrayView(Base64::encode(data))), std::optional(data)) << length;
    }
}
