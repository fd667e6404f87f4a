#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QStringView>

namespace velmora {

// The language of a placement label from its code: "en" and "zhTW" name
// theirs, every other code falls back to Simplified Chinese.
inline AppLanguage placementLabelLanguage(QStringView code)
{
    if (code == u"en")
        return AppLanguage::en;
    if (code == u"zhTW")
        return AppLanguage::zhTW;
    return AppLanguage::zhCN;
}

} // namespace velmora
