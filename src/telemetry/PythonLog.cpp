#include "telemetry/PythonLog.h"

#include "core/Log.h"

#include <QString>

void PyBridgeLog(TPyLogLevel Level, std::string_view Text)
{
    const QString text = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
    switch (Level) {
    case TPyLogLevel::Info:
        LogMessage(etInfo, text);
        break;
    case TPyLogLevel::Warning:
        LogMessage(etWarning, text);
        break;
    case TPyLogLevel::Error:
        LogMessage(etError, text);
        break;
    }
}
