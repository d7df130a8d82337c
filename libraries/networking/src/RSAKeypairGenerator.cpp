// Makes a 2048-bit RSA key pair on a thread of the global pool and hands it back as PKCS #1 DER bytes.

#include "RSAKeypairGenerator.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "NetworkLogging.h"

namespace {
constexpr int KEY_BITS = 2048;
}

RSAKeypairGenerator::RSAKeypairGenerator(QObject* parent) : QObject(parent) {}

void RSAKeypairGenerator::run() {
    generateKeypair();
}

void RSAKeypairGenerator::generateKeypair() {
    qCDebug(networking) << "KEYPAIR: thread started";

    // OpenSSL seeds itself from the system; nothing here touches the C library's generator.
    EVP_PKEY* keyPair = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    const bool generated = context && EVP_PKEY_keygen_init(context) > 0 &&
                           EVP_PKEY_CTX_set_rsa_keygen_bits(context, KEY_BITS) > 0 &&
                           EVP_PKEY_generate(context, &keyPair) > 0;
    EVP_PKEY_CTX_free(context);
    if (!generated) {
        qCDebug(networking) << "Error generating 2048-bit RSA Keypair -" << ERR_get_error();
        EVP_PKEY_free(keyPair);
        Q_EMIT errorGeneratingKeypair();
        return;
    }
    qCDebug(networking) << "KEYPAIR: OpenSSL generated a" << KEY_BITS << "bit RSA key-pair";

    // For an RSA key these are the PKCS #1 RSAPublicKey and RSAPrivateKey forms.
    unsigned char* publicKeyDER = nullptr;
    unsigned char* privateKeyDER = nullptr;
    const int publicKeyLength = i2d_PublicKey(keyPair, &publicKeyDER);
    const int privateKeyLength = i2d_PrivateKey(keyPair, &privateKeyDER);
    if (publicKeyLength <= 0 || privateKeyLength <= 0) {
        qCDebug(networking) << "Error getting DER public or private key from RSA struct -" << ERR_get_error();
        OPENSSL_free(publicKeyDER);
        OPENSSL_clear_free(privateKeyDER, privateKeyLength > 0 ? privateKeyLength : 0);
        EVP_PKEY_free(keyPair);
        Q_EMIT errorGeneratingKeypair();
        return;
    }

    _publicKey = QByteArray(reinterpret_cast<const char*>(publicKeyDER), publicKeyLength);
    _privateKey = QByteArray(reinterpret_cast<const char*>(privateKeyDER), privateKeyLength);
    OPENSSL_free(publicKeyDER);
    OPENSSL_clear_free(privateKeyDER, privateKeyLength);
    EVP_PKEY_free(keyPair);

    qCDebug(networking) << "KEYPAIR: emitting generated signal and finishing";
    Q_EMIT generatedKeypair(_publicKey, _privateKey);
}
