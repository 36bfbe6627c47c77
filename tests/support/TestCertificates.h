#pragma once
// A certificate authority of the test run's own and a server certificate for 127.0.0.1 signed by
// it, made once per test program with the openssl command in a temporary folder. A client trusts
// the server only when it is given the authority's certificate.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

struct TTestCertificates
{
    bool Ok = false;
    QString Error; // why they could not be made
    QSslCertificate Authority;
    QSslCertificate Server;
    QSslKey ServerKey;
};

const TTestCertificates &TestCertificates();
