#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// The texts of the format toolbar, the format menu and the edit-history
// buttons. These controls speak English or Simplified Chinese: both Chinese
// interface languages get the Simplified texts. Shortcut hints name the keys
// of this desktop (Ctrl, Shift).
struct VelmoraMarkdownEditorTexts {
    enum class Item {
        bodyLabel,
        body,
        heading1,
        heading2,
        heading3,
        bold,
        boldHelp,
        italic,
        italicHelp,
        taskList,
        bulletedList,
        numberedList,
        blockQuote,
        strikethrough,
        inlineCode,
        link,
        formatting,
        paragraphStyle,
        lists,
        moreFormatting,
        undo,
        undoHelp,
        redo,
        redoHelp,
        on,
        off,
    };

    static QString text(Item item, AppLanguage language);
    // What a new link shows until it is written over, in all three languages.
    static QString linkPlaceholder(AppLanguage language);

    // Inserted when nothing is selected, in every language.
    static QString strikethroughPlaceholder() { return QStringLiteral("删除线文字"); }
    static QString inlineCodePlaceholder() { return QStringLiteral("代码"); }
};

} // namespace velmora
