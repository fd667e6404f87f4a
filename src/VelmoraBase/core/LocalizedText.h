#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// One user-visible text in the three interface languages.
struct LocalizedText {
    QString zhCN;
    QString zhTW;
    QString en;

    bool operator==(const LocalizedText&) const = default;

    const QString& text(AppLanguage language) const
    {
        switch (language) {
        case AppLanguage::zhCN:
            return zhCN;
        case AppLanguage::zhTW:
            return zhTW;
        case AppLanguage::en:
            return en;
        }
        return en;
    }

    // The same text in every language (identifiers, numbers, names).
    static LocalizedText same(const QString& text) { return {text, text, text}; }

    bool isEmpty() const { return zhCN.isEmpty() && zhTW.isEmpty() && en.isEmpty(); }
};

} // namespace velmora
