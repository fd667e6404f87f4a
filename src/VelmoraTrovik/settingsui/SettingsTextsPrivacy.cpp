/*
 * Supplies the wording of the contact and privacy page: contact details, update states, and notes
 * on audio files, leftovers and licences. The two contact constants take no language because they
 * read the same in each one, while the other functions choose among three translations.
 * updateFailedNotice is the one text here that is assembled at run time.
 */
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

// The contact and privacy page.
namespace velmora::SettingsTexts {

QString contactEmailAddress()
{
    return QStringLiteral("hello@velmora.app");
}

QString contactInvitation(AppLanguage l)
{
    return localizedLiteral(l, "使用问题 / 建议反馈，欢迎邮件联系。", "使用問題／建議回饋，歡迎郵件聯繫。",
        "Questions or feedback — reach out by email.");
}

QString contactEmailTitle()
{
    return QStringLiteral("Email");
}

QString downloadTitle(AppLanguage l)
{
    return localizedLiteral(l, "下载 Velmora", "下載 Velmora", "Download Velmora");
}

QString downloadingUpdate(AppLanguage l)
{
    return localizedLiteral(l, "正在下载更新", "正在下載更新", "Downloading update");
}

QString checkingForUpdates(AppLanguage l)
{
    return localizedLiteral(l, "正在检查…", "正在檢查…", "Checking…");
}

QString checkForUpdates(AppLanguage l)
{
    return localizedLiteral(l, "检查更新", "檢查更新", "Check for updates");
}

// The page is joined between two translated halves, because Chinese sets it in full-width brackets
// and English ends with a full stop. With page "P" the English result is "Update failed. Try again
// or download it from P." Plain joining also leaves a percent sign in the page as it is, where
// arg() could take "%1" for a placeholder.
QString updateFailedNotice(AppLanguage l, const QString& page)
{
    return localizedLiteral(l, "更新未完成。检查网络后重试；也可在官网（",
               "更新未完成。檢查網路後重試；也可在官網（", "Update failed. Try again or download it from ")
        + page + localizedLiteral(l, "）下载。", "）下載。", ".");
}

// States the name pattern and the deletion of temporary files as facts to the user, so a change to
// either in the code that writes them needs a change in all three texts.
QString deliveryAudioNote(AppLanguage l)
{
    return localizedLiteral(l,
        "交付重识别会写入私有临时目录 velmora-session-*.wav，成功、失败或取消后均用完即删，不留存音频。",
        "交付重識別會寫入私有暫存目錄 velmora-session-*.wav，成功、失敗或取消後均用完即刪，不留存音訊。",
        "Delivery re-recognition writes velmora-session-*.wav to the private temporary folder and deletes it "
        "after every outcome — success, failure, or cancel. No audio is retained.");
}

QString residualsDisclosure(AppLanguage l)
{
    return localizedLiteral(l, "卸载后残留（手动清单）", "解除安裝後殘留（手動清單）",
        "Residuals after uninstall (manual inventory)");
}

QString thirdPartyNotices(AppLanguage l)
{
    return localizedLiteral(l,
        "词性词典取自 jieba 词典（© 2012-2017 Sun Junyi，Expat 许可）与 WordNet 3.0（© 2006 Princeton "
        "University，WordNet 3.0 许可）。完整许可声明见安装目录下的 "
        "share/doc/velmora/WordClassLexicon-NOTICES.txt。",
        "詞性詞典取自 jieba 詞典（© 2012-2017 Sun Junyi，Expat 授權）與 WordNet 3.0（© 2006 Princeton "
        "University，WordNet 3.0 授權）。完整授權聲明見安裝目錄下的 "
        "share/doc/velmora/WordClassLexicon-NOTICES.txt。",
        "The word-class lexicon is compiled from the jieba dictionary (© 2012-2017 Sun Junyi, Expat licence) "
        "and "
        "WordNet 3.0 (© 2006 Princeton University, WordNet 3.0 licence). Their full notices are in "
        "share/doc/velmora/WordClassLexicon-NOTICES.txt under the install folder.");
}

} // namespace velmora::SettingsTexts
