#pragma once

// What the passes over proposals share: the memo of keyword identities and
// the test for Chinese text. Private to museum/keywords/.

#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include "VelmoraBase/text/WordTagger.h"

#include <QHash>
#include <QString>
#include <QStringView>

namespace velmora::MuseumKeywordDiscovery {

// identity() splits, folds and collapses; one pass asks it for the same
// words over and over, so it keeps the answers for as long as it runs.
class IdentityMemo {
public:
    const QString& operator()(const QString& name)
    {
        auto found = m_keys.constFind(name);
        if (found == m_keys.cend())
            found = m_keys.insert(name, identity(name));
        return *found;
    }

private:
    QHash<QString, QString> m_keys;
};

inline bool containsCJK(QStringView text)
{
    return taggingLanguageOf(text) == TaggingLanguage::simplifiedChinese;
}

} // namespace velmora::MuseumKeywordDiscovery
