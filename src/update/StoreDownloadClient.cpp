/*
 * Adapts the program's download client to the plugin store's interface: Get keeps the caller's two
 * handlers and starts one transfer, and the client's Done or AnyError signal then runs the
 * matching handler. Each signal handler clears both stored handlers before calling the one it
 * took, so that handler can start the next Get at once.
 */
#include "update/StoreDownloadClient.h"

#include <utility>

TStoreDownloadClient::TStoreDownloadClient()
{
    FHttp.SetMaxSize(MaxBodySize);
    QObject::connect(&FHttp, &TauCustomHTTP::Done, &FHttp,
                     [this](const QString &, qint64, const QByteArray &Data) {
                         // The handler may start the next transfer, which brings handlers of its own.
                         const TDone done = std::move(FDone);
                         FFailed = nullptr;
                         if (done)
                             done(Data, FHttp.ResponseContentType());
                     });
    // Raised before AnyError, for an error status or a redirect.
    QObject::connect(&FHttp, &TauCustomHTTP::HTTPError, &FHttp,
                     [this](int ErrorCode) { FHttpErrorCode = ErrorCode; });
    QObject::connect(&FHttp, &TauCustomHTTP::AnyError, &FHttp, [this] {
        const TFailed failed = std::move(FFailed);
        FDone = nullptr;
        // The code is taken and reset to -1 here, so a failure without an HTTP status reports -1
        // rather than an earlier transfer's code.
        const int errorCode = std::exchange(FHttpErrorCode, -1);
        if (failed)
            failed(errorCode, FHttp.LastError());
    });
}

bool TStoreDownloadClient::Get(const QString &Url, TDone Done, TFailed Failed)
{
    if (FHttp.Busy())
        return false;
    FHttp.ReleaseTransferData();
    FHttp.SetURL(Url);
    FHttpErrorCode = -1;
    FDone = std::move(Done);
    FFailed = std::move(Failed);
    // When the transfer does not start, both handlers are dropped, so none is kept for a transfer
    // that never ran.
    if (!FHttp.Read()) {
        FDone = nullptr;
        FFailed = nullptr;
        return false;
    }
    return true;
}
