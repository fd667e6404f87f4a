/*
 * Renders the editor, a compact toolbar and the open format menu side by side and saves one
 * picture for each pairing of two appearances and three languages. Each round builds a new editor,
 * loads the sample, selects a bold word, adds highlight and find ranges, and only then grabs the
 * widgets. The checks along the way stop the test before it saves a picture of the wrong state.
 */
#include "MarkdownEditorFixture.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatMenu.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatToolbar.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownToolButtonStyle.h"

#include "support/Gallery.h"

#include <QMenu>
#include <QPainter>

namespace velmora::test {
namespace {

using MarkdownEditorGalleryTest = MarkdownEditorTest;

// The test looks up "预算", "- [ ]" and "The" by their first occurrence, so an edit to this text
// must keep them, and keep "预算" bold.
const char* const kSample = "# 周会记录 Weekly notes\n"
                            "今天讨论了**预算**和招聘计划 😀 The *budget* was reviewed.\n"
                            "- [ ] 发送会议纪要 send the notes\n"
                            "- [x] 确认供应商\n"
                            "> 下周再确认名单。\n"
                            "![guide](velmora-guide://notes-and-formats/en)\n"
                            "The end.";

// The result goes into the picture's file name, so two languages with the same string would
// overwrite each other's picture.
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

TEST_F(MarkdownEditorGalleryTest, EditorToolbarsAndMenuInBothAppearancesAndThreeLanguages)
{
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage shown : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            SCOPED_TRACE(languageName(shown));
            // Set before build(), so the view already reads this language while it is being
            // constructed.
            language = shown;
            build(nullptr);
            VLAppKitTheme::setWindowAppearance(editor.get(), appearance);
            editor->resize(760, 820);
            load(QString::fromUtf8(kSample));
            // Selections count in the displayed text, where the bold marks are hidden, so the word
            // is looked up here and not in `markdown`.
            const QString text = edit().toPlainText();
            const int word = int(text.indexOf(QStringLiteral("预算")));
            select(word, word + 2);
            settle();
            ASSERT_TRUE(editor->toolbar()->button(QStringLiteral("bold"))->isActive());
            VelmoraFormattedTextOptions options;
            // This offset comes from the Markdown source, unlike the find matches below, which are
            // offsets in the displayed text.
            const int notes = int(markdown.indexOf(QStringLiteral("- [ ]")));
            options.highlightRanges = { { notes, notes + 24 } };
            // This is where the first "The" starts, just after the emoji. It is listed first, so
            // index 0 refers to it although the other match stands earlier in the text.
            const int emoji = int(text.indexOf(QStringLiteral("The")));
            options.findMatchRanges = { { emoji, emoji + 3 }, { word + 2, word + 5 } };
            options.currentFindIndex = 0;
            editor->update(options);
            settle();
            ASSERT_FALSE(edit().locateRanges().isEmpty());

            // This toolbar and the menu button below work on the editor's bridge. As locals they
            // are gone at the end of the round, before the next build() replaces that editor.
            VelmoraMarkdownFormatToolbar compact(
                bridge(), [this] { return language; }, true);
            VLAppKitTheme::setWindowAppearance(&compact, appearance);
            compact.setAutoFillBackground(true);
            compact.show();
            VelmoraMarkdownFormatMenu menuButton(
                bridge(), [this] { return language; }, true);
            menuButton.rebuild();
            QMenu* menu = menuButton.menu();
            VLAppKitTheme::setWindowAppearance(menu, appearance);
            // popup() returns at once, where exec() would wait for the menu to close. The menu
            // must stay open until it has been grabbed.
            menu->popup(QPoint(0, 0));
            settle();

            const QPixmap page = editor->grab();
            const QPixmap small = compact.grab();
            const QPixmap items = menu->grab();
            menu->hide();
            // The 48 is three gaps of 16: before, between and after the parts. With a 760 by 820
            // page the toolbar starts at y = 852 and the menu at x = 792. Doubling the size
            // matches the pixel ratio set next, so the painter still works in undoubled
            // coordinates.
            QImage sheet(QSize(page.width() + items.width() + 48, page.height() + small.height() + 48) * 2,
                QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(VLColor::vlBgSurface().resolve(appearance));
            QPainter painter(&sheet);
            painter.drawPixmap(16, 16, page);
            painter.drawPixmap(16, page.height() + 32, small);
            painter.drawPixmap(page.width() + 32, 16, items);
            // The painter has to finish with the image before it is saved.
            painter.end();
            const QString name = QStringLiteral("editor-%1-%2.png")
                                     .arg(appearance == VLAppearance::dark ? QStringLiteral("dark")
                                                                           : QStringLiteral("light"),
                                         QString::fromLatin1(languageName(shown)));
            ASSERT_TRUE(sheet.save(galleryFolder(QStringLiteral("markdown")) + u'/' + name));
            EXPECT_GT(page.height(), 600);
        }
    }
}

} // namespace
} // namespace velmora::test
