// The plugin store's index "plugins.json" as a web server delivers it. Every entry the store would
// take must stay below the plugins folder, name a meta script whose main script is taken too, and
// the parsed index must come back the same through the program's JSON writer.

#include "FuzzSupport.h"

#include "core/BrixJson.h"
#include "telemetry/PluginIndex.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    const TPluginMetas metas = ParsePluginIndex(text);

    TPluginMetas again;
    XQZ_FUZZ_CHECK(Trec4Json<TPluginMetas>::J2Rec(Trec4Json<TPluginMetas>::Rec2J(metas), again),
                   "the written index does not read back");
    XQZ_FUZZ_CHECK(again.plugins.size() == metas.plugins.size(), "the written index lost entries");

    const QString app = QStringLiteral("/nonexistent-xqz-app/");
    for (std::size_t i = 0; i < metas.plugins.size(); ++i) {
        const TPluginMeta &meta = metas.plugins[i];
        XQZ_FUZZ_CHECK(again.plugins[i].path == meta.path && again.plugins[i].name == meta.name &&
                           again.plugins[i].version == meta.version,
                       "an entry reads back differently");
        if (!IsStoreIndexPath(meta.path))
            continue;
        const QString main = MainScriptPath(meta.path);
        XQZ_FUZZ_CHECK(main != meta.path && IsStorePluginPath(main),
                       "the main script of an entry is not taken");
        for (const QString &file : {meta.path, main}) {
            const std::optional<QString> target = StorePluginFile(app, file);
            XQZ_FUZZ_CHECK(target.has_value(), "an entry's file has no place");
            XQZ_FUZZ_CHECK(QDir::cleanPath(*target).startsWith(app + QStringLiteral("plugins/")),
                           "an entry's file leaves the plugins folder");
        }
    }
    return 0;
}
