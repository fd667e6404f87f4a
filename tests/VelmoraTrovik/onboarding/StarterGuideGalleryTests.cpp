/*
 * Renders the starter guide's pictures and the guide as a whole into PNG files in the onboarding
 * gallery folder. One test asks Artwork for five picture kinds by address, across appearances and
 * guide languages, and saves what comes back. The other seeds a guide into a sessions folder under
 * a private home, reads the stored text back, loads it in the Markdown editor and grabs the
 * widget. No image is compared with a reference: the checks are that pictures exist, that files
 * are saved and that the editor text holds five placeholders.
 */
#include "VelmoraTrovik/markdown/MarkdownEditorFixture.h"
#include "VelmoraTrovik/onboarding/StarterGuideTestSupport.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/markdown/VelmoraGuideArtwork.h"

#include "support/Gallery.h"

namespace velmora::test {
namespace {

using Artwork = VelmoraGuideArtwork;

// The switch has no default, so a compiler with switch warnings on can point out a newly added
// language. The empty string is reached only by a value outside the three cases.
const char* languageName(AppLanguage language)
{
    switch (language) {
    case AppLanguage::en:
        return "en";
    case AppLanguage::zhCN:
        return "zh-Hans";
    case AppLanguage::zhTW:
        return "zh-Hant";
    }
    return "";
}

const char* appearanceName(VLAppearance appearance)
{
    return appearance == VLAppearance::dark ? "dark" : "light";
}

TEST(StarterGuideGallery, TheFivePicturesInBothAppearancesAndThreeLanguages)
{
    const QString folder = galleryFolder(QStringLiteral("onboarding"));
    for (const Artwork::Kind kind : { Artwork::Kind::shortDictation, Artwork::Kind::longRecording,
             Artwork::Kind::importFile, Artwork::Kind::notesAndFormats, Artwork::Kind::ideaNetwork }) {
        for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
            for (const AppLanguage language : kGuideLanguages) {
                // The wanted language travels inside the address, as its last part. The
                // AppLanguage argument of image below stays zhCN throughout, so the address alone
                // makes the three pictures differ by language.
                const QString source = QStringLiteral("velmora-guide://") + Artwork::rawValue(kind) + u'/'
                    + StarterGuideDocument::languageCode(language);
                const std::optional<QImage> picture = Artwork::image(source, AppLanguage::zhCN, appearance);
                ASSERT_TRUE(picture);
                const QString name
                    = QStringLiteral("guide-%1-%2-%3.png")
                          .arg(Artwork::rawValue(kind), QLatin1String(appearanceName(appearance)),
                              QLatin1String(languageName(language)));
                ASSERT_TRUE(picture->save(folder + u'/' + name));
            }
        }
    }
}

// The guide as the seed wrote it, shown in the Markdown editor view.
class StarterGuideEditorGallery : public MarkdownEditorTest {
protected:
    // Returns the raw text of a freshly seeded guide. The seeding is checked with EXPECT because a
    // function that returns a value cannot use ASSERT.
    QString seededGuideText(AppLanguage seedLanguage)
    {
        const QString sessions = home.dataHome() + QStringLiteral("/Velmora/LongSessions");
        // The six passes of the test share one home. Without the removal a later pass would find
        // the guide of the pass before it.
        QDir(sessions).removeRecursively();
        const Result<bool> seeded
            = StarterGuideDocument::seedIfNeeded(seedLanguage, QStringLiteral("Personal"), sessions, store);
        EXPECT_TRUE(seeded && *seeded);
        return QString::fromUtf8(readBytes(
            Store::preferredRawURL(sessions + u'/' + LongSessionRecordArchive::starterGuideSessionID())));
    }

    // The environment is built from the clock, the file manager and the records, so those stay
    // declared above it.
    ScopedTestHome home;
    FakeClock clock;
    GateFileManager files { [] { return AppLanguage::en; } };
    FakeRecordPresentation records;
    Store::Environment store { clock, files, records };
};

TEST_F(StarterGuideEditorGallery, TheSeededGuideInTheEditorWithItsPictures)
{
    const QString folder = galleryFolder(QStringLiteral("onboarding"));
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage shown : kGuideLanguages) {
            SCOPED_TRACE(languageName(shown));
            language = shown;
            build(nullptr);
            VLAppKitTheme::setWindowAppearance(editor.get(), appearance);
            // A grab covers the widget at its current size, so this height bounds how much of the
            // guide the PNG can show.
            editor->resize(700, 3200);
            load(seededGuideText(shown));
            settle();
            // The five pictures are attachments of the shown text.
            EXPECT_EQ(edit().toPlainText().count(QChar::ObjectReplacementCharacter), 5);
            const QPixmap page = editor->grab();
            const QString name
                = QStringLiteral("guide-in-editor-%1-%2.png")
                      .arg(QLatin1String(appearanceName(appearance)), QLatin1String(languageName(shown)));
            ASSERT_TRUE(page.save(folder + u'/' + name));
        }
    }
}

} // namespace
} // namespace velmora::test
