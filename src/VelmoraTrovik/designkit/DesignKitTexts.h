#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LocalizedLiteral.h"

#include <QString>

// The texts of the design kit, in the interface language: the names of the
// raw display's colour slots.
namespace velmora::DesignKitTexts {

inline QString bold(AppLanguage language)
{
    return localizedLiteral(language, "加粗", "加粗", "Bold");
}
inline QString italic(AppLanguage language)
{
    return localizedLiteral(language, "斜体", "斜體", "Italic");
}
inline QString headings(AppLanguage language)
{
    return localizedLiteral(language, "标题", "標題", "Headings");
}
inline QString code(AppLanguage language)
{
    return localizedLiteral(language, "代码", "程式碼", "Code");
}
inline QString links(AppLanguage language)
{
    return localizedLiteral(language, "链接", "連結", "Links");
}
inline QString strikethrough(AppLanguage language)
{
    return localizedLiteral(language, "删除线", "刪除線", "Strikethrough");
}
inline QString listMarkers(AppLanguage language)
{
    return localizedLiteral(language, "列表标记", "列表標記", "List markers");
}

} // namespace velmora::DesignKitTexts
