#pragma once

// The keyed-hash context of one peer: HMAC keyed with the connection secret (MD5 for nodes).

#include <cstdint>
#include <vector>

#include <QtCore/QRecursiveMutex>

class QUuid;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

class HMACAuth {
public:
    enum class Method { MD5 = 0, SHA1, SHA224, SHA256, RIPEMD160 };
    using HMACHash = std::vector<uint8_t>;

    explicit HMACAuth(Method method = Method::MD5);
    ~HMACAuth();
    HMACAuth(const HMACAuth&) = delete;
    HMACAuth& operator=(const HMACAuth&) = delete;

    // The UUID's 16 bytes in RFC 4122 order are the key.
    bool setKeyFromUuid(const QUuid& uuidKey);
    bool addData(const char* data, int dataLen);
    // The digest of everything added since the last finish; the context then starts afresh.
    HMACHash finish();
    // addData and finish under one lock, so no other packet's bytes mix in.
    bool hashData(HMACHash& hashResult, const char* data, int dataLen);

private:
    bool initialise();

    QRecursiveMutex _lock;
    EVP_MAC_CTX* _context{nullptr};
    Method _method;
    QByteArray _key;
    bool _keyed{false};
};
