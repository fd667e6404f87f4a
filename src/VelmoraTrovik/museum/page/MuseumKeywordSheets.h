#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include "VelmoraBase/core/Clock.h"

#include <QDialog>
#include <QUuid>

#include <functional>

class QLabel;
class QListView;
class QModelIndex;
class QPushButton;

namespace velmora {

class MuseumMergeTargetDelegate;
class MuseumMergeTargetModel;
class VelmoraIsolatedTextField;

// The sheet that names a keyword and lists its aliases, for a new keyword
// (empty id) and an existing one. "Save" (Return) hands a complete keyword,
// enabled and out of review, to `onSave` and closes; "Cancel" (Escape) only
// closes. 420 wide, window-modal. Main thread only.
class MuseumKeywordEditor final : public QDialog {
    Q_OBJECT

public:
    using IDSource = std::function<QUuid()>;
    static constexpr int kMaximumLength = 80;

    MuseumKeywordEditor(const MuseumKeyword& keyword, const MuseumViewContext& context,
        std::function<void(const MuseumKeyword&)> onSave, IDSource newID, QWidget* parent = nullptr);
    ~MuseumKeywordEditor() override;

    // The trimmed name first (even when empty), then the aliases split at
    // ",", "，", "、" and line feeds, each trimmed, empty ones dropped.
    static QStringList names(const QString& name, const QString& aliases);
    // A name and no entry longer than 80 user-perceived characters.
    static bool isValid(const QStringList& names);
    // The aliases as the field shows them: ", " in English, "，" in Chinese.
    static QString joinedAliases(const QStringList& aliases, AppLanguage language);
    // The keyword the editor saves.
    static MuseumKeyword saved(const MuseumKeyword& keyword, const QStringList& names, const IDSource& newID);

    // While the museum saves an earlier edit, a new one would be dropped:
    // "Save" waits until that save ends.
    void setSaving(bool saving);

    const MuseumKeyword& keyword() const { return m_keyword; }
    QLabel* titleLabel() const { return m_title; }
    VelmoraIsolatedTextField* nameField() const { return m_nameField; }
    VelmoraIsolatedTextField* aliasesField() const { return m_aliasesField; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    void setNameText(const QString& text);
    void setAliasesText(const QString& text);

private:
    void syncSave();
    void save();

    MuseumKeyword m_keyword;
    MuseumViewContext m_context;
    std::function<void(const MuseumKeyword&)> m_onSave;
    IDSource m_newID;
    QString m_name;
    QString m_aliases;
    bool m_saving = false;
    bool m_saved = false;
    QLabel* m_title = nullptr;
    VelmoraIsolatedTextField* m_nameField = nullptr;
    VelmoraIsolatedTextField* m_aliasesField = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

// The sheet that picks the keyword another one is merged into: every other
// enabled keyword not in review, narrowed by a search of names and aliases.
// A pick (a click, Return or Space on the current target) hands the target
// to `onMerge` and closes; Escape only closes. The list is a view over the
// targets that paints only the rows in sight, so a search key costs those
// rows, not every keyword. 420 × 360, window-modal. Main thread only.
class MuseumMergePicker final : public QDialog {
    Q_OBJECT

public:
    MuseumMergePicker(const MuseumKeyword& source, QList<MuseumKeyword> keywords, const MuseumViewContext& context,
        Clock& clock, std::function<void(const MuseumKeyword&)> onMerge, QWidget* parent = nullptr);
    ~MuseumMergePicker() override;

    // The targets offered for a search typed as is.
    static QList<MuseumKeyword> candidates(
        const MuseumKeyword& source, const QList<MuseumKeyword>& keywords, const QString& search);

    void setSearchText(const QString& search);
    VelmoraIsolatedTextField* searchField() const { return m_field; }
    // The targets listed now, in list order; row i of the list is target i.
    const QList<MuseumKeyword>& targets() const;
    QListView* targetList() const { return m_list; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* titleLabel() const { return m_title; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pick(const QModelIndex& index);

    MuseumKeyword m_source;
    QList<MuseumKeyword> m_keywords;
    MuseumViewContext m_context;
    std::function<void(const MuseumKeyword&)> m_onMerge;
    QString m_search;
    bool m_merged = false;
    QLabel* m_title = nullptr;
    VelmoraIsolatedTextField* m_field = nullptr;
    MuseumMergeTargetModel* m_model = nullptr;
    MuseumMergeTargetDelegate* m_delegate = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace velmora
