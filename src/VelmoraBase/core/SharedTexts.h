#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LocalizedLiteral.h"

#include <QString>

// The texts that read the same wherever they stand (a button that every
// sheet and row has), worded once, in the interface language; each area's
// texts give them under their own names.
namespace velmora::SharedTexts {

inline QString cancel(AppLanguage language)
{
    return localizedLiteral(language, "取消", "取消", "Cancel");
}

} // namespace velmora::SharedTexts
