#pragma once

#include <QtGlobal>

#include <memory>

class QNetworkReply;

namespace velmora {

// Holds a QNetworkReply read whole (readAll once it finished) to a bound:
// once more than `limit` body bytes arrived the reply is aborted, so it
// ends as OperationCanceledError and exceeded() says why, before the
// answer fills memory. Keep the returned watch while the reply runs.
class ReplyLimit {
public:
    ReplyLimit(QNetworkReply& reply, qint64 limit);

    bool exceeded() const { return *m_exceeded; }

private:
    std::shared_ptr<bool> m_exceeded;
};

} // namespace velmora
