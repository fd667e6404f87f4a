#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace velmora {

class LongSessionAudioDropCatcher;
class LongSessionCommands;
class LongSessionImportDrop;
class LongSessionViewModel;
class LongSessionWorkbenchState;

// The import page's drop zone, at least 96 high: the drop catcher under
// it all, the icon tile, the title (the staged file's name, or what to do)
// and its detail line, the choose/change button and, while a file is
// staged, the remove button in the top trailing corner, on a rounded
// surface whose fill and outline tell the three looks apart (empty,
// targeted, file ready). A click on the zone opens the file chooser. Drops
// the catcher does not take go to the import's own drop handling. The
// hover look blends in over 0.28 s, at once under reduced motion. Main
// thread only.
class LongSessionImportDropZone final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        LongSessionWorkbenchState* state = nullptr;
        const LongSessionViewModel* screen = nullptr;
        LongSessionCommands* commands = nullptr;
        LongSessionImportDrop* drop = nullptr;
        LanguageProvider language;
    };

    enum class Look { empty, targeted, fileReady };

    explicit LongSessionImportDropZone(Dependencies dependencies, QWidget* parent = nullptr);
    ~LongSessionImportDropZone() override;

    void refresh();

    Look look() const;
    // The full title as meant, before it is cut to fit.
    QString title() const { return m_fullTitle; }
    QString detail() const;
    bool showsFileSymbol() const;
    qreal outlineWidth() const;
    bool outlineDashed() const;
    // 0 … 1: how far the hover look has blended in.
    qreal hoverProgress() const { return m_hover; }
    LongSessionAudioDropCatcher* catcher() const { return m_catcher; }
    QPushButton* chooseButton() const { return m_choose; }
    QToolButton* removeButton() const { return m_remove; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AppLanguage language() const;
    bool staged() const;
    bool targeted() const;
    void fitTitle();
    void followTargeted();

    Dependencies m_dependencies;
    LongSessionAudioDropCatcher* m_catcher = nullptr;
    QWidget* m_tile = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detailIcon = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_choose = nullptr;
    QToolButton* m_remove = nullptr;
    QString m_fullTitle;
    QString m_fullDetail;
    QVariantAnimation* m_hoverMotion = nullptr;
    qreal m_hover = 0;
    bool m_lastTargeted = false;
};

} // namespace velmora
