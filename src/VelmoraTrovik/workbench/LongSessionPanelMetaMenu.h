#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QToolButton>

#include <functional>

class QLabel;
class QMenu;

namespace velmora {

// A small menu of a pane's header: its label is the title on one line,
// cut at the tail when narrow, then a faint "▾", both in the secondary text
// colour. The items are the caller's, added to menu(). The title is plain
// text. Main thread only.
class LongSessionPanelMetaMenu final : public QToolButton {
    Q_OBJECT

public:
    LongSessionPanelMetaMenu(QString title, LanguageProvider language, QWidget* parent = nullptr);
    ~LongSessionPanelMetaMenu() override;

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    QMenu* itemsMenu() const { return m_menu; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* arrowLabel() const { return m_arrow; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QString m_title;
    LanguageProvider m_language;
    QMenu* m_menu = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_arrow = nullptr;
};

} // namespace velmora
