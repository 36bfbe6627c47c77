#pragma once
// What the plugin store needs of the program's download client (which lives above this layer): one
// GET at a time, its whole body or its failure handed over on the GUI thread.

#include <QByteArray>
#include <QString>

#include <functional>

class IPluginStoreClient
{
public:
    // The whole body of a finished transfer, and the Content-Type the server sent it with (empty
    // when it sent none).
    using TDone = std::function<void(const QByteArray &Body, const QString &ContentType)>;
    // A transfer that ended without a body, and why. ErrorCode is the status of an answer that was
    // an HTTP error (an error status or a redirect, which is not followed); -1 for every other
    // failure (no answer, or an answer that did not bring the whole body).
    using TFailed = std::function<void(int ErrorCode, const QString &Why)>;

    virtual ~IPluginStoreClient() = default;
    // Starts a GET of Url and returns at once; one of the two handlers runs when it ends (a handler
    // may start the next transfer). False, changing nothing, while a transfer is under way.
    virtual bool Get(const QString &Url, TDone Done, TFailed Failed) = 0;
    virtual bool Busy() const = 0;
};
