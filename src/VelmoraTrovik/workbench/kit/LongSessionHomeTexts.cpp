/*
 * Supplies the home page's and record-start dialog's wording, looked up afresh on each call from
 * the language argument, with no state in between. Fixed texts go straight to localizedLiteral as
 * simplified Chinese, traditional Chinese and English. The names of audio sources and prompt
 * purposes first switch on their enum value, so a new enum value needs a new case here as well as
 * its three texts.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora::LongSessionHomeTexts {

QString railAccessibilityLabel(AppLanguage language)
{
    return localizedLiteral(language, "首页与记录夹", "首頁與記錄夾", "Home and record folders");
}

QString defaultFolderTitle(AppLanguage language)
{
    return localizedLiteral(language, "默认记录夹", "預設記錄夾", "Default record folder");
}

QString folderSettings(AppLanguage language)
{
    return localizedLiteral(language, "记录夹设置", "記錄夾設定", "Folder settings");
}

QString museumTitle(AppLanguage language)
{
    return localizedLiteral(language, "想法网络", "想法網絡", "Idea Network");
}

QString museumHelp(AppLanguage language)
{
    return localizedLiteral(language, "用网络浏览关键词与文件", "用網絡瀏覽關鍵詞與檔案",
        "Explore keywords and files in the network");
}

QString recordCardTitle(AppLanguage language)
{
    return localizedLiteral(language, "开始录音", "開始錄音", "Start recording");
}

QString recordCardHint(AppLanguage language)
{
    return localizedLiteral(language, "会议讨论，或一段自己的想法", "會議討論，或一段自己的想法",
        "A meeting, discussion, or personal thought");
}

QString noteCardTitle(AppLanguage language)
{
    return localizedLiteral(language, "记笔记", "記筆記", "Write a note");
}

QString noteCardHint(AppLanguage language)
{
    return localizedLiteral(language, "直接输入文字，也可以录音补充", "直接輸入文字，也可以錄音補充",
        "Type your thoughts or add a recording");
}

QString importCardTitle(AppLanguage language)
{
    // The traditional text has its own vocabulary (匯入檔案 against 导入文件), so converting the
    // simplified characters one by one would not produce it; each literal is edited separately.
    return localizedLiteral(language, "导入文件", "匯入檔案", "Import file");
}

QString importCardHint(AppLanguage language)
{
    return localizedLiteral(language, "把已有音视频变成可读的记录", "把現有音訊或影片變成可讀的記錄",
        "Turn existing audio or video into a readable record");
}

QString dialogTitle(AppLanguage language)
{
    // The Chinese words equal those of recordCardTitle and startRecording, while the English here
    // has a capital R. The three are separate functions, so rewording one leaves the card, the
    // dialog's title and its button free to differ.
    return localizedLiteral(language, "开始录音", "開始錄音", "Start Recording");
}

QString saveTo(AppLanguage language)
{
    return localizedLiteral(language, "保存至", "儲存至", "Save to");
}

QString audioSource(AppLanguage language)
{
    return localizedLiteral(language, "录音来源", "錄音來源", "Audio source");
}

QString viewpointType(AppLanguage language)
{
    return localizedLiteral(language, "本次观点", "本次觀點", "Viewpoint type");
}

QString contentLanguage(AppLanguage language)
{
    return localizedLiteral(language, "内容语言", "內容語言", "Content language");
}

QString audioSourceName(AppLanguage language, LongSessionAudioSource source)
{
    // No default label, so a compiler that checks enum switches can report a source that has no
    // name yet.
    switch (source) {
    case LongSessionAudioSource::microphone:
        return localizedLiteral(language, "麦克风", "麥克風", "Microphone");
    case LongSessionAudioSource::microphoneAndSystem:
        return localizedLiteral(
            language, "麦克风＋电脑声音", "麥克風＋電腦聲音", "Microphone + computer audio");
    }
    // A value outside the enum's named cases gives an empty string, which a menu would show as a
    // blank entry.
    return {};
}

QString audioSourceHelp(AppLanguage language)
{
    // The English text is two adjacent literals that the compiler joins; the blank after "apps;"
    // keeps the words apart at the seam and must stay when the text is wrapped anew.
    return localizedLiteral(language,
        "戴耳机开会时，录下自己和对方的声音。电脑声音也会包含其他应用的播放；外放时可能重复拾音。",
        "戴耳機開會時，錄下自己和對方的聲音。電腦聲音也會包含其他 App 的播放；外放時可能重複收音。",
        "Use headphones to capture both sides of a meeting. Computer audio includes other playing apps; "
        "speakers may cause echo.");
}

QString computerAudioUnavailable(AppLanguage language)
{
    // A monitor is the sound server's source that carries what an output plays; recording computer
    // audio reads from it, so the text names the default output's monitor as the thing needed.
    return localizedLiteral(language, "电脑声音需要声音服务器提供默认输出的监听源。",
        "電腦聲音需要聲音伺服器提供預設輸出的監聽來源。",
        "Computer audio needs a sound server with a monitor of the default output.");
}

QString promptPurposeName(AppLanguage language, LongSessionPromptPurpose purpose)
{
    // Names the purpose alone, without a word such as "viewpoint", because viewpointType is the
    // text that labels the choice.
    switch (purpose) {
    case LongSessionPromptPurpose::meeting:
        return localizedLiteral(language, "会议", "會議", "Meeting");
    case LongSessionPromptPurpose::personal:
        return localizedLiteral(language, "个人", "個人", "Personal");
    }
    // As with the audio sources, an unnamed value gives an empty string instead of a wrong name.
    return {};
}

QString newRecordFolder(AppLanguage language)
{
    return localizedLiteral(language, "新建记录夹…", "新增記錄夾…", "New record folder…");
}

QString startRecording(AppLanguage language)
{
    return localizedLiteral(language, "开始录音", "開始錄音", "Start recording");
}

QString closeSettings(AppLanguage language)
{
    return localizedLiteral(language, "关闭设置", "關閉設定", "Close Settings");
}

} // namespace velmora::LongSessionHomeTexts
