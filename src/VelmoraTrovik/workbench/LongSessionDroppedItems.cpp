/*
 * Turns each completion of a dropped item into either a URL for the importer or an error message.
 * itemLoaded() first decodes the item into a URL, while urlLoaded() already has one; both then
 * apply the same file check and pass on through hand(). No state links the two completions, so
 * each is judged alone.
 */
#include "VelmoraTrovik/workbench/LongSessionDroppedItems.h"
#include "VelmoraBase/core/LocalizedLiteral.h"

#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;

} // namespace

std::optional<QUrl> LongSessionDroppedItems::urlFromDropItem(const QVariant& item)
{
    if (!item.isValid())
        return std::nullopt;
    if (item.metaType() == QMetaType::fromType<QUrl>())
        return item.toUrl();
    if (item.metaType() == QMetaType::fromType<QByteArray>()) {
        const QUrl url = QUrl::fromEncoded(item.toByteArray(), QUrl::StrictMode);
        if (!url.isValid() || url.isEmpty())
            return std::nullopt;
        return url;
    }
    if (item.metaType() == QMetaType::fromType<QString>()) {
        const QString text = item.toString();
        if (text.startsWith(QLatin1String("file:"))) {
            // A "file:" text that fails strict parsing is refused, not retried as a path.
            const QUrl url(text, QUrl::StrictMode);
            if (url.isValid())
                return url;
        } else if (text.startsWith(QLatin1Char('/'))) {
            return QUrl::fromLocalFile(text);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool LongSessionDroppedItems::isImportableLocalFile(const QUrl& url)
{
    // The staging's own rule, so that what the catcher takes is staged.
    return LongSessionImportTypes::stageableLocalFile(url).has_value();
}

QString LongSessionDroppedItems::dropFailedMessage(AppLanguage language)
{
    return localizedLiteral(language, "拖入失败，请改用点击选择文件", "拖入失敗，請改用點擊選擇檔案",
        "Drop failed; click to choose a file instead");
}

QString LongSessionDroppedItems::unreadableDropMessage(AppLanguage language)
{
    return localizedLiteral(language, "无法读取拖入的文件（请改用点击选择）",
        "無法讀取拖入的檔案（請改用點擊選擇）", "Could not read drop — use click to choose instead");
}

LongSessionDroppedItems::LongSessionDroppedItems(Environment environment) : m_env(std::move(environment)) { }

void LongSessionDroppedItems::itemLoaded(const QVariant& item, bool failed)
{
    // Cleared before the outcome is known, so the drop highlight ends on failure as well.
    m_env.state.update([](Fields& f) { f.isDropTargeted = false; });
    if (failed) {
        m_env.commands.showError(LongSessionMessage::of<&dropFailedMessage>());
        return;
    }
    const std::optional<QUrl> url = urlFromDropItem(item);
    if (!url || !isImportableLocalFile(*url)) {
        m_env.commands.showError(LongSessionMessage::of<&unreadableDropMessage>());
        return;
    }
    hand(*url);
}

void LongSessionDroppedItems::urlLoaded(const std::optional<QUrl>& url)
{
    // Returns before the state is touched: a missing URL object shows no error and leaves the flag
    // to itemLoaded().
    if (!url)
        return;
    m_env.state.update([](Fields& f) { f.isDropTargeted = false; });
    if (!isImportableLocalFile(*url)) {
        m_env.commands.showError(LongSessionMessage::of<&unreadableDropMessage>());
        return;
    }
    hand(*url);
}

void LongSessionDroppedItems::hand(const QUrl& url)
{
    // Calling an empty std::function would throw, so without a receiver the URL is dropped.
    if (m_env.acceptDroppedAudioURLs)
        m_env.acceptDroppedAudioURLs({ url });
}

} // namespace velmora
