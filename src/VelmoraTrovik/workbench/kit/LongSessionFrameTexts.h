#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// Texts of the workbench frame: header, title bar, selection bar, the two
// columns.
namespace LongSessionFrameTexts {

QString backToHome(AppLanguage language);
QString renameRecord(AppLanguage language);
// The rename tooltip: the label, a colon, the title. Titles come
// from synced files, so the whole text is escaped for the tooltip's rich
// text: markup in a title shows as its characters.
QString renameTooltip(const QString& title, AppLanguage language);
QString selectedCount(qsizetype count, AppLanguage language);
QString cancel(AppLanguage language);
QString moveToFolder(AppLanguage language);
QString openingRecording(AppLanguage language);
// The header's action group: the display-mode toggle's mode names, copy and
// the delete button.
QString standardMode(AppLanguage language);
QString simpleMode(AppLanguage language);
QString deleteRecord(AppLanguage language);
// The copy button: "Copy result" while the AI draft is what it copies.
QString copyRecord(AppLanguage language, bool structured);
// The tabs above the history browser.
QString recordTab(AppLanguage language);
QString uploadTab(AppLanguage language);
QString recentFilesTab(AppLanguage language);
// The insight pane's title; the collapsed rail spells it downwards.
QString insights(AppLanguage language);
// The live character count in the title bar's compact recorder ("42 chars").
QString compactCharacterCount(qsizetype count, AppLanguage language);
// The divider between the two columns: its tooltip while the insight pane
// is folded away, and while both show.
QString restoreBothColumns(AppLanguage language);
QString widenOriginal(AppLanguage language);
// The split menu's help and the names of its default widths.
QString insightPaneWidth(AppLanguage language);
QString splitHalf(AppLanguage language);
QString splitExpanded(AppLanguage language);
QString splitCollapsed(AppLanguage language);

} // namespace LongSessionFrameTexts

} // namespace velmora
