#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

class AppSettings;

// The one-row help entry of the home page: the word for dictation, the
// keycaps of the recording shortcut (from the first tip only), a short action
// hint and, at the trailing end, a question mark with the words "Usage help".
// The whole row is one button that opens the usage help through the host's
// callback. Main thread only.
class HomeUsageTipsCarousel final : public QAbstractButton {
    Q_OBJECT

public:
    // What the row shows for its inputs.
    struct Label {
        // The dictation word, the keycap symbols and the hint show only when
        // the first tip has keys; an empty hint is left out.
        bool showsShortcut = false;
        QString dictationWord;
        QStringList keycaps;
        QString actionHint;
        QString helpWord;
        QString accessibilityLabel;
        QString toolTip;

        bool operator==(const Label&) const = default;
    };
    static Label label(const QList<LongSessionL10n::HomeTip>& tips, AppLanguage language, bool helpPresented,
        const QString& actionHint);

    // The tips and the action hint for the recording shortcut stored in
    // `settings`: its display keys (binding, else chord, else the legacy
    // text) and its trigger; `middleMouseKey` is the keycap the tips
    // suggest as a shortcut.
    struct ShortcutHint {
        QList<LongSessionL10n::HomeTip> tips;
        QString actionHint;

        bool operator==(const ShortcutHint&) const = default;
    };
    static ShortcutHint shortcutHint(
        const AppSettings& settings, AppLanguage language, const LongSessionL10n::HomeKeycap& middleMouseKey);

    HomeUsageTipsCarousel(QList<LongSessionL10n::HomeTip> tips, AppLanguage language, bool helpPresented,
        QString actionHint, std::function<void()> onOpenHelp, QWidget* parent = nullptr);
    ~HomeUsageTipsCarousel() override;

    void setTips(const QList<LongSessionL10n::HomeTip>& tips);
    void setLanguage(AppLanguage language);
    void setHelpPresented(bool presented);
    void setActionHint(const QString& actionHint);

    const Label& currentLabel() const { return m_label; }
    bool isHovering() const { return m_hovering; }
    // The ink of the row's text now: stronger while hovered or focused.
    QColor foreground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void relabel();
    qreal leadingWidth() const;
    qreal trailingWidth() const;

    QList<LongSessionL10n::HomeTip> m_tips;
    AppLanguage m_language;
    bool m_helpPresented = false;
    QString m_actionHint;
    std::function<void()> m_onOpenHelp;
    Label m_label;
    bool m_hovering = false;
};

} // namespace velmora
