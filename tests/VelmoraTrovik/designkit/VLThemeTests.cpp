/*
 * Pins down the design values and rules for colours, window appearance, fonts and the desktop's
 * light or dark preference. Tables hold the expected palette and font weights, and loops compare
 * them with what the code under test returns. The appearance tests change state shared by the
 * whole process, namely the installed appearance and the application palette, so they must put it
 * back for the tests that follow. The font tests lay out real text and look at the faces used for
 * drawing, which makes them depend on the Noto Sans CJK fonts being installed.
 */
#include "VelmoraPlatform/appearance/DesktopSettingsPortal.h"
#include "VelmoraTrovik/designkit/ScopedApplicationAppearance.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTextLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

// Splits a 0xRRGGBB number into its channels: 0x1C1D21 gives 28, 29 and 33. The alpha goes through
// setAlphaF because QColor keeps more than 8 bits of it, and a value such as 0.42 rounded to 8
// bits first would not compare equal.
QColor rgb(quint32 value, qreal alpha = 1.0)
{
    QColor color(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
    color.setAlphaF(float(alpha));
    return color;
}

// The accessor is kept as a plain function pointer, which works because the palette members are
// static, and the name serves only to label a failure.
struct PaletteRow {
    const char* name;
    const VLColor& (*member)();
    quint32 light;
    quint32 dark;
};

// Values are opaque 0xRRGGBB for light, then dark. A row added here is checked in both appearances
// with no further code.
const PaletteRow kPalette[] = {
    { "vlBgSurface", &VLColor::vlBgSurface, 0xFFFFFF, 0x1C1D21 },
    { "vlBgMuted", &VLColor::vlBgMuted, 0xF4F6F9, 0x26272C },
    { "vlSidebarSurface", &VLColor::vlSidebarSurface, 0xF8FAFC, 0x17181B },
    { "vlControlTrack", &VLColor::vlControlTrack, 0xEEF2F6, 0x27282E },
    { "vlControlSelected", &VLColor::vlControlSelected, 0xFFFFFF, 0x33343A },
    { "vlCardStroke", &VLColor::vlCardStroke, 0xE5E7EB, 0x3A3C44 },
    { "vlLongSessionNotebookCanvas", &VLColor::vlLongSessionNotebookCanvas, 0xF5F6F8, 0x000000 },
    { "vlNotebookPage", &VLColor::vlNotebookPage, 0xFFFFFF, 0x1C1D21 },
    { "vlNotebookPageRaised", &VLColor::vlNotebookPageRaised, 0xFFFFFF, 0x2A2B30 },
    { "vlNotebookSpine", &VLColor::vlNotebookSpine, 0xC7C7CC, 0x3A3B40 },
    { "vlNotebookEdge", &VLColor::vlNotebookEdge, 0xE8E9ED, 0x3A3B40 },
    { "vlNotebookSearch", &VLColor::vlNotebookSearch, 0xF3F4F6, 0x16171B },
    { "vlNotebookWell", &VLColor::vlNotebookWell, 0xF8F9FB, 0x16171B },
    { "vlNotebookMetadata", &VLColor::vlNotebookMetadata, 0x6E6E73, 0x98989D },
    { "vlLongSessionPanelSurface", &VLColor::vlLongSessionPanelSurface, 0xFFFFFF, 0x1C1D21 },
    { "vlLongSessionPanelHeader", &VLColor::vlLongSessionPanelHeader, 0xFFFFFF, 0x1C1D21 },
    { "vlTextPrimary", &VLColor::vlTextPrimary, 0x1D1D1F, 0xF5F5F7 },
    { "vlTextSecondary", &VLColor::vlTextSecondary, 0x3A3A3C, 0xC7C7CC },
    { "vlTextMuted", &VLColor::vlTextMuted, 0x6E6E73, 0x98989D },
    { "vlTextReading", &VLColor::vlTextReading, 0x1D1D1F, 0xF5F5F7 },
    { "vlTextOnAccent", &VLColor::vlTextOnAccent, 0xF7F8FA, 0xF7F8FA },
    { "vlBorder", &VLColor::vlBorder, 0xE2E8F0, 0x3B3D44 },
    { "vlPrimary", &VLColor::vlPrimary, 0x2563EB, 0x2563EB },
    { "vlPrimaryText", &VLColor::vlPrimaryText, 0x2563EB, 0x8DB4FF },
    { "vlPrimarySoft", &VLColor::vlPrimarySoft, 0xEFF6FF, 0x1D3557 },
    { "vlRecordAccent", &VLColor::vlRecordAccent, 0xBC4050, 0xFF9BA5 },
    { "vlRecordTint", &VLColor::vlRecordTint, 0xFFF0EE, 0x38262C },
    { "vlRecordIcon", &VLColor::vlRecordIcon, 0xFFDAD7, 0x5A323D },
    { "vlImportTint", &VLColor::vlImportTint, 0xEEF3FF, 0x222F49 },
    { "vlImportIcon", &VLColor::vlImportIcon, 0xDBE6FF, 0x30466D },
    { "vlHomeRail", &VLColor::vlHomeRail, 0xF1F2F4, 0x16171A },
    { "vlWave", &VLColor::vlWave, 0xE05454, 0xE05454 },
    { "vlDanger", &VLColor::vlDanger, 0xE11D48, 0xE11D48 },
    { "vlSuccess", &VLColor::vlSuccess, 0x2563EB, 0x8DB4FF },
};

TEST(VLColorPalette, EveryMemberResolvesToItsLightAndDarkValue)
{
    for (const PaletteRow& row : kPalette) {
        SCOPED_TRACE(row.name);
        // Bound as a reference, so the palette's own object is resolved and no copy is made.
        const VLColor& color = row.member();
        EXPECT_EQ(color.resolve(VLAppearance::light), rgb(row.light));
        EXPECT_EQ(color.resolve(VLAppearance::dark), rgb(row.dark));
        EXPECT_EQ(color.resolve(VLAppearance::light).alphaF(), 1.0f);
    }
}

TEST(VLColorPalette, MembersThatReferToAnotherShareThatVeryColour)
{
    // These compare addresses, not values. Equal values alone would prove nothing: vlBgSurface and
    // vlNotebookPage have the same two colours in the table, yet are not claimed to be one object.
    // Sharing means that a change to the referred colour reaches both names.
    EXPECT_EQ(&VLColor::vlSuccess(), &VLColor::vlPrimaryText());
    EXPECT_EQ(&VLColor::vlTextPrimary(), &VLSystemInk::label());
    EXPECT_EQ(&VLColor::vlTextReading(), &VLSystemInk::label());
    EXPECT_EQ(&VLColor::vlTextSecondary(), &VLSystemInk::secondary());
    EXPECT_EQ(&VLColor::vlTextMuted(), &VLSystemInk::tertiary());
    EXPECT_EQ(&VLColor::vlNotebookMetadata(), &VLSystemInk::tertiary());
    // Built once: asking again hands out the same object.
    EXPECT_EQ(&VLColor::vlBgSurface(), &VLColor::vlBgSurface());
}

TEST(VLAppKitTheme, WindowColoursCarryTheirAlphaPerAppearance)
{
    // The tint and frost functions take the appearance and return a finished colour, whereas the
    // page fill and HUD tint below return a colour that is still to be resolved. Alpha is part of
    // the equality, so light at 0.42 and dark at 0.68 are both fixed here.
    EXPECT_EQ(VLAppKitTheme::documentTint(VLAppearance::light), rgb(0xF0F3F8, 0.42));
    EXPECT_EQ(VLAppKitTheme::documentTint(VLAppearance::dark), rgb(0x1B1C20, 0.68));
    EXPECT_EQ(VLAppKitTheme::documentFrost(VLAppearance::light), rgb(0xF2F5F9, 0.55));
    EXPECT_EQ(VLAppKitTheme::documentFrost(VLAppearance::dark), rgb(0x1A1B1F, 0.66));
    EXPECT_EQ(VLAppKitTheme::documentPageFill().resolve(VLAppearance::light), rgb(0xFFFFFF));
    EXPECT_EQ(VLAppKitTheme::documentPageFill().resolve(VLAppearance::dark), rgb(0x000000));
    EXPECT_EQ(VLAppKitTheme::hudTint().resolve(VLAppearance::light), rgb(0xFFFFFF, 0.08));
    EXPECT_EQ(VLAppKitTheme::hudTint().resolve(VLAppearance::dark), rgb(0x17181B, 0.16));
}

TEST(VLAppKitTheme, OneColourResolvesDifferentlyInWindowsOfDifferentAppearance)
{
    test::ScopedApplicationAppearance desktop;
    // A fixed desktop preference makes the last check independent of the machine: once the dark
    // choice is cleared, the window must turn light.
    desktop.appearance.setDesktopColorScheme(VLSystemAppearance::DesktopColorScheme::preferLight);
    QWidget lightWindow;
    QWidget darkWindow;
    // No appearance is set on the child itself, so whatever it resolves to has to come from its
    // window.
    auto* darkChild = new QWidget(&darkWindow);
    VLAppKitTheme::setWindowAppearance(&lightWindow, VLAppearance::light);
    VLAppKitTheme::setWindowAppearance(&darkWindow, VLAppearance::dark);

    EXPECT_EQ(VLColor::vlBgSurface().resolve(&lightWindow), rgb(0xFFFFFF));
    EXPECT_EQ(VLColor::vlBgSurface().resolve(darkChild), rgb(0x1C1D21));
    EXPECT_TRUE(VLAppKitTheme::isDark(darkChild));
    // Standard widgets follow through the window palette.
    EXPECT_EQ(darkChild->palette().color(QPalette::Base), rgb(0x1C1D21));

    // Clearing the choice makes the window follow the desktop again.
    VLAppKitTheme::setWindowAppearance(&darkWindow, std::nullopt);
    EXPECT_EQ(VLAppKitTheme::effectiveAppearance(darkChild), VLAppearance::light);
}

// Without an installed appearance (as in most tests) widgets follow the
// palette and no accessibility preference applies; the installed one decides
// both, and windows that follow the desktop take each appearance it reports
// until it is uninstalled.
TEST(VLAppKitTheme, ApplicationAppearanceIsTheInstalledDesktopOneElseThePalette)
{
    using Scheme = VLSystemAppearance::DesktopColorScheme;
    QWidget window;
    // Puts the window in follow mode, which the palette checks below depend on.
    VLAppKitTheme::setWindowAppearance(&window, std::nullopt);
    // The starting appearance is read from the running palette instead of being assumed, so the
    // test works on light and dark setups alike.
    const VLAppearance fromPalette = VLSystemAppearance::appearanceFromPalette(QGuiApplication::palette());
    EXPECT_EQ(VLAppKitTheme::applicationAppearance(), fromPalette);
    EXPECT_EQ(VLAppKitTheme::effectiveAppearance(&window), fromPalette);
    EXPECT_EQ(VLAppKitTheme::accessibility(&window), VLAccessibilitySettings {});

    // Picks the opposite of the palette's appearance. If both were the same, the checks could not
    // tell the installed appearance from the fallback.
    const Scheme other = fromPalette == VLAppearance::dark ? Scheme::preferLight : Scheme::preferDark;
    const VLAppearance otherAppearance
        = fromPalette == VLAppearance::dark ? VLAppearance::light : VLAppearance::dark;
    // Reads the palette the window has at the time of each call, so it shows whether a change was
    // really pushed to the widget and not merely computed on request.
    const auto windowColour = [&] { return window.palette().color(QPalette::Window); };
    const auto colourOf = [](VLAppearance a) { return VLAppKitTheme::palette(a).color(QPalette::Window); };
    {
        // Lives only inside this block, because the checks after it need the appearance to be
        // destroyed while it is still installed.
        VLSystemAppearance desktop;
        VLAppKitTheme::setApplicationAppearance(&desktop);
        desktop.setDesktopColorScheme(other);
        EXPECT_EQ(VLAppKitTheme::applicationAppearance(), otherAppearance);
        EXPECT_EQ(VLAppKitTheme::effectiveAppearance(&window), otherAppearance);
        EXPECT_EQ(windowColour(), colourOf(otherAppearance));
        desktop.setReduceMotion(true);
        EXPECT_TRUE(VLAppKitTheme::accessibility(&window).reduceMotion);

        // Uninstalling takes effect at once for what is looked up: the appearance falls back to
        // the palette and the accessibility settings to their defaults.
        VLAppKitTheme::setApplicationAppearance(nullptr);
        EXPECT_EQ(VLAppKitTheme::effectiveAppearance(&window), fromPalette);
        EXPECT_EQ(VLAppKitTheme::accessibility(&window), VLAccessibilitySettings {});
        // Without a preference this object goes back to the palette's appearance, so its own
        // answer changes. The window keeps the colour it got earlier, which shows that it no
        // longer listens.
        desktop.setDesktopColorScheme(Scheme::noPreference);
        EXPECT_EQ(windowColour(), colourOf(otherAppearance)) << "an uninstalled appearance moves no window";

        // An installed appearance that goes away leaves the palette in charge.
        VLAppKitTheme::setApplicationAppearance(&desktop);
        // Leaves the object opposite to the palette when it is destroyed, so the checks below
        // would fail if anything of it lingered.
        desktop.setDesktopColorScheme(other);
    }
    EXPECT_EQ(VLAppKitTheme::applicationAppearance(), fromPalette);
    EXPECT_EQ(VLAppKitTheme::accessibility(&window), VLAccessibilitySettings {});
}

TEST(VLFont, NamedWeightsMapToTheirNamesakeAndAnythingElseToNormal)
{
    // The two lightest names cross over: ultraLight becomes QFont::Thin, weight 100, and thin
    // becomes QFont::ExtraLight, weight 200, so the table still rises from light to heavy. The
    // last entry is a value outside the named weights and must fall back to Normal.
    const std::pair<VLFontWeight, QFont::Weight> table[] = {
        { VLFontWeight::ultraLight, QFont::Thin },
        { VLFontWeight::thin, QFont::ExtraLight },
        { VLFontWeight::light, QFont::Light },
        { VLFontWeight::regular, QFont::Normal },
        { VLFontWeight::medium, QFont::Medium },
        { VLFontWeight::semibold, QFont::DemiBold },
        { VLFontWeight::bold, QFont::Bold },
        { VLFontWeight::heavy, QFont::ExtraBold },
        { VLFontWeight::black, QFont::Black },
        { static_cast<VLFontWeight>(42), QFont::Normal },
    };
    for (const auto& [weight, expected] : table) {
        SCOPED_TRACE(int(weight));
        EXPECT_EQ(VLFont::nsWeight(weight), expected);
        // Checks the built font as well, since a correct mapping helps nothing if system() does
        // not apply it.
        EXPECT_EQ(VLFont::system(12, weight, AppLanguage::en).weight(), expected);
    }
}

TEST(VLFont, SizeIsInDeviceIndependentPixels)
{
    for (qreal size : { 10.0, 12.0, 15.0, 16.0, 22.0 }) {
        SCOPED_TRACE(size);
        const QFont font = VLFont::system(size, VLFontWeight::regular, AppLanguage::en);
        // QFontInfo describes the font that was actually matched and reports whole pixels, hence
        // the tolerance of half a pixel.
        EXPECT_NEAR(QFontInfo(font).pixelSize(), size, 0.5);
    }
    // Half sizes stay half sizes instead of rounding to a whole pixel size.
    EXPECT_NEAR(VLFont::system(10.5, VLFontWeight::regular, AppLanguage::en).pointSizeF(),
        VLFont::pointSizeForPixels(10.5), 1e-9);
    // QFont holds a pixel size as a whole number, so 10.5 can survive only as a point size. At 96
    // dpi it would be 7.875 points against 8.25 for 11 pixels; rounding up would make the two
    // equal and fail here.
    EXPECT_LT(VLFont::system(10.5, VLFontWeight::regular, AppLanguage::en).pointSizeF(),
        VLFont::system(11, VLFontWeight::regular, AppLanguage::en).pointSizeF());
}

TEST(VLFont, ChineseTextRendersWithNotoCjk)
{
    // One text in simplified and one in traditional characters, both under the English interface
    // font, so the Chinese glyphs have to come from a fallback face.
    for (const QString& text : { QStringLiteral("语音输入"), QStringLiteral("語音輸入") }) {
        QTextLayout layout(text, VLFont::system(12, VLFontWeight::medium, AppLanguage::en));
        layout.beginLayout();
        // Glyph runs are taken from laid out lines, so without this call there would be none to
        // inspect.
        layout.createLine();
        layout.endLayout();
        const auto runs = layout.glyphRuns();
        ASSERT_FALSE(runs.isEmpty());
        // A run holds glyphs of a single font after fallback, so its family name is the face
        // really drawn, not the one asked for.
        for (const QGlyphRun& run : runs)
            EXPECT_TRUE(run.rawFont().familyName().startsWith(QStringLiteral("Noto Sans CJK")))
                << run.rawFont().familyName().toStdString();
    }
}

// The faces every run of `text` is drawn with.
QStringList facesOf(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Holds one entry per run and not per distinct face, so text split into two runs of the same
    // face gives that name twice.
    QStringList faces;
    for (const QGlyphRun& run : layout.glyphRuns())
        faces.append(run.rawFont().familyName());
    return faces;
}

TEST(VLFont, EachInterfaceLanguageDrawsWithItsOwnFaceFirst)
{
    // Only the first family is fixed for these two languages, as it decides the regional shape of
    // characters that both scripts share.
    EXPECT_EQ(VLFont::families(AppLanguage::zhCN).value(0), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(VLFont::families(AppLanguage::zhTW).value(0), QStringLiteral("Noto Sans CJK TC"));
    for (AppLanguage language : kAllAppLanguages) {
        SCOPED_TRACE(toString(language).toStdString());
        // The list must match in full and in order, because Qt tries the families from first to
        // last for each character.
        EXPECT_EQ(VLFont::system(12, VLFontWeight::regular, language).families(), VLFont::families(language));
    }

    // English punctuation shared with Chinese comes from a Latin face, at its
    // Latin width, not as a full-width CJK form.
    const QFont english = VLFont::system(12.5, VLFontWeight::regular, AppLanguage::en);
    // If a CJK family came first, it would also supply the curly quotes, since those fonts contain
    // them.
    EXPECT_FALSE(VLFont::families(AppLanguage::en).value(0).contains(QStringLiteral("CJK")));
    for (const QString& face : facesOf(QStringLiteral("Velmora’s “Speech Recognition” settings"), english))
        EXPECT_FALSE(face.contains(QStringLiteral("CJK"))) << face.toStdString();
    // U+2019 is the curly apostrophe. A full-width form takes about one em, so staying under half
    // the pixel size, roughly 6 pixels here, shows that the Latin form is used.
    EXPECT_LT(QFontMetricsF(english).horizontalAdvance(QChar(0x2019)), 0.5 * QFontInfo(english).pixelSize());
    // Chinese inside English text still finds a Chinese face.
    for (const QString& face : facesOf(QStringLiteral("语音"), english))
        EXPECT_TRUE(face.startsWith(QStringLiteral("Noto Sans CJK"))) << face.toStdString();

    // Each Chinese interface takes its own regional forms.
    EXPECT_EQ(
        facesOf(QStringLiteral("語音辨識"), VLFont::system(12, VLFontWeight::regular, AppLanguage::zhTW)),
        QStringList { QStringLiteral("Noto Sans CJK TC") });
    // Comparing with a list of one name demands a single run, so no character of the text may come
    // from another face.
    EXPECT_EQ(
        facesOf(QStringLiteral("语音识别"), VLFont::system(12, VLFontWeight::regular, AppLanguage::zhCN)),
        QStringList { QStringLiteral("Noto Sans CJK SC") });
}

// Sets just the window background and its text colour; the other roles keep what a default
// QPalette has.
QPalette paletteWith(QColor window, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

TEST(VLSystemAppearance, PortalPreferenceWinsOverPaletteAndNoPreferenceFallsBackToIt)
{
    // The application palette is shared by all tests in the process, so it is saved here and put
    // back at the end.
    const QPalette original = QApplication::palette();
    QApplication::setPalette(paletteWith(Qt::white, Qt::black));
    VLSystemAppearance appearance;
    // Attached after construction, so the initial light state is not counted.
    QSignalSpy changes(&appearance, &VLSystemAppearance::appearanceChanged);
    EXPECT_EQ(appearance.appearance(), VLAppearance::light);

    appearance.setDesktopColorScheme(VLSystemAppearance::DesktopColorScheme::preferDark);
    EXPECT_EQ(appearance.appearance(), VLAppearance::dark);

    // A light palette does not undo the desktop's stated preference.
    QApplication::setPalette(paletteWith(QColor(0xF0, 0xF0, 0xF0), Qt::black));
    EXPECT_EQ(appearance.appearance(), VLAppearance::dark);

    // The palette set meanwhile is light, so dropping the dark preference changes the result back
    // to light.
    appearance.setDesktopColorScheme(VLSystemAppearance::DesktopColorScheme::noPreference);
    EXPECT_EQ(appearance.appearance(), VLAppearance::light);

    // Switching the desktop theme arrives as a palette change.
    QApplication::setPalette(paletteWith(QColor(0x20, 0x20, 0x20), QColor(0xEE, 0xEE, 0xEE)));
    EXPECT_EQ(appearance.appearance(), VLAppearance::dark);

    appearance.setDesktopColorScheme(VLSystemAppearance::DesktopColorScheme::preferLight);
    EXPECT_EQ(appearance.appearance(), VLAppearance::light);
    // The four changes are dark by preference, light when it is dropped, dark by palette and light
    // by preference. The light palette set while dark was preferred changed nothing and must not
    // send a signal.
    EXPECT_EQ(changes.count(), 4);

    // The checks above are non-fatal, so this line is reached even when one of them fails.
    QApplication::setPalette(original);
}

TEST(DesktopSettingsPortal, UnwrapsTheValueAtAnyVariantDepth)
{
    // Covers a bare value, one wrapper and two nested wrappers, as D-Bus replies may put a variant
    // inside another.
    EXPECT_EQ(DesktopSettingsPortal::unwrapUnsigned(QVariant(uint(1))), 1u);
    EXPECT_EQ(DesktopSettingsPortal::unwrapUnsigned(QVariant::fromValue(QDBusVariant(uint(2)))), 2u);
    EXPECT_EQ(DesktopSettingsPortal::unwrapUnsigned(
                  QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(uint(1)))))),
        1u);
    // A value of another type yields no result instead of a 0 that could pass for a real answer.
    EXPECT_EQ(DesktopSettingsPortal::unwrapUnsigned(QVariant(QStringLiteral("dark"))), std::nullopt);
    // A signed -1 must be refused, as a plain conversion to unsigned would turn it into
    // 4294967295.
    EXPECT_EQ(DesktopSettingsPortal::unwrapUnsigned(QVariant(-1)), std::nullopt);
}

} // namespace
} // namespace velmora
