#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LocalizedLiteral.h"

#include <QString>

// The texts of the design kit, in the interface language: the names of the
// raw display's colour slots and the update button's descriptions.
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

// The update button: what a click does, and what is under way.
inline QString updateButtonDownload(AppLanguage language)
{
    return localizedLiteral(
        language, "下载并安装 Velmora 更新", "下載並安裝 Velmora 更新", "Download and install Velmora update");
}
inline QString updateButtonRestart(AppLanguage language)
{
    return localizedLiteral(
        language, "重启以完成 Velmora 升级", "重啟以完成 Velmora 升級", "Restart to finish updating Velmora");
}
inline QString updateButtonWorking(AppLanguage language)
{
    return localizedLiteral(language, "正在下载更新", "正在下載更新", "Downloading update");
}

} // namespace velmora::DesignKitTexts
