#pragma once

#include "VelmoraTrovik/onboarding/StarterGuideDocument.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora::test {

inline const AppLanguage kGuideLanguages[] = { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en };

// The guide's body as its golden file in the test tree holds it.
inline QString goldenGuideBody(AppLanguage language)
{
    QFile file(QStringLiteral(VELMORA_ONBOARDING_FIXTURES "/starter-guide-")
        + StarterGuideDocument::languageCode(language) + QStringLiteral(".md"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return QString::fromUtf8(file.readAll());
}

// The sessions folder of a private home, over the real store.
class StarterGuideTest : public StoreTest {
protected:
    QString guideFolder() const { return base() + u'/' + LongSessionRecordArchive::starterGuideSessionID(); }
    QString seedingFolder() const { return base() + u'/' + StarterGuideDocument::seedingFolderName(); }

    Result<bool> seed(AppLanguage language, const QString& personal = QStringLiteral("Personal"))
    {
        return StarterGuideDocument::seedIfNeeded(language, personal, base(), guideEnvironment);
    }

    void seedOrFail(AppLanguage language)
    {
        const Result<bool> seeded = seed(language);
        ASSERT_TRUE(seeded) << seeded.error().message(AppLanguage::en).toStdString();
        ASSERT_TRUE(*seeded);
    }

    bool untouched(const QString& directory) const
    {
        return StarterGuideDocument::isUnmodifiedLocalStarterSession(directory, guideEnvironment);
    }

    // The interface language the gate's texts are in while the guide is
    // seeded and asked about.
    AppLanguage interfaceLanguage = AppLanguage::en;
    GateFileManager guideFiles { [this] { return interfaceLanguage; } };
    Store::Environment guideEnvironment { clock, guideFiles, records };
};

} // namespace velmora::test
