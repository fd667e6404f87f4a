#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// The one of three UTF-8 literals that belongs to `language`.
inline QString localizedLiteral(AppLanguage language, const char* zhCN, const char* zhTW, const char* en)
{
    switch (language) {
    case AppLanguage::zhCN:
        return QString::fromUtf8(zhCN);
    case AppLanguage::zhTW:
        return QString::fromUtf8(zhTW);
    case AppLanguage::en:
        break;
    }
    return QString::fromUtf8(en);
}

// What joins a label to what it names: the full-width colon in Chinese, a
// colon and a space in English ("Rename record: Weekly sync").
inline QString labelled(AppLanguage language, const QString& label, const QString& named)
{
    return label + (language == AppLanguage::en ? QStringLiteral(": ") : QStringLiteral("\uFF1A")) + named;
}

} // namespace velmora
