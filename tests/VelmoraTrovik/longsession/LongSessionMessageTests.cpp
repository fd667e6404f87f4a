/*
 * Checks messages built from a wording function and a text argument that may itself be localized.
 * The message keeps the argument in a form that can still be worded per language, so one object
 * reads correctly in each interface language, and equality follows the resulting text.
 */
#include "VelmoraTrovik/longsession/LongSessionMessage.h"

#include "VelmoraBase/core/Error.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Both Chinese variants share one prefix, so any difference between them comes from the reason:
// zhTW reads "失败：磁碟已滿".
QString quoted(AppLanguage lang, const QString& reason)
{
    return (lang == AppLanguage::en ? QStringLiteral("Failed: ") : QStringLiteral("失败：")) + reason;
}

const LocalizedText kReason { QStringLiteral("磁盘已满"), QStringLiteral("磁碟已滿"),
    QStringLiteral("The disk is full") };

// A text argument given as a message, a LocalizedText or an Error is worded
// in the language the whole message is read in; a plain text stays as it is.
TEST(LongSessionMessageTest, aNestedTextArgumentIsWordedInTheLanguageOfReading)
{
    // The reason column holds what the argument should say in each language; an empty message adds
    // nothing, leaving the bare prefix.
    const struct {
        const char* name;
        LongSessionMessage message;
        LocalizedText reason;
    } cases[] = {
        { "message", LongSessionMessage::of<&quoted>(LongSessionMessage(kReason)), kReason },
        { "localized text", LongSessionMessage::of<&quoted>(kReason), kReason },
        { "error", LongSessionMessage::of<&quoted>(Error(QStringLiteral("Velmora.Test"), 3, kReason)),
            kReason },
        { "plain text", LongSessionMessage::of<&quoted>(QStringLiteral("disk0")),
            LocalizedText { QStringLiteral("disk0"), QStringLiteral("disk0"), QStringLiteral("disk0") } },
        { "empty message", LongSessionMessage::of<&quoted>(LongSessionMessage()), LocalizedText {} },
    };
    for (const auto& c : cases) {
        for (const AppLanguage lang : kAllAppLanguages)
            EXPECT_EQ(c.message.text(lang), quoted(lang, c.reason.text(lang)))
                << c.name << " in " << toString(lang).toStdString();
    }
}

TEST(LongSessionMessageTest, messagesWithNestedArgumentsCompareByWhatTheySay)
{
    const LocalizedText other { QStringLiteral("无权限"), QStringLiteral("無權限"),
        QStringLiteral("No permission") };
    EXPECT_EQ(LongSessionMessage::of<&quoted>(kReason), LongSessionMessage::of<&quoted>(kReason));
    // The error's domain and code play no part in the comparison, only its text.
    EXPECT_EQ(LongSessionMessage::of<&quoted>(Error(QStringLiteral("Velmora.Test"), 3, kReason)),
        LongSessionMessage::of<&quoted>(kReason));
    EXPECT_FALSE(LongSessionMessage::of<&quoted>(kReason) == LongSessionMessage::of<&quoted>(other));
    // Both sides read the same in English, but the plain string stays English for a Chinese
    // reader, so they differ.
    EXPECT_FALSE(LongSessionMessage::of<&quoted>(kReason) == LongSessionMessage::of<&quoted>(kReason.en));
}

} // namespace
} // namespace velmora
