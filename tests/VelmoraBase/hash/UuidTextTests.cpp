/*
 * Checks that UuidText reads only the 36-character hyphenated form, in either letter case, and
 * writes it in upper case. Parsing is stricter than QUuid's own reading of strings, which also
 * takes braces.
 */
#include "VelmoraBase/hash/UuidText.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velmora;

TEST(UuidText, ParsesTheHyphenatedFormInAnyLetterCase)
{
    const QUuid expected(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    for (const char16_t* text : { u"0f8fad5b-d9cb-469f-a165-70867728950e",
             u"0F8FAD5B-D9CB-469F-A165-70867728950E", u"0f8FAD5b-D9cb-469F-a165-70867728950E" }) {
        EXPECT_EQ(UuidText::parse(QStringView(text)), std::optional(expected));
    }
    // The nil UUID is a valid result. Callers have to test the optional and not QUuid::isNull to
    // recognise a refusal.
    EXPECT_EQ(UuidText::parse(u"00000000-0000-0000-0000-000000000000"), std::optional(QUuid()));
}

TEST(UuidText, RefusesEveryOtherForm)
{
    // The third and fourth texts have the right length of 36 but a misplaced hyphen, so a length
    // check alone would accept them. The one before the empty text starts with a full-width zero,
    // which is not an ASCII hex digit.
    const char16_t* cases[] = {
        u"{0f8fad5b-d9cb-469f-a165-70867728950e}",
        u"0f8fad5bd9cb469fa16570867728950e",
        u"0f8fad5b-d9cb-469f-a16570867728950e-",
        u"0f8fad5bd-9cb-469f-a165-70867728950e",
        u" 0f8fad5b-d9cb-469f-a165-70867728950e",
        u"0f8fad5b-d9cb-469f-a165-70867728950e ",
        u"0f8fad5b-d9cb-469f-a165-70867728950",
        u"0f8fad5b-d9cb-469f-a165-70867728950e0",
        u"0f8fad5g-d9cb-469f-a165-70867728950e",
        u"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
        u"０f8fad5b-d9cb-469f-a165-70867728950e",
        u"",
    };
    for (const char16_t* text : cases)
        EXPECT_EQ(UuidText::parse(QStringView(text)), std::nullopt) << QString::fromUtf16(text).toStdString();
}

TEST(UuidText, FormatsUpperCaseWithoutBracesAndReadsBack)
{
    const QUuid uuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(UuidText::format(uuid), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

    const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QUuid fresh = QUuid::createUuid();
    const QString text = UuidText::format(fresh);
    EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
    // The pattern shows only the shape; reading the text back shows that the digits are the right
    // ones in the right order.
    EXPECT_EQ(UuidText::parse(text), std::optional(fresh));
}
