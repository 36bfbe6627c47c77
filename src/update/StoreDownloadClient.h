#pragma once
// The plugin store's downloads through the program's download client.

#include "telemetry/PluginStoreClient.h"
#include "update/auCustomHTTP.h"

class TStoreDownloadClient : public IPluginStoreClient
{
public:
    // The index and the plugin scripts are small: a larger answer fails rather than fill the memory.
    static constexpr qint64 MaxBodySize = 16 * 1024 * 1024;

    TStoreDownloadClient();

    bool Get(const QString &Url, TDone Done, TFailed Failed) override;
    bool Busy() const override { return FHttp.Busy(); }

    // The client itself (certificate authorities, timeouts).
    TauCustomHTTP &Http() { return FHttp; }

private:
    TauCustomHTTP FHttp;
    TDone FDone;
    TFailed FFailed;
    // The client's HTTP-error event for the transfer under way; -1 while it has raised none.
    int FHttpErrorCode = -1;
};
