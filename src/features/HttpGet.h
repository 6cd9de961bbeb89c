#pragma once

#include <QByteArray>
#include <QUrl>

namespace features {

// A GET that waits for its answer while the event loop keeps turning, so the window stays
// responsive. The body of a successful answer is returned; a failed request, an HTTP error
// status, a redirect, an answer larger than maxBytes or nothing within timeoutMs give "".
class HttpGet
{
public:
    static QByteArray fetch(const QUrl &url, int timeoutMs, qint64 maxBytes = 4096);
};

} // namespace features
