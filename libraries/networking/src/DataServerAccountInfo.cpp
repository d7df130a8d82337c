// The stored account of one directory service: token, profile values, key pair and domain keys.

#include "DataServerAccountInfo.h"

#include <utility>

#include <QtCore/QDataStream>
#include <QtCore/QJsonObject>

#include <openssl/evp.h>

#include <VariantConversions.h>

#include "NetworkLogging.h"

DataServerAccountInfo::DataServerAccountInfo(const DataServerAccountInfo& otherInfo)
    : QObject(), _accessToken(otherInfo._accessToken), _username(otherInfo._username),
      _xmppPassword(otherInfo._xmppPassword), _discourseApiKey(otherInfo._discourseApiKey),
      _domainID(otherInfo._domainID), _temporaryDomainID(otherInfo._temporaryDomainID),
      _temporaryDomainApiKey(otherInfo._temporaryDomainApiKey), _privateKey(otherInfo._privateKey) {}

DataServerAccountInfo& DataServerAccountInfo::operator=(const DataServerAccountInfo& otherInfo) {
    DataServerAccountInfo temp(otherInfo);
    swap(temp);
    return *this;
}

void DataServerAccountInfo::swap(DataServerAccountInfo& otherInfo) {
    using std::swap;
    swap(_accessToken.token, otherInfo._accessToken.token);
    swap(_accessToken.refreshToken, otherInfo._accessToken.refreshToken);
    swap(_accessToken.expiryTimestamp, otherInfo._accessToken.expiryTimestamp);
    swap(_accessToken.tokenType, otherInfo._accessToken.tokenType);
    swap(_username, otherInfo._username);
    swap(_xmppPassword, otherInfo._xmppPassword);
    swap(_discourseApiKey, otherInfo._discourseApiKey);
    swap(_domainID, otherInfo._domainID);
    swap(_temporaryDomainID, otherInfo._temporaryDomainID);
    swap(_temporaryDomainApiKey, otherInfo._temporaryDomainApiKey);
    swap(_privateKey, otherInfo._privateKey);
}

void DataServerAccountInfo::registerType() {
    static const bool registered = [] {
        qRegisterMetaType<DataServerAccountInfo>("DataServerAccountInfo");
        qRegisterMetaTypeStreamOperators<DataServerAccountInfo>("DataServerAccountInfo");
        return true;
    }();
    Q_UNUSED(registered);
}

void DataServerAccountInfo::setAccessTokenFromJSON(const QJsonObject& jsonObject, qint64 nowMs) {
    _accessToken = OAuthAccessToken(jsonObject, nowMs);
}

void DataServerAccountInfo::setUsername(const QString& username) {
    if (_username != username) {
        _username = username;
        qCDebug(networking) << "Username changed to" << username;
    }
}

void DataServerAccountInfo::setProfileInfoFromJSON(const QJsonObject& jsonObject) {
    const QJsonObject user = jsonObject.value("data").toObject().value("user").toObject();
    setUsername(user.value("username").toString());
    _xmppPassword = user.value("xmpp_password").toString();
    _discourseApiKey = user.value("discourse_api_key").toString();
}

QByteArray DataServerAccountInfo::usernameSignaturePlaintext(const QUuid& connectionToken) const {
    return _username.toLower().toUtf8().append(connectionToken.toRfc4122());
}

QByteArray DataServerAccountInfo::getUsernameSignature(const QUuid& connectionToken) const {
    QByteArray signature;
    if (!_privateKey.isEmpty()) {
        const auto* keyBytes = reinterpret_cast<const unsigned char*>(_privateKey.constData());
        EVP_PKEY* key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &keyBytes, _privateKey.size());
        if (!key) {
            qCDebug(networking) << "Could not create RSA struct from QByteArray private key.";
        } else {
            // SHA-256 digest signed with PKCS #1 v1.5 padding, the RSA default.
            const QByteArray plaintext = usernameSignaturePlaintext(connectionToken);
            EVP_MD_CTX* digest = EVP_MD_CTX_new();
            size_t length = 0;
            if (digest && EVP_DigestSignInit(digest, nullptr, EVP_sha256(), nullptr, key) > 0 &&
                EVP_DigestSignUpdate(digest, plaintext.constData(), static_cast<size_t>(plaintext.size())) > 0 &&
                EVP_DigestSignFinal(digest, nullptr, &length) > 0) {
                signature.resize(static_cast<int>(length));
                if (EVP_DigestSignFinal(digest, reinterpret_cast<unsigned char*>(signature.data()), &length) > 0) {
                    signature.resize(static_cast<int>(length));
                } else {
                    signature.clear();
                }
            }
            EVP_MD_CTX_free(digest);
            EVP_PKEY_free(key);
        }
    }

    if (!signature.isEmpty()) {
        qCDebug(networking) << "Returning username" << _username << "signed with connection UUID"
                            << uuidStringWithoutCurlyBraces(connectionToken);
    } else {
        qCDebug(networking) << "Error signing username with connection token";
        qCDebug(networking) << "Will re-attempt on next domain-server check in.";
    }
    return signature;
}

bool DataServerAccountInfo::operator==(const DataServerAccountInfo& other) const {
    return _accessToken.token == other._accessToken.token &&
           _accessToken.refreshToken == other._accessToken.refreshToken &&
           _accessToken.expiryTimestamp == other._accessToken.expiryTimestamp &&
           _accessToken.tokenType == other._accessToken.tokenType && _username == other._username &&
           _xmppPassword == other._xmppPassword && _discourseApiKey == other._discourseApiKey &&
           _domainID == other._domainID && _temporaryDomainID == other._temporaryDomainID &&
           _temporaryDomainApiKey == other._temporaryDomainApiKey && _privateKey == other._privateKey;
}

QDataStream& operator<<(QDataStream& out, const DataServerAccountInfo& info) {
    out << info._accessToken << info._username << info._xmppPassword << info._discourseApiKey << QUuid()
        << info._privateKey << info._domainID << info._temporaryDomainID << info._temporaryDomainApiKey;
    return out;
}

QDataStream& operator>>(QDataStream& in, DataServerAccountInfo& info) {
    QUuid reserved;
    in >> info._accessToken >> info._username >> info._xmppPassword >> info._discourseApiKey >> reserved >>
        info._privateKey >> info._domainID >> info._temporaryDomainID >> info._temporaryDomainApiKey;
    return in;
}
