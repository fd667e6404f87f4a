#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/settingsui/SettingsBindings.h"

#include <QComboBox>
#include <QLabel>
#include <QSet>

#include <functional>
#include <optional>

namespace velmora {

class SettingsToggleStyle;
class VLColor;

// A label in one of the design kit's colours, following the appearance of
// the window it is in; `language` is the language of its text.
class SettingsText : public QLabel {
    Q_OBJECT

public:
    SettingsText(const QString& text, qreal size, VLFontWeight weight, const VLColor& ink,
        AppLanguage language, QWidget* parent = nullptr);
    SettingsText(const QString& text, qreal size, VLFontWeight weight, const VLColor&& ink,
        AppLanguage language, QWidget* parent = nullptr)
        = delete;
    void setInk(const VLColor& ink);
    void setInk(const VLColor&& ink) = delete;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyInk();
    const VLColor* m_ink;
};

// A text that asks for the width of its one line and wraps only when its
// row gives it less (QLabel on its own would wrap a short text early).
class SettingsWrappingText final : public SettingsText {
    Q_OBJECT

public:
    SettingsWrappingText(const QString& text, qreal size, VLFontWeight weight, const VLColor& ink,
        AppLanguage language, QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

// A pop-up menu over (value, text) options of a fixed width; options whose
// value is disabled are listed and cannot be chosen. A choice is only
// reported (valueChosen): the menu shows what setCurrentValue last set, so
// an owner that refuses a value shows the stored one again. A stored value
// that matches no option shows no option.
class SettingsSelectPicker final : public QComboBox {
    Q_OBJECT

public:
    SettingsSelectPicker(const QList<SettingsBindings::Option>& options, const QSet<QString>& disabledValues,
        int width, AppLanguage language, QWidget* parent = nullptr);

    void setCurrentValue(const QString& value);
    QString currentValue() const;
    bool isOptionEnabled(int index) const;
    // The width the menu asks for; a narrow row may give it less, down to
    // kNarrowestWidth, and the shown choice then ends in "…".
    void setPreferredWidth(int width);
    int preferredWidth() const { return m_width; }
    static constexpr int kNarrowestWidth = 120;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The pop-up is at least as wide as its widest option and drawn in the
    // colours of the window's appearance.
    void showPopup() override;

Q_SIGNALS:
    void valueChosen(const QString& value);

private:
    QString m_current;
    int m_width = 0;
};

// The frame and rows every settings card is built with.
namespace SettingsBuilders {

// The card: a header when the trimmed title is not empty (the title with the
// hint on one line when that fits, else the hint under the title) over a thin
// separator, then the content inset 16 left and right, 14 below and 12 above
// when there is no header, on a rounded raised surface; 14 free below the
// card. Object names: "settingsCard" (the surface), "settingsCardHeader",
// "settingsCardContent". The texts are in `language`.
QWidget* cardSection(
    const QString& title, const std::optional<QString>& hint, QWidget* content, AppLanguage language);

// One row: the 13 px label on one line at full width, at least 8 free, then
// the control (right-aligned in a lane of at most `controlLaneWidth`, else at
// its natural width); 11 above and below; a divider along the bottom when
// asked. The description is not shown.
QWidget* settingRow(const QString& label, const std::optional<QString>& description,
    const VLColor& labelColor, bool divider, std::optional<int> controlLaneWidth, QWidget* control,
    AppLanguage language);

// An empty block that draws the row divider along its bottom edge, for
// content of several lines that stands among rows.
QWidget* dividedBlock();

// Rows stacked without spacing.
QWidget* rows(const QList<QWidget*>& rows);

// The settings switch, `on` or off, read by accessibility as `accessibleName`.
SettingsToggleStyle* settingsSwitch(bool on, const QString& accessibleName, const QString& identifier);

// A text button in the full-row style: 12.5 px medium, the danger colour at
// 92 % for a destructive one.
QWidget* labelButton(
    const QString& title, AppLanguage language, bool destructive, std::function<void()> action);

// The danger colour at 95 % opacity: warnings and hints under fields.
const VLColor& softDanger();

// A dot and a word: on, off (required) or optional.
QWidget* permissionBadge(bool granted, bool required, AppLanguage language);

} // namespace SettingsBuilders

} // namespace velmora
