#include "HMACAuth.h"

#include <QtCore/QUuid>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "NetworkLogging.h"

namespace {

const char* digestName(HMACAuth::Method method) {
    switch (method) {
    case HMACAuth::Method::MD5:
        return "MD5";
    case HMACAuth::Method::SHA1:
        return "SHA1";
    case HMACAuth::Method::SHA224:
        return "SHA224";
    case HMACAuth::Method::SHA256:
        return "SHA256";
    case HMACAuth::Method::RIPEMD160:
        return "RIPEMD160";
    }
    return nullptr;
}

// One HMAC implementation fetched for the whole process; contexts are made from it.
EVP_MAC* hmacAlgorithm() {
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    return mac;
}

constexpr int MAX_DIGEST_SIZE = 64;

} // namespace

HMACAuth::HMACAuth(Method method) : _method(method) {
    if (EVP_MAC* mac = hmacAlgorithm()) {
        _context = EVP_MAC_CTX_new(mac);
    }
}

HMACAuth::~HMACAuth() {
    EVP_MAC_CTX_free(_context);
}

bool HMACAuth::initialise() {
    const char* digest = digestName(_method);
    if (!_context || !digest) {
        return false;
    }
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
        OSSL_PARAM_construct_end(),
    };
    return EVP_MAC_init(_context, reinterpret_cast<const unsigned char*>(_key.constData()), _key.size(), params) == 1;
}

bool HMACAuth::setKeyFromUuid(const QUuid& uuidKey) {
    QMutexLocker lock(&_lock);
    const int method = static_cast<int>(_method);
    if (method < 0 || method > static_cast<int>(Method::RIPEMD160)) {
        _keyed = false;
        return false;
    }
    _key = uuidKey.toRfc4122();
    _keyed = initialise();
    return _keyed;
}

bool HMACAuth::addData(const char* data, int dataLen) {
    QMutexLocker lock(&_lock);
    if (!_keyed || dataLen < 0) {
        return false;
    }
    return EVP_MAC_update(_context, reinterpret_cast<const unsigned char*>(data), dataLen) == 1;
}

HMACAuth::HMACHash HMACAuth::finish() {
    QMutexLocker lock(&_lock);
    HMACHash hashValue(MAX_DIGEST_SIZE, 0);
    size_t length = 0;
    if (_keyed && EVP_MAC_final(_context, hashValue.data(), &length, hashValue.size()) == 1) {
        hashValue.resize(length);
    } else {
        qCWarning(networking) << "Error occured calling HMAC_Final";
    }
    if (_keyed) {
        // No key and no parameters: the context restarts with the key it has, without a new fetch.
        _keyed = EVP_MAC_init(_context, nullptr, 0, nullptr) == 1;
    }
    return hashValue;
}

bool HMACAuth::hashData(HMACHash& hashResult, const char* data, int dataLen) {
    QMutexLocker lock(&_lock);
    if (!addData(data, dataLen)) {
        qCWarning(networking) << "Error occured calling HMACAuth::addData()";
        return false;
    }
    hashResult = finish();
    return true;
}
