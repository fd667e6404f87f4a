#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace velmora {

class VelmoraFormattedTextEdit;

// What the format toolbar, the menu, the edit-history buttons and the
// workbench read of one formatted editor, and how they reach its text view.
// Each property is announced only when it changes. A bridge outlives the
// editors it is handed to; adopting a new text view lets go of the old one.
// Main thread only.
class VelmoraFormattedTextBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selectionIsBold READ selectionIsBold NOTIFY selectionIsBoldChanged)
    Q_PROPERTY(bool selectionIsItalic READ selectionIsItalic NOTIFY selectionIsItalicChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(bool hasAnyDisplayText READ hasAnyDisplayText NOTIFY hasAnyDisplayTextChanged)

public:
    explicit VelmoraFormattedTextBridge(QObject* parent = nullptr);
    ~VelmoraFormattedTextBridge() override;

    bool selectionIsBold() const { return m_selectionIsBold; }
    bool selectionIsItalic() const { return m_selectionIsItalic; }
    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    bool hasAnyDisplayText() const { return m_hasAnyDisplayText; }

    VelmoraFormattedTextEdit* textView() const;
    // Set only by the formatted text view that reports here.
    void setTextView(VelmoraFormattedTextEdit* textView);

    // Ends an open input-method composition, keeping the composed text, and
    // answers the editor's whole Markdown; none when nothing was composing.
    std::optional<QString> commitMarkedTextIfNeeded();

    void refreshHasAnyDisplayText();
    void refreshSelectionTraits();

Q_SIGNALS:
    void selectionIsBoldChanged(bool value);
    void selectionIsItalicChanged(bool value);
    void canUndoChanged(bool value);
    void canRedoChanged(bool value);
    void hasAnyDisplayTextChanged(bool value);
    // Any of the above changed.
    void changed();

private:
    void scheduleRefresh();

    QPointer<VelmoraFormattedTextEdit> m_textView;
    QList<QMetaObject::Connection> m_connections;
    bool m_selectionIsBold = false;
    bool m_selectionIsItalic = false;
    bool m_canUndo = false;
    bool m_canRedo = false;
    bool m_hasAnyDisplayText = false;
};

} // namespace velmora
