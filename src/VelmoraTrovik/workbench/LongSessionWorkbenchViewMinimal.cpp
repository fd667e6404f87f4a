#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/workbench/LongSessionFileOperationRow.h"
#include "VelmoraTrovik/workbench/LongSessionOpeningPlaceholder.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchStyles.h"

#include <QBoxLayout>
#include <QPainter>

// The simple layout's page: the header (16 in from the sides) unless a
// record is still opening, the file row of a staged or transcribing import,
// then the transcript pane filling the rest on its panel surface (16 in,
// 14 above the bottom; flush and square once the document title bar is in
// the strip). The views are the standard layout's own: they move here while
// the simple layout shows and go back when it leaves.

namespace velmora {

namespace {

// The panel surface under the simple layout's pane, as the columns draw
// theirs; flat: square, no shadow, no border. Bare while a record opens:
// the placeholder lies on the page's own background.
class MinimalContentPanel final : public QWidget {
public:
    explicit MinimalContentPanel(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("workbench.minimalContent"));
        auto* fill = new QVBoxLayout(this);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->setSpacing(0);
    }

    void setLook(bool flat, bool bare)
    {
        if (flat == m_flat && bare == m_bare)
            return;
        m_flat = flat;
        m_bare = bare;
        update();
    }
    bool isFlat() const { return m_flat; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_bare)
            return;
        QPainter painter(this);
        LongSessionWorkbenchStyles::paintContentPanel(painter, QRectF(rect()),
            LongSessionWorkbenchStyles::contentPanelLook(m_flat), VLAppKitTheme::effectiveAppearance(this));
    }

private:
    bool m_flat = false;
    bool m_bare = false;
};

QWidget* paddedRow(const QString& name, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(0);
    row->hide();
    return row;
}

} // namespace

void LongSessionWorkbenchView::buildMinimalPage()
{
    auto* column = new QVBoxLayout(m_minimal);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_minimalHeaderRow = paddedRow(QStringLiteral("workbench.minimalHeader"), m_minimal);
    column->addWidget(m_minimalHeaderRow);
    m_minimalFileRow = paddedRow(QStringLiteral("workbench.minimalFileRow"), m_minimal);
    m_minimalFileRow->layout()->setContentsMargins(16, 0, 16, 10);
    column->addWidget(m_minimalFileRow);
    m_minimalContentRow = paddedRow(QStringLiteral("workbench.minimalContentRow"), m_minimal);
    m_minimalContentRow->show();
    column->addWidget(m_minimalContentRow, 1);
    m_minimalContent = new MinimalContentPanel(m_minimalContentRow);
    m_minimalContentRow->layout()->addWidget(m_minimalContent);
}

void LongSessionWorkbenchView::placeMinimalPage()
{
    if (!m_minimalContent)
        return;
    const LongSessionWorkbenchInputs in = inputs();
    const bool minimal = surface().page == LongSessionWorkbenchPredicates::PageArea::minimal;
    QWidget* pane = m_columns->rawPane();
    LongSessionFileOperationRow* fileRow = m_record ? m_record->fileOperationRow() : nullptr;
    auto* pageColumn = qobject_cast<QBoxLayout*>(m_page->layout());
    if (minimal != m_minimalHostsRecord && pageColumn) {
        m_minimalHostsRecord = minimal;
        if (minimal) {
            m_minimalHeaderRow->layout()->addWidget(m_header);
            if (fileRow)
                m_minimalFileRow->layout()->addWidget(fileRow);
            auto* content = static_cast<QBoxLayout*>(m_minimalContent->layout());
            content->addWidget(pane, 1);
            content->addWidget(m_opening, 1);
        } else {
            // Back where the standard layout keeps them: the header under
            // the history tabs, the file row under it, the placeholder over
            // the simple page, the pane in the columns.
            pageColumn->insertWidget(pageColumn->indexOf(m_toolbar) + 1, m_header);
            if (fileRow)
                pageColumn->insertWidget(pageColumn->indexOf(m_header) + 1, fileRow);
            pageColumn->insertWidget(pageColumn->indexOf(m_minimal), m_opening, 1);
            m_columns->reclaimRawPane();
        }
        // A moved widget comes hidden; the row shows again as it should.
        if (m_record)
            m_record->refreshFileOperationRow();
    }
    if (!minimal) {
        m_minimalHeaderRow->hide();
        m_minimalFileRow->hide();
        return;
    }
    const bool opening = in.isOpeningHistoricalSession;
    m_minimalHeaderRow->setVisible(!opening);
    if (fileRow)
        m_minimalFileRow->setVisible(!fileRow->isHidden());
    pane->setVisible(!opening);
    const bool titlebar = LongSessionWorkbenchPredicates::usesDocumentTitlebar(in);
    m_minimalContentRow->layout()->setContentsMargins(titlebar ? 0 : 16, 0, titlebar ? 0 : 16, titlebar ? 0 : 14);
    static_cast<MinimalContentPanel*>(m_minimalContent)->setLook(titlebar, opening);
    m_minimal->layout()->activate();
    m_minimalContent->layout()->activate();
}

} // namespace velmora
