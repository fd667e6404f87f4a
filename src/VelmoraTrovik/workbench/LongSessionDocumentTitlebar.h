#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QToolButton;

namespace velmora {

class LongSessionHeaderActions;

// The document title bar in the window's strip: back to home, the record's
// title, which renames it on click, the action group and the update
// control's slot; disabled while the record is being deleted. The title comes from a synced
// file: it is shown as plain text and its tooltip is escaped. Main thread
// only.
class LongSessionDocumentTitlebar final : public QWidget {
    Q_OBJECT

public:
    explicit LongSessionDocumentTitlebar(LanguageProvider language, QWidget* parent = nullptr);
    ~LongSessionDocumentTitlebar() override;

    void setTitle(const QString& title);
    // What assistive technology reads for the title button; "Rename record"
    // when none is given. Kept across every refresh.
    void setTitleAccessibleName(const QString& name);
    QToolButton* backButton() const { return m_back; }
    QToolButton* titleButton() const { return m_title; }
    LongSessionHeaderActions* actions() const { return m_actions; }
    QHBoxLayout* updateControlSlot() const { return m_updateSlot; }
    void setDeleting(bool deleting);
    void refresh();

protected:
    // The colours follow the appearance the widget is drawn in.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

Q_SIGNALS:
    void backRequested();
    void renameRequested();

private:
    LanguageProvider m_language;
    QString m_titleText;
    std::optional<QString> m_titleAccessibleName;
    QToolButton* m_back = nullptr;
    QToolButton* m_title = nullptr;
    LongSessionHeaderActions* m_actions = nullptr;
    QHBoxLayout* m_updateSlot = nullptr;
};

} // namespace velmora
