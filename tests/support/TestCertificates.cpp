/*
 * Builds a throwaway certificate authority and a server certificate signed by it. It runs the
 * openssl command three times in a temporary folder, then loads the resulting PEM files into Qt
 * types. The first failing step leaves its message in Error and Ok false. TestCertificates keeps
 * the result, good or bad, in a function-local static, so openssl runs at most once per process
 * and every caller shares the same certificates.
 */
#include "support/TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// Succeeds only on a normal exit with code 0 within 60 seconds. Otherwise Error gets the command
// line, Qt's process error text and openssl's stderr, which also covers openssl not starting at
// all.
bool RunOpenssl(const QString &Folder, const QStringList &Arguments, QString &Error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(Folder);
    openssl.start(QStringLiteral("openssl"), Arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        Error = QStringLiteral("openssl %1: %2 %3")
                    .arg(Arguments.join(QLatin1Char(' ')), openssl.errorString(),
                         QString::fromLocal8Bit(openssl.readAllStandardError()));
        return false;
    }
    return true;
}

QByteArray ReadAll(const QString &Path)
{
    QFile file(Path);
    // An unreadable file yields empty bytes, which the loaders below turn into null objects, so Ok
    // comes out false.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TTestCertificates Make()
{
    TTestCertificates made;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        made.Error = QStringLiteral("no temporary folder");
        return made;
    }
    const QString folder = dir.path();
    // Shared key options: a fresh P-256 EC key, written unencrypted (-nodes) so QSslKey can load
    // it without a passphrase.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    {
        // The inner scope closes the extension file, flushing it, before the signing step reads
        // it.
        QFile ext(folder + QStringLiteral("/server.ext"));
        if (!ext.open(QIODevice::WriteOnly)) {
            made.Error = QStringLiteral("cannot write server.ext");
            return made;
        }
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n");
    }
    // Chained with || so the first failure stops the rest and its message stays in Error. The
    // steps are the self-signed authority, then the server key and request, then the request
    // signed by the authority with the server extensions; both certificates last two days.
    if (!RunOpenssl(folder,
                    QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                        QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                    QStringLiteral("-out"), QStringLiteral("ca.crt"), QStringLiteral("-days"),
                                    QStringLiteral("2"), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=Test Authority"), QStringLiteral("-addext"),
                                    QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                    QStringLiteral("-addext"),
                                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                    made.Error) ||
        !RunOpenssl(folder,
                    QStringList{QStringLiteral("req")} + ecKey +
                        QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                    QStringLiteral("-out"), QStringLiteral("server.csr"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                    made.Error) ||
        !RunOpenssl(folder,
                    {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                     QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
                     QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                    made.Error))
        return made;
    made.Authority = QSslCertificate(ReadAll(folder + QStringLiteral("/ca.crt")), QSsl::Pem);
    made.Server = QSslCertificate(ReadAll(folder + QStringLiteral("/server.crt")), QSsl::Pem);
    made.ServerKey = QSslKey(ReadAll(folder + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem);
    made.Ok = !made.Authority.isNull() && !made.Server.isNull() && !made.ServerKey.isNull();
    if (!made.Ok)
        made.Error = QStringLiteral("the certificates made by openssl do not load");
    return made;
}

} // namespace

const TTestCertificates &TestCertificates()
{
    static const TTestCertificates Made = Make();
    return Made;
}
