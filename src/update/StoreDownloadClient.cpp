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
    QObject::connect(&FHttp, &TauCustomHTTP::AnyError, &FHttp, [this] {
        const TFailed failed = std::move(FFailed);
        FDone = nullptr;
        if (failed)
            failed(FHttp.HTTPErrorCode, FHttp.LastError());
    });
}

bool TStoreDownloadClient::Get(const QString &Url, TDone Done, TFailed Failed)
{
    if (FHttp.Busy())
        return false;
    FHttp.ReleaseTransferData();
    FHttp.SetURL(Url);
    FDone = std::move(Done);
    FFailed = std::move(Failed);
    if (!FHttp.Read()) {
        FDone = nullptr;
        FFailed = nullptr;
        return false;
    }
    return true;
}
