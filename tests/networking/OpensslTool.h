#pragma once

// The openssl command-line tool as an independent checker of our keys and signatures.

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

namespace zorb::test {

inline QByteArray runOpenssl(const QStringList& arguments, int* exitCode) {
    QProcess openssl;
    openssl.start("openssl", arguments);
    if (!openssl.waitForFinished(30000)) {
        *exitCode = -1;
        return {};
    }
    *exitCode = openssl.exitStatus() == QProcess::NormalExit ? openssl.exitCode() : -1;
    return openssl.readAll();
}

// Whether `openssl dgst -sha256 -verify` accepts the RSA signature of the bytes under the PKCS #1
// DER public key.
inline bool opensslVerifies(const QByteArray& publicKeyDer, const QByteArray& signature,
                            const QByteArray& signedBytes) {
    QTemporaryDir dir;
    auto writeFile = [&dir](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    if (!writeFile("public.der", publicKeyDer) || !writeFile("signature.bin", signature) ||
        !writeFile("signed.bin", signedBytes)) {
        return false;
    }
    int exitCode = 0;
    runOpenssl({"rsa", "-pubin", "-inform", "DER", "-RSAPublicKey_in", "-in", dir.filePath("public.der"), "-out",
                dir.filePath("public.pem")},
               &exitCode);
    if (exitCode != 0) {
        return false;
    }
    const QByteArray output = runOpenssl({"dgst", "-sha256", "-verify", dir.filePath("public.pem"), "-signature",
                                          dir.filePath("signature.bin"), dir.filePath("signed.bin")},
                                         &exitCode);
    return exitCode == 0 && output.contains("Verified OK");
}

} // namespace zorb::test
