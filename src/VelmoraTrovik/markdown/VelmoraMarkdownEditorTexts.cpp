/*
 * Supplies the labels and help texts of the editor's controls for a given language. Each entry
 * hands localizedLiteral() the language with a Simplified Chinese, a Traditional Chinese and an
 * English text, in that order. Nothing is stored, so a control gets its text in another language
 * by asking again.
 */
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora {

QString VelmoraMarkdownEditorTexts::text(Item item, AppLanguage language)
{
    // Without a default case, compilers that check enum switches can warn when a new Item has no
    // text.
    switch (item) {
    case Item::bodyLabel:
        // Differs from body in English only: a single T in place of the word.
        return localizedLiteral(language, "正文", "正文", "T");
    case Item::body:
        return localizedLiteral(language, "正文", "正文", "Body");
    case Item::heading1:
        return localizedLiteral(language, "一级标题", "一級標題", "Heading 1");
    case Item::heading2:
        return localizedLiteral(language, "二级标题", "二級標題", "Heading 2");
    case Item::heading3:
        return localizedLiteral(language, "三级标题", "三級標題", "Heading 3");
    case Item::bold:
        return localizedLiteral(language, "加粗", "加粗", "Bold");
    case Item::boldHelp:
        // The shortcut is only words here and binds no key, so a changed key must be edited in all
        // three texts.
        return localizedLiteral(language, "加粗（Ctrl+B）", "加粗（Ctrl+B）", "Bold (Ctrl+B)");
    case Item::italic:
        return localizedLiteral(language, "斜体", "斜體", "Italic");
    case Item::italicHelp:
        return localizedLiteral(language, "斜体（Ctrl+I）", "斜體（Ctrl+I）", "Italic (Ctrl+I)");
    case Item::taskList:
        return localizedLiteral(language, "任务清单", "任務清單", "Task List");
    case Item::bulletedList:
        return localizedLiteral(language, "无序列表", "無序列表", "Bulleted List");
    case Item::numberedList:
        return localizedLiteral(language, "有序列表", "有序列表", "Numbered List");
    case Item::blockQuote:
        return localizedLiteral(language, "引用", "引用", "Block Quote");
    case Item::strikethrough:
        return localizedLiteral(language, "删除线", "刪除線", "Strikethrough");
    case Item::inlineCode:
        return localizedLiteral(language, "行内代码", "行內程式碼", "Inline Code");
    case Item::link:
        return localizedLiteral(language, "链接", "連結", "Link");
    case Item::formatting:
        return localizedLiteral(language, "格式", "格式", "Formatting");
    case Item::paragraphStyle:
        return localizedLiteral(language, "段落样式", "段落樣式", "Paragraph Style");
    case Item::lists:
        return localizedLiteral(language, "列表", "列表", "Lists");
    case Item::moreFormatting:
        return localizedLiteral(language, "更多样式", "更多樣式", "More Formatting");
    case Item::undo:
        // The two Chinese texts differ in wording, not just in script, so one can't be derived
        // from the other by converting characters.
        return localizedLiteral(language, "撤销", "復原", "Undo");
    case Item::undoHelp:
        return localizedLiteral(language, "撤销（Ctrl+Z）", "復原（Ctrl+Z）", "Undo (Ctrl+Z)");
    case Item::redo:
        return localizedLiteral(language, "重做", "重做", "Redo");
    case Item::redoHelp:
        return localizedLiteral(language, "重做（Ctrl+Shift+Z）", "重做（Ctrl+Shift+Z）", "Redo (Ctrl+Shift+Z)");
    case Item::on:
        return localizedLiteral(language, "已开启", "已開啟", "On");
    case Item::off:
        return localizedLiteral(language, "已关闭", "已關閉", "Off");
    }
    // Reached only for a value outside the enumerators, such as one from a cast; the result is a
    // null string.
    return {};
}

QString VelmoraMarkdownEditorTexts::linkPlaceholder(AppLanguage language)
{
    // Follows the language, unlike the strikethrough and inline code placeholders, which are
    // fixed.
    return localizedLiteral(language, "链接文字", "連結文字", "Link text");
}

} // namespace velmora
