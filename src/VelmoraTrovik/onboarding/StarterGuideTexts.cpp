// The guide's texts in the three interface languages. The bodies are
// byte for byte what the seed writes and what the untouched test and the
// library migration compare with, so they change only together with a way to
// recognise the guides already seeded.

#include "VelmoraTrovik/onboarding/StarterGuideDocument.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

#include <array>

namespace velmora {

namespace {

// The picture kinds in section order; each address is
// "velmora-guide://<kind>/<language code>".
constexpr std::array kPictureKinds { "short-dictation", "long-recording", "import-file", "notes-and-formats",
    "idea-network" };

// zhCN: the text around the five picture addresses.
const char* const kSimplifiedChinese[] = {
    R"guide(# Velmora 使用指南

> 第一次使用：点左下角齿轮 → **语音识别**，下载一个语音模型；再到 **权限**，开启麦克风。看完可点右上角垃圾桶删除本篇。

## 先看怎么选

- 想在聊天、邮件里直接说着打字 → **语音输入法**
- 想把一场会议、一堂课完整记下来 → **长录音**
- 手上已经有录音或视频 → **导入文件**
- 想自己动手写、随手记 → **记笔记**
- 想看清不同记录之间的联系 → **想法网络**

## 1. 语音输入法

![语音输入法]()guide",
    R"guide()

**适合：** 发消息、写邮件、填表格，任何能打字的地方。说完一句，文字就打在光标处，不用切换窗口。

1. 点一下要输入的地方，让光标闪动。
2. 按一下 `Right Ctrl`，屏幕底部浮出收音条，开始说话。
3. 再按一下 `Right Ctrl` 结束，文字出现在光标处。

**可以调整：** 想改成「按住说话、松开结束」，或换别的快捷键，到 `设置 → 通用 → 录音触发`。在其他软件里用快捷键，需要在 `设置 → 权限` 开启输入监控；想让文字自动打进去，还要开启辅助功能，否则文字会复制到剪贴板，你按 Ctrl+V 粘贴即可。

## 2. 长录音

![长录音]()guide",
    R"guide()

**适合：** 开会、上课、访谈，或者一口气说很久的想法。它不会把文字打到别的软件，而是在 Velmora 里完整留下一份记录。

1. 在首页点红色的 **开始录音**。
2. 弹窗里选好 **保存至**（记录夹）、**录音来源** 和语言。开线上会议时，录音来源选「麦克风＋电脑声音」，对方的发言也会录下来（需要声音服务提供输出监听源）。
3. 开始说话，右侧会边说边出字，可以随时点 **暂停**。
4. 说完点 **停止录音**，这份记录会留在首页的「最近文件」里。

**之后：** 在记录里点 **观点提炼**，从原文生成重点。录音进行中回到首页也不会被打断。

## 3. 导入文件

![导入文件]()guide",
    R"guide()

**适合：** 已经录好的会议、播客或视频，不用再听一遍、手打一遍。

1. 在首页点 **导入文件**，或直接把文件拖进窗口。
2. 选好 **保存至** 的记录夹，软件会在后台自动转成文字。
3. 完成后同样得到一条记录，也可以点 **观点提炼**。

**注意：** 正在录音时不能导入，请先停止录音。导入不需要麦克风权限。

## 4. 记笔记

![记笔记与记录夹]()guide",
    R"guide()

**适合：** 不想录音，只想自己写。在首页点 **记笔记** 直接打字，上方工具栏可以设置标题、加粗和清单；写到一半想口述，点右上角麦克风就能接着录音。

左边的 **工作**、**个人** 是记录夹，用来给记录分类，点 **+** 可以新建。

## 5. 想法网络

![想法网络]()guide",
    R"guide()

点首页或记录夹右上角的 **想法网络**，它会把你所有记录里出现的关键词连成一张网，让你换个角度浏览：哪些记录讲了同一件事。可以按记录夹和时间范围筛选，也可以自己维护关键词。记录存得越多，它越有用。)guide",
};

// zhTW: the text around the five picture addresses.
const char* const kTraditionalChinese[] = {
    R"guide(# Velmora 使用指南

> 第一次使用：點左下角齒輪 → **語音辨識**，下載一個語音模型；再到 **權限**，開啟麥克風。看完可點右上角垃圾桶刪除本篇。

## 先看怎麼選

- 想在聊天、郵件裡直接說著打字 → **語音輸入法**
- 想把一場會議、一堂課完整記下來 → **長錄音**
- 手上已經有錄音或影片 → **匯入檔案**
- 想自己動手寫、隨手記 → **記筆記**
- 想看清不同記錄之間的聯繫 → **想法網絡**

## 1. 語音輸入法

![語音輸入法]()guide",
    R"guide()

**適合：** 傳訊息、寫郵件、填表單，任何能打字的地方。說完一句，文字就打在游標處，不用切換視窗。

1. 點一下要輸入的地方，讓游標閃動。
2. 按一下 `Right Ctrl`，螢幕底部浮出收音條，開始說話。
3. 再按一下 `Right Ctrl` 結束，文字出現在游標處。

**可以調整：** 想改成「按住說話、放開結束」，或換別的快捷鍵，到 `設定 → 通用 → 錄音觸發`。在其他軟體裡用快捷鍵，需要在 `設定 → 權限` 開啟輸入監控；想讓文字自動打進去，還要開啟輔助使用，否則文字會複製到剪貼簿，你按 Ctrl+V 貼上即可。

## 2. 長錄音

![長錄音]()guide",
    R"guide()

**適合：** 開會、上課、訪談，或者一口氣說很久的想法。它不會把文字打到別的軟體，而是在 Velmora 裡完整留下一份記錄。

1. 在首頁點紅色的 **開始錄音**。
2. 彈窗裡選好 **儲存至**（記錄夾）、**錄音來源** 和語言。開線上會議時，錄音來源選「麥克風＋電腦聲音」，對方的發言也會錄下來（需要音訊服務提供輸出監聽來源）。
3. 開始說話，右側會邊說邊出字，可以隨時點 **暫停**。
4. 說完點 **停止錄音**，這份記錄會留在首頁的「最近檔案」裡。

**之後：** 在記錄裡點 **觀點提煉**，從原文產生重點。錄音進行中回到首頁也不會被打斷。

## 3. 匯入檔案

![匯入檔案]()guide",
    R"guide()

**適合：** 已經錄好的會議、Podcast 或影片，不用再聽一遍、手打一遍。

1. 在首頁點 **匯入檔案**，或直接把檔案拖進視窗。
2. 選好 **儲存至** 的記錄夾，軟體會在背景自動轉成文字。
3. 完成後同樣得到一筆記錄，也可以點 **觀點提煉**。

**注意：** 正在錄音時不能匯入，請先停止錄音。匯入不需要麥克風權限。

## 4. 記筆記

![記筆記與記錄夾]()guide",
    R"guide()

**適合：** 不想錄音，只想自己寫。在首頁點 **記筆記** 直接打字，上方工具列可以設定標題、粗體和清單；寫到一半想口述，點右上角麥克風就能接著錄音。

左邊的 **工作**、**個人** 是記錄夾，用來替記錄分類，點 **+** 可以新增。

## 5. 想法網絡

![想法網絡]()guide",
    R"guide()

點首頁或記錄夾右上角的 **想法網絡**，它會把你所有記錄裡出現的關鍵詞連成一張網，讓你換個角度瀏覽：哪些記錄講了同一件事。可以按記錄夾和時間範圍篩選，也可以自己維護關鍵詞。記錄存得越多，它越有用。)guide",
};

// en: the text around the five picture addresses.
const char* const kEnglish[] = {
    R"guide(# How to Use Velmora

> First time: click the gear at the bottom-left → **Speech recognition** to download a speech model, then open **Permissions** and turn on Microphone. When you’re done, click the trash icon at the top-right to delete this note.

## Which one do I need?

- Type by speaking straight into chats or emails → **Voice input**
- Capture a whole meeting or class → **Long recording**
- Already have an audio or video file → **Import file**
- Write and jot down notes yourself → **Write a note**
- See how your records connect → **Idea Network**

## 1. Voice input

![Voice input]()guide",
    R"guide()

**Best for:** messages, emails, forms — anywhere you can type. Finish speaking and the text appears right at your cursor with no window switching.

1. Click where you want to type so the cursor blinks.
2. Press `Right Ctrl` once: a floating bar appears at the bottom of your screen — start speaking.
3. Press `Right Ctrl` again to stop, and the text appears at your cursor.

**Customize:** to switch to Hold to talk or pick another shortcut, go to `Settings → General → Recording`. Using shortcuts in other apps needs Input Monitoring in `Settings → Permissions`; automatic typing also needs Accessibility, otherwise the text is copied to your clipboard so you can paste with Ctrl+V.

## 2. Long recording

![Long recording]()guide",
    R"guide()

**Best for:** meetings, classes, interviews, or long stretches of thinking aloud. It does not type into other apps; it keeps a complete record inside Velmora.

1. On Home, click the red **Start recording** card.
2. In the dialog, choose **Save to** (your folder), **Audio source**, and language. For online calls, pick **Microphone + computer audio** to capture the other side too (needs a sound server that can monitor the output).
3. Start speaking — your live transcript appears on the right, and you can click **Pause** anytime.
4. Click **Stop recording** when done. Your recording stays under **Recent files** on Home.

**Next step:** click **Extract insights** inside the record to generate key points from the transcript. Returning to Home while recording does not interrupt it.

## 3. Import file

![Import file]()guide",
    R"guide()

**Best for:** existing meetings, podcasts, or videos — no need to replay and type them out.

1. On Home, click **Import file**, or drop a file directly into the window.
2. Choose a folder under **Save to**, and Velmora transcribes it in the background.
3. Once done, you get a record where you can also click **Extract insights**.

**Note:** you can’t import while recording — stop recording first. Importing does not need microphone permission.

## 4. Write a note

![Write a note and folders]()guide",
    R"guide()

**Best for:** when you would rather type than record. Click **Write a note** on Home to start writing. The toolbar above handles headings, bold, and checklists; to dictate halfway, click the microphone at the top-right.

**Work** and **Personal** on the left are folders for sorting records — click **+** to create more.

## 5. Idea Network

![Idea Network]()guide",
    R"guide()

Click **Idea Network** at the top-right of Home or any folder. It connects the keywords across all your records into one network so you can see from a new angle which records cover the same topic. You can filter by folder and date range, or manage keywords yourself. The more records you save, the more useful it gets.)guide",
};

} // namespace

// The seed stores this title in the manifest, and isUnmodifiedBuiltInTitle compares stored titles
// with it. New wording would make guides seeded under the old title count as changed. The two
// Chinese titles are equal on purpose of that test, which asks only for zhCN and en: giving zhTW a
// title of its own means adding it there too.
QString StarterGuideDocument::displayTitle(AppLanguage language)
{
    return localizedLiteral(language, "Velmora 使用指南", "Velmora 使用指南", "How to Use Velmora");
}

// The seed puts this into the manifest's preview field. isUnmodifiedLocalStarterSession does not
// look at that field, so, unlike title and body, its wording has no say in whether a guide counts
// as untouched.
QString StarterGuideDocument::previewText(AppLanguage language)
{
    return localizedLiteral(language,
        "语音输入法、长录音、导入文件、记笔记、想法网络，五项功能的用法。看完可随时删除。",
        "語音輸入法、長錄音、匯入檔案、記筆記、想法網絡，五項功能的用法。看完可隨時刪除。",
        "Voice input, long recording, import file, notes, and Idea Network. Delete anytime.");
}

// Weaves six text pieces and five picture addresses together: piece 0, address 0, piece 1, address
// 1 and so on up to piece 5. The cut runs through the middle of each Markdown image, so a piece
// before an address ends in "](" and the piece after it begins with ")". Built anew on each call;
// the same language gives the same text, which the comparison with a seeded guide depends on.
QString StarterGuideDocument::markdownBody(AppLanguage language)
{
    // Simplified Chinese is the starting choice, so zhCN needs no branch, and a language added to
    // the enum would get this text until it has a branch of its own.
    const char* const* pieces = kSimplifiedChinese;
    if (language == AppLanguage::zhTW)
        pieces = kTraditionalChinese;
    else if (language == AppLanguage::en)
        pieces = kEnglish;
    // Part of the body's text and so of the comparison: a different code for a language would make
    // every guide seeded in it look edited.
    const QString code = languageCode(language);
    // The pieces need UTF-8 decoding even in English, which contains arrows, long dashes and curly
    // apostrophes.
    QString body = QString::fromUtf8(pieces[0]);
    // The loop is bounded by the picture kinds, while the pieces are reached through a bare
    // pointer that carries no length. Each language array must therefore hold exactly one entry
    // more than there are kinds: five kinds, entries 0 to 5. Adding a picture means a new kind and
    // a new cut in all three arrays together; with an array left short, the last round would read
    // past its end.
    for (size_t i = 0; i < kPictureKinds.size(); ++i) {
        body += QStringLiteral("velmora-guide://") + QLatin1String(kPictureKinds[i]) + u'/' + code;
        // Closes the image link opened by the piece before, then carries the section's text up to
        // the next image. In the last round, i = 4, it appends piece 5, which ends the guide
        // without opening another link.
        body += QString::fromUtf8(pieces[i + 1]);
    }
    // Returned without any trimming. The untouched test normalises this text as well as the
    // file's, so a line feed that an editor adds at the end of the file does not count as a
    // change.
    return body;
}

} // namespace velmora
