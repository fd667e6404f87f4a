#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorTexts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora {

QString VelmoraMarkdownEditorTexts::text(Item item, AppLanguage language)
{
    const bool en = language == AppLanguage::en;
    const auto pick = [en](const char16_t* english, const char16_t* chinese) {
        return QString::fromUtf16(en ? english : chinese);
    };
    switch (item) {
    case Item::bodyLabel:
        return pick(u"T", u"正文");
    case Item::body:
        return pick(u"Body", u"正文");
    case Item::heading1:
        return pick(u"Heading 1", u"一级标题");
    case Item::heading2:
        return pick(u"Heading 2", u"二级标题");
    case Item::heading3:
        return pick(u"Heading 3", u"三级标题");
    case Item::bold:
        return pick(u"Bold", u"加粗");
    case Item::boldHelp:
        return pick(u"Bold (Ctrl+B)", u"加粗（Ctrl+B）");
    case Item::italic:
        return pick(u"Italic", u"斜体");
    case Item::italicHelp:
        return pick(u"Italic (Ctrl+I)", u"斜体（Ctrl+I）");
    case Item::taskList:
        return pick(u"Task List", u"任务清单");
    case Item::bulletedList:
        return pick(u"Bulleted List", u"无序列表");
    case Item::numberedList:
        return pick(u"Numbered List", u"有序列表");
    case Item::blockQuote:
        return pick(u"Block Quote", u"引用");
    case Item::strikethrough:
        return pick(u"Strikethrough", u"删除线");
    case Item::inlineCode:
        return pick(u"Inline Code", u"行内代码");
    case Item::link:
        return pick(u"Link", u"链接");
    case Item::formatting:
        return pick(u"Formatting", u"格式");
    case Item::paragraphStyle:
        return pick(u"Paragraph Style", u"段落样式");
    case Item::lists:
        return pick(u"Lists", u"列表");
    case Item::moreFormatting:
        return pick(u"More Formatting", u"更多样式");
    case Item::undo:
        return pick(u"Undo", u"撤销");
    case Item::undoHelp:
        return pick(u"Undo (Ctrl+Z)", u"撤销（Ctrl+Z）");
    case Item::redo:
        return pick(u"Redo", u"重做");
    case Item::redoHelp:
        return pick(u"Redo (Ctrl+Shift+Z)", u"重做（Ctrl+Shift+Z）");
    case Item::on:
        return pick(u"On", u"已开启");
    case Item::off:
        return pick(u"Off", u"已关闭");
    }
    return {};
}

QString VelmoraMarkdownEditorTexts::linkPlaceholder(AppLanguage language)
{
    return localizedLiteral(language, "链接文字", "連結文字", "Link text");
}

} // namespace velmora
