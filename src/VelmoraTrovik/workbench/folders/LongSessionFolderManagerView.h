#pragma once

#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/records/folders/RecordFolderReorder.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace velmora {

class LongSessionFolderManagerModel;
class VLColor;

// The record folder manager window: the folder list on the left, the page of
// the selected folder or of a new folder on the right. A thin view over its
// model, which holds every state and operation; the view rebuilds the folder
// rows and the changing parts of the page when the model changes and keeps
// the text fields in place while they are edited. Folder names, terms and
// sources are shown as plain text. Alerts open window-modal and never run a
// loop of their own. Main thread only.
class LongSessionFolderManagerView final : public QWidget {
    Q_OBJECT

public:
    // Takes the model.
    explicit LongSessionFolderManagerView(
        std::unique_ptr<LongSessionFolderManagerModel> model, QWidget* parent = nullptr);
    ~LongSessionFolderManagerView() override;

    LongSessionFolderManagerModel& model() const { return *m_model; }
    // The row of a folder in the list ("" for the default folder's), if shown.
    QWidget* folderRow(const QString& name) const;
    // The emoji picker while it is open.
    VLPopoverFrame* iconPicker() const { return m_picker; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Ink {
        QPointer<QWidget> widget;
        const VLColor* color;
        qreal opacity;
    };

    void sync();
    void syncRows();
    void rebuildPage();
    void refreshPage();
    void refreshCorrections();
    void refreshDeleteArea();
    void syncPicker();
    void rebuildPickerContent();
    void syncAlerts();
    void askToConfirm(const QString& title, const QString& message, std::function<void()> confirmed);
    QWidget* makeCard(const QString& title, QWidget* trailing, QWidget* content);
    QWidget* makeIconButton();
    QWidget* makePurposeRow();
    QWidget* makeIdentityCard();
    QWidget* makeHotwordCard();
    QWidget* makeCorrectionCard();
    QWidget* makeNewFolderPage();
    QLabel* makeLabel(const QString& text, qreal size, VLFontWeight weight, const VLColor& color, qreal opacity = 1.0);
    QWidget* makeDivider(qreal opacity);
    void ink(QWidget* widget, const VLColor& color, qreal opacity = 1.0);
    void applyInks();

    std::unique_ptr<LongSessionFolderManagerModel> m_model;
    RecordFolderDropTarget m_dropTarget;
    std::vector<Ink> m_inks;

    QVBoxLayout* m_rows = nullptr;
    QString m_rowsKey;
    QLabel* m_pageTitle = nullptr;
    QWidget* m_closeButton = nullptr;
    QScrollArea* m_pageScroll = nullptr;
    QString m_pageKey;

    // Parts of the page refreshed in place; null when the page lacks them.
    QPointer<VelmoraIsolatedTextField> m_nameField;
    QPointer<QWidget> m_iconTile;
    QPointer<QWidget> m_purposePicker;
    QPointer<QPlainTextEdit> m_keywordEditor;
    QPointer<QLabel> m_keywordPlaceholder;
    QPointer<QWidget> m_keywordBox;
    QPointer<QLabel> m_termCount;
    QPointer<QLabel> m_saveState;
    QPointer<QWidget> m_clearKeywords;
    QPointer<QWidget> m_createButton;
    QPointer<QWidget> m_correctionToggle;
    QPointer<QBoxLayout> m_correctionBody;
    QString m_correctionKey;
    QPointer<QBoxLayout> m_deleteBody;
    QString m_deleteKey;
    bool m_nameFocused = false;

    QPointer<VLPopoverFrame> m_picker;
    QPointer<VelmoraIsolatedTextField> m_emojiField;
    QPointer<QBoxLayout> m_pickerBody;
    QString m_pickerKey;
    bool m_emojiSearchFocused = false;

    QPointer<QMessageBox> m_errorAlert;
};

} // namespace velmora
