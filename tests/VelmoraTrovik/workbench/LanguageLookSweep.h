#pragma once

// The checks of a language and look sweep over a window: the texts a
// person sees, whether one is in another language than the one chosen, and
// whether its ink stands out from what lies behind it.

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace velmora::test {

// Characters written differently in the other Chinese script: their
// presence marks a text of that script.
inline const QString kSimplifiedOnly
    = QStringLiteral("这个们记录观设导开会话时间没删转写语简说为发过还样么对显级夹认试预档测击标题选择项确态"
                     "务组织长计划实际输进视频页码网络请图载历笔员无从将与处");
inline const QString kTraditionalOnly
    = QStringLiteral("這個們記錄觀設導開會話時間沒刪轉寫語簡說為發過還樣麼對顯級夾認試預檔測擊標題選擇項確態"
                     "務組織長計劃實際輸進視頻頁碼網絡請圖載歷筆員無從將與處");

inline bool isContent(const QString& text, const QStringList& content)
{
    return std::any_of(content.begin(), content.end(), [&](const QString& c) { return text.contains(c); });
}

inline bool hasHan(const QString& text)
{
    return std::any_of(
        text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF; });
}

inline bool hasAny(const QString& text, const QString& characters)
{
    return std::any_of(text.begin(), text.end(), [&](QChar c) { return characters.contains(c); });
}

// An English word of four letters or more.
inline bool hasEnglishWord(const QString& text)
{
    int run = 0;
    for (const QChar c : text) {
        run = (c.unicode() < 0x80 && c.isLetter()) ? run + 1 : 0;
        if (run >= 4)
            return true;
    }
    return false;
}

inline QString plain(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

struct Shown {
    QWidget* widget;
    QString text;
};

// What a screen reader reads of a widget: its name and description, and
// its tooltip, each as the person hears or sees it.
struct Spoken {
    QWidget* widget;
    const char* what;
    QString text;
};

// Whether a person acts on `widget`: a button, a field, a list, a picker.
inline bool isInteractive(QWidget* widget)
{
    if (!widget->isEnabled() || (widget->focusPolicy() == Qt::NoFocus && !qobject_cast<QAbstractButton*>(widget)))
        return false;
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
        || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)
        || qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSlider*>(widget)
        || qobject_cast<QAbstractSpinBox*>(widget);
}

inline bool isShown(QWidget* widget)
{
    return widget->isVisible() && widget->width() >= 4 && widget->height() >= 4;
}

// The names, descriptions and tooltips of the shown widgets under `root`.
inline std::vector<Spoken> spokenTexts(QWidget* root)
{
    std::vector<Spoken> out;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!isShown(widget))
            continue;
        QString name;
        QString description;
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget)) {
            name = accessible->text(QAccessible::Name).trimmed();
            description = accessible->text(QAccessible::Description).trimmed();
        }
        if (!name.isEmpty())
            out.push_back({ widget, "name", name });
        if (!description.isEmpty())
            out.push_back({ widget, "description", description });
        if (const QString tip = plain(widget->toolTip()).trimmed(); !tip.isEmpty())
            out.push_back({ widget, "tooltip", tip });
    }
    return out;
}

// The shown controls under `root` a screen reader has no name for.
inline QStringList unnamedControls(QWidget* root)
{
    QStringList found;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!isShown(widget) || !isInteractive(widget))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (accessible && !accessible->text(QAccessible::Name).trimmed().isEmpty())
            continue;
        found.append(QStringLiteral("unnamed: %1 %2 (tooltip “%3”)")
                         .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                             widget->toolTip()));
    }
    return found;
}

// The texts a person sees under `root`.
inline std::vector<Shown> shownTexts(QWidget* root)
{
    std::vector<Shown> out;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->width() < 4 || widget->height() < 4)
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = plain(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* view = qobject_cast<MuseumTextView*>(widget))
            text = view->text();
        else if (auto* field = qobject_cast<QLineEdit*>(widget))
            text = field->text().isEmpty() ? field->placeholderText() : field->text();
        text = text.trimmed();
        if (!text.isEmpty())
            out.push_back({ widget, text });
    }
    return out;
}

inline double luminance(const QColor& c)
{
    const auto channel
        = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast of a text's ink with its background in the window's
// picture: the most common colour of its rectangle is the background, the
// pixel furthest from it in lightness the ink. None when the rectangle is
// a single colour (a text drawn elsewhere).
inline std::optional<double> contrastOf(const QImage& picture, const QRect& rect)
{
    std::map<QRgb, int> counts;
    const QRect area = rect.intersected(picture.rect());
    if (area.width() < 3 || area.height() < 3)
        return std::nullopt;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000];
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    })->first;
    const double back = luminance(QColor(background));
    double ink = back;
    for (const auto& [colour, count] : counts)
        if (std::abs(luminance(QColor(colour)) - back) > std::abs(ink - back))
            ink = luminance(QColor(colour));
    if (ink == back)
        return std::nullopt;
    return (std::max(ink, back) + 0.05) / (std::min(ink, back) + 0.05);
}

// What is wrong with the texts under `root` of `window` now, shown in
// `language`, against the texts shown before the switch.
// `content` lists the records' own words, shown as written in every
// language.
// A text shown or spoken in `language` that belongs to another: Chinese in
// English, one Chinese script in the other.
inline QString otherLanguage(const QString& text, AppLanguage language)
{
    if (language == AppLanguage::en && hasHan(text))
        return QStringLiteral("Chinese in English");
    if (language == AppLanguage::zhTW && hasAny(text, kSimplifiedOnly))
        return QStringLiteral("Simplified in Traditional");
    if (language == AppLanguage::zhCN && hasAny(text, kTraditionalOnly))
        return QStringLiteral("Traditional in Simplified");
    // The full-width colon joins Chinese words only.
    if (language == AppLanguage::en && text.contains(u'\uFF1A'))
        return QStringLiteral("full-width colon in English");
    return QString();
}

// What a screen reader gets wrong under `root` in `language`: a name,
// description or tooltip of another language or with markup in it, one
// left in English from `before` the switch, and controls without a name.
inline QStringList spokenFaults(
    QWidget* root, AppLanguage language, const QStringList& content, const std::vector<Spoken>& before = {})
{
    QStringList found = unnamedControls(root);
    for (const Spoken& spoken : spokenTexts(root)) {
        const QString where = QString::fromLatin1(spoken.what) + u' ' + spoken.widget->objectName() + u' ' + u'“'
            + spoken.text + u'”';
        if (spoken.text.contains(QLatin1String("<p>")) || spoken.text.contains(QLatin1String("</")))
            found.append(QStringLiteral("markup read out: ") + where);
        if (isContent(spoken.text, content))
            continue;
        if (const QString wrong = otherLanguage(spoken.text, language); !wrong.isEmpty())
            found.append(wrong + QStringLiteral(": ") + where);
        if (language != AppLanguage::en && hasEnglishWord(spoken.text)
            && std::any_of(before.begin(), before.end(), [&](const Spoken& old) {
                   return old.widget == spoken.widget && old.text == spoken.text
                       && qstrcmp(old.what, spoken.what) == 0;
               }))
            found.append(QStringLiteral("English left: ") + where);
    }
    return found;
}

inline QStringList faults(QWidget* window, QWidget* root, const std::vector<Shown>& before,
    AppLanguage language, const QStringList& content)
{
    QStringList found;
    const QImage picture = window->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    for (const Shown& shown : shownTexts(root)) {
        const QString where = shown.widget->objectName() + u' ' + u'“' + shown.text + u'”';
        if (!isContent(shown.text, content)) {
            if (const QString wrong = otherLanguage(shown.text, language); !wrong.isEmpty())
                found.append(wrong + QStringLiteral(": ") + where);
            if (language != AppLanguage::en && hasEnglishWord(shown.text)
                && std::any_of(before.begin(), before.end(),
                    [&](const Shown& old) { return old.widget == shown.widget && old.text == shown.text; }))
                found.append(QStringLiteral("English left: ") + where);
        }
        // Only a text shown whole is measured: one cut by a scrolled
        // view shows the edge of what cuts it.
        const QRect visible = shown.widget->visibleRegion().boundingRect();
        if (visible.size() != shown.widget->size())
            continue;
        const QRect rect(shown.widget->mapTo(window, QPoint()), shown.widget->size());
        const QRect pixels(QPoint(int(rect.left() * ratio), int(rect.top() * ratio)),
            QSize(int(rect.width() * ratio), int(rect.height() * ratio)));
        if (const std::optional<double> contrast = contrastOf(picture, pixels); contrast && *contrast < 2.0)
            found.append(QStringLiteral("contrast %1: ").arg(*contrast, 0, 'f', 2) + where);
    }
    return found;
}

} // namespace velmora::test
