#pragma once
// The plugin store's downloads through the program's download client.

#include "shell/auCustomHTTP.h"
#include "telemetry/PluginStoreClient.h"

class TStoreDownloadClient : public IPluginStoreClient
{
public:
    TStoreDownloadClient();

    bool Get(const QString &Url, TDone Done, TFailed Failed) override;
    bool Busy() const override { return FHttp.Busy(); }

    // The client itself (certificate authorities, timeouts).
    TauCustomHTTP &Http() { return FHttp; }

private:
    TauCustomHTTP FHttp;
    TDone FDone;
    TFailed FFailed;
};
