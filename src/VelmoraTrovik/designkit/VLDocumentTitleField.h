#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLBinding.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace velmora {

class VelmoraIsolatedTextField;

// The rename field of the document window: a plain isolated field in a
// lightly filled rounded box whose outline turns to the accent colour while
// the field has focus. It takes the focus just after it is shown. The field's
// font follows `interfaceLanguage` (required).
class VLDocumentTitleField : public QWidget {
    Q_OBJECT

public:
    VLDocumentTitleField(VLBinding<QString> text, QString placeholder, std::function<void()> onSubmit,
        std::function<void()> onCancel, LanguageProvider interfaceLanguage, QWidget* parent = nullptr);
    ~VLDocumentTitleField() override;

    bool isFieldFocused() const { return m_focused; }
    VelmoraIsolatedTextField* field() const { return m_field; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setFocusedState(bool focused);

    VelmoraIsolatedTextField* m_field = nullptr;
    bool m_focused = false;
};

} // namespace velmora
