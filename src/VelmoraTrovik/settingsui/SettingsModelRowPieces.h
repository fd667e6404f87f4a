#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace velmora {

class SettingsText;
class VLSpinner;

// The small pieces of a local model row, shared by the speech model rows and
// the Ollama catalog: size badge, status pill, download progress and list
// header.
namespace SettingsModelRowPieces {

// A size text as the badge shows it: in English "约 " and then any "约"
// become "~"; in Chinese a leading "~" becomes "约 ". Anything else is kept.
QString sizeBadgeText(const QString& text, AppLanguage language);

// The fraction a progress shows: clamped to 0...1, with NaN as 0.
double clampedProgress(double fraction);
// The whole percentage of the clamped fraction, halves away from zero.
qint64 progressPercent(double fraction);

// The size on a faint capsule, 11 px medium. Object name
// "settings.modelSizeBadge".
QWidget* modelSizeBadge(const QString& text, AppLanguage language);

// A 6 px dot in the success or danger colour and a one-line 11 px text.
// Object name "settings.statusPill"; its property "success" tells the colour.
QWidget* statusPill(const QString& text, bool success, AppLanguage language);

// A title (14 px semibold) with an optional muted detail line, 12 free above
// and 7 below.
QWidget* modelListHeader(const QString& title, const std::optional<QString>& detail, AppLanguage language);

} // namespace SettingsModelRowPieces

// A running download: without a fraction a small spinner; with one a 56 px
// bar and the whole percentage. The fraction can change in place.
class ModelDownloadProgressChrome final : public QWidget {
    Q_OBJECT

public:
    ModelDownloadProgressChrome(
        std::optional<double> progress, AppLanguage language, QWidget* parent = nullptr);

    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return m_progress; }
    // The percentage shown, or none while the spinner turns.
    std::optional<qint64> shownPercent() const;
    QString percentText() const;

private:
    AppLanguage m_language;
    std::optional<double> m_progress;
    VLSpinner* m_spinner = nullptr;
    QWidget* m_bar = nullptr;
    SettingsText* m_percent = nullptr;
};

} // namespace velmora
