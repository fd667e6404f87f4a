/*
 * Keeps the icon picker popover in step with the model, which holds the search text, the current
 * emoji group and the chosen icon. The frame, search field and bottom button are built on the
 * first opening and then reused, while the part between them is thrown away and rebuilt. User
 * input goes to the model through bindings and click handlers, and the picker then shows what the
 * model reports. Only the search focus flag and the key of the last built content are kept in the
 * view.
 */
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerView.h"

// The folder icon picker of the folder manager: the emoji grid and its
// search, rebuilt as the model's picker state changes.

#include "VelmoraTrovik/designkit/SettingsControlStyles.h"
#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLOverlayScrollStyle.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerTexts.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerView.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerWidgets.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWrappingHStack.h"
#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>

namespace velmora {

namespace Texts = LongSessionFolderManagerTexts;
using Model = LongSessionFolderManagerModel;
using Prominence = VLBorderedButton::Prominence;
using ButtonRole = VLBorderedButton::Role;
using namespace FolderManagerWidgets;

// Brings the popover to the state the model asks for: hidden, or built if needed, shown and
// refreshed. It can run repeatedly while the picker is open, since the steps for building and
// opening are each guarded.
void LongSessionFolderManagerView::syncPicker()
{
    if (!m_model->showsIconPicker()) {
        if (m_picker && m_picker->isVisible())
            m_picker->hide();
        return;
    }
    // The popover is placed beside the icon tile, and the tile pointer is null when the current
    // page has none, so there is nothing to anchor to.
    if (!m_iconTile)
        return;
    const AppLanguage language = m_model->language();
    if (!m_picker) {
        auto* picker = new VLPopoverFrame(this);
        picker->setObjectName(QStringLiteral("iconPicker"));
        // The extra 20 is the 10 margin on both sides, which leaves 340 by 396 for the content.
        picker->setFixedSize(340 + 20, 396 + 20);
        auto* column = new QVBoxLayout(picker);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);
        auto* searchBox = new RoundedSurface(6, VLColor::vlBgMuted(), 1.0, nullptr, 0);
        auto* searchRow = new QHBoxLayout(searchBox);
        searchRow->setContentsMargins(8, 6, 8, 6);
        searchRow->setSpacing(6);
        auto* glass = new QLabel;
        glass->setPixmap(VLSymbols::pixmap(QStringLiteral("magnifyingglass"),
            colorOf(this, VLColor::vlTextMuted()), 11, devicePixelRatioF()));
        searchRow->addWidget(glass);
        VelmoraIsolatedTextField::Configuration search;
        search.placeholder = Texts::emojiSearchPlaceholder(language);
        search.style = VelmoraIsolatedTextField::Style::plain;
        search.fontSize = 13;
        // The model holds the only copy of the search text the view works with, so the key in
        // rebuildPickerContent() sees what was typed.
        search.text = { [this] { return m_model->emojiSearch(); },
            [this](const QString& t) { m_model->setEmojiSearch(t); } };
        search.isFocused = VLBinding<bool> { [this] { return m_emojiSearchFocused; },
            [this](const bool& focused) { m_emojiSearchFocused = focused; } };
        auto* field = new VelmoraIsolatedTextField(search, [language] { return language; });
        field->setObjectName(QStringLiteral("emojiSearch"));
        m_emojiField = field;
        searchRow->addWidget(field, 1);
        column->addWidget(searchBox);
        // Only this inner layout is emptied on a rebuild. The search field sits outside it, so
        // typing does not destroy the field being typed in.
        auto* body = new QVBoxLayout;
        body->setSpacing(8);
        m_pickerBody = body;
        column->addLayout(body, 1);
        // No system character panel here: the button sends typing to the search field.
        auto* system = new QPushButton(QString(Texts::emojiAndSymbols(language)).replace(u'&', u"&&"_qs));
        system->setObjectName(QStringLiteral("emojiAndSymbols"));
        system->setFlat(true);
        system->setFont(VLFont::system(12, VLFontWeight::regular, language));
        system->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; border: none; background: transparent; }"));
        ink(system, VLColor::vlTextSecondary());
        // The focus flag is a plain member that notifies nobody, so the field is refreshed by hand
        // after the change.
        connect(system, &QPushButton::clicked, this, [this] {
            m_emojiSearchFocused = true;
            if (m_emojiField)
                m_emojiField->refresh();
        });
        column->addWidget(system);
        // When the popover closes while the model still wants it shown, the model is told. If
        // syncPicker() hid it, the model's flag is already false and nothing is written back.
        connect(picker, &VLPopoverFrame::closed, this, [this] {
            if (m_model->showsIconPicker())
                m_model->setShowsIconPicker(false);
        });
        m_picker = picker;
        applyInks();
    }
    // Runs once per opening. Clearing the key forces fresh content even if nothing changed since
    // last time, and focus goes to the search field without being forced back on later syncs.
    if (!m_picker->isVisible()) {
        m_pickerKey.clear();
        m_emojiSearchFocused = true;
        m_picker->showBeside(m_iconTile);
    }
    m_emojiField->refresh();
    rebuildPickerContent();
}

void LongSessionFolderManagerView::rebuildPickerContent()
{
    const AppLanguage language = m_model->language();
    // The key joins the inputs that decide the content. The separator keeps neighbours apart:
    // without it, "a" followed by "bc" would equal "ab" followed by "c". An equal key leaves the
    // existing tiles in place.
    const QString key = m_model->emojiSearch() + QChar(0x1E)
        + FolderEmojiCatalog::toString(m_model->emojiGroup()) + QChar(0x1E) + m_model->folderIconDraft();
    if (key == m_pickerKey)
        return;
    m_pickerKey = key;
    clearLayout(m_pickerBody);
    // Group tabs appear only while there is no query; during a search the results take their
    // place.
    if (m_model->isEmojiQueryEmpty()) {
        auto* tabs = new QWidget;
        auto* tabRow = new QHBoxLayout(tabs);
        tabRow->setContentsMargins(0, 0, 0, 0);
        tabRow->setSpacing(4);
        for (FolderEmojiCatalog::Group group : m_model->emojiTabs()) {
            auto* tab = new EmojiTile(QSize(28, 28), 16, 6, language);
            tab->setText(FolderEmojiCatalog::mark(group));
            tab->setLook(false, group == m_model->emojiGroup());
            tab->setToolTip(FolderEmojiCatalog::title(group, language));
            tab->setAccessibleName(FolderEmojiCatalog::title(group, language));
            connect(tab, &QAbstractButton::clicked, this, [this, group] { m_model->setEmojiGroup(group); });
            tabRow->addWidget(tab);
        }
        tabRow->addStretch(1);
        auto* tabScroll = new QScrollArea;
        tabScroll->setFrameShape(QFrame::NoFrame);
        tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tabScroll->setFixedHeight(30);
        tabScroll->viewport()->setAutoFillBackground(false);
        tabs->setAutoFillBackground(false);
        // The row is filled before it is handed over, because a scroll area that is not resizable
        // gives its widget the size hint it has at that moment.
        tabScroll->setWidget(tabs);
        m_pickerBody->addWidget(tabScroll);
    }
    const QStringList items = m_model->emojiItems();
    // With no results the message takes all the free height, and the method ends before a grid is
    // made.
    if (items.isEmpty()) {
        QLabel* none
            = makeLabel(Texts::noMatchingEmoji(language), 13, VLFontWeight::regular, VLColor::vlTextMuted());
        none->setAlignment(Qt::AlignCenter);
        m_pickerBody->addWidget(none, 1);
        applyInks();
        return;
    }
    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(2);
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Each click handler captures its own copy of the emoji, as the list is local and gone by
        // the time of a click.
        const QString emoji = items[i];
        auto* cell = new EmojiTile(QSize(38, 32), 20, 6, language);
        cell->setText(emoji);
        cell->setLook(false, emoji == m_model->folderIconDraft());
        const QString name = LongSessionFolderLibrary::iconDisplayName(emoji, language);
        cell->setToolTip(name);
        cell->setAccessibleName(name);
        connect(cell, &QAbstractButton::clicked, this, [this, emoji] { m_model->applyFolderIcon(emoji); });
        // Eight cells to a row, so item 19 lands in row 2, column 3, counting from zero. Eight
        // cells of 38 with seven gaps of 2 need 318 of the 340 available.
        cells->addWidget(cell, static_cast<int>(i / 8), static_cast<int>(i % 8));
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The popover's own surface shows behind the grid.
    scroll->viewport()->setAutoFillBackground(false);
    grid->setAutoFillBackground(false);
    VLOverlayScrollStyle::configure(scroll);
    scroll->setWidget(grid);
    m_pickerBody->addWidget(scroll, 1);
}

} // namespace velmora
