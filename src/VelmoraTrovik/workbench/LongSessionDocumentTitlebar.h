#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QWidget>

#include <functional>

class QToolButton;

namespace velmora {

// The document title bar in the window's strip: back to home and the
// record's title, which renames it on click. The title comes from a synced
// file: it is shown as plain text and its tooltip is escaped. Main thread
// only.
class LongSessionDocumentTitlebar final : public QWidget {
    Q_OBJECT

public:
    explicit LongSessionDocumentTitlebar(std::function<AppLanguage()> language, QWidget* parent = nullptr);
    ~LongSessionDocumentTitlebar() override;

    void setTitle(const QString& title);
    QToolButton* backButton() const { return m_back; }
    QToolButton* titleButton() const { return m_title; }
    void refresh();

Q_SIGNALS:
    void backRequested();
    void renameRequested();

private:
    std::function<AppLanguage()> m_language;
    QString m_titleText;
    QToolButton* m_back = nullptr;
    QToolButton* m_title = nullptr;
};

} // namespace velmora
