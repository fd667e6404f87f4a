/*
 * Counts a reply's received bytes through its progress signal and aborts it past the limit.
 */
#include "VelmoraBase/net/ReplyLimit.h"

#include <QNetworkReply>

namespace velmora {

ReplyLimit::ReplyLimit(QNetworkReply& reply, qint64 limit) : m_exceeded(std::make_shared<bool>(false))
{
    QObject::connect(&reply, &QNetworkReply::downloadProgress, &reply,
        [reply = &reply, limit, exceeded = m_exceeded](qint64 received, qint64) {
            if (received > limit && !*exceeded) {
                *exceeded = true;
                // abort() emits finished() before returning, so the flag is already set.
                reply->abort();
            }
        });
}

} // namespace velmora
