#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace velmora {

class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchDrafts;
class LongSessionWorkbenchState;
class VelmoraFormattedTextBridge;

// Renaming the open record in place, and the header's copy of its primary
// text. The edit is one for both presentations (the header and the title
// bar): the state's `editingSessionTitle`, over its
// `sessionTitleDraft`. Only Return, Escape or leaving the record end it; a
// click elsewhere keeps it open. The coordinator trims the title, cuts it to
// 120 characters and puts the default back for a blank one. Main thread
// only; everything in the environment outlives it.
class LongSessionRecordTitleEditing final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        LongSessionCommands& commands;
        LongSessionWorkbenchDrafts& drafts;
        VelmoraFormattedTextBridge& rawBridge;
        VelmoraFormattedTextBridge& structuredBridge;
        LanguageProvider language;
        std::function<LongSessionWorkbenchInputs()> inputs {};
    };

    explicit LongSessionRecordTitleEditing(Environment environment, QObject* parent = nullptr);
    ~LongSessionRecordTitleEditing() override;

    // The title shown: the record's, else "New recording".
    QString displaySessionTitle() const;
    static QString newRecordingTitle(AppLanguage language);
    static QString sessionTitlePlaceholder(AppLanguage language);
    // "Rename record：<title>".
    static QString renameLabel(const QString& title, AppLanguage language);

    void beginSessionTitleEdit();
    void commitSessionTitleEdit();
    // The same with the title stored off this thread: the field closes now,
    // the title shown changes once it is stored.
    QCoro::Task<> commitSessionTitleEditAsync();
    void cancelSessionTitleEdit();
    // Saves both drafts, then copies what the user sees: the AI draft's
    // editor, the raw editor, else the screen's primary text. Nothing is
    // copied when a save is refused or the raw editor is empty.
    void copyPrimaryFromHeader();
    // The copy itself, once the drafts are saved.
    void copyPrimaryShown();

private:
    Environment m_env;
};

} // namespace velmora
