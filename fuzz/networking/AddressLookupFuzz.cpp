// Typed and linked addresses and the directory service's replies to their lookups come from outside:
// any text must be followed or refused cleanly. The first byte picks which one the rest is.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtNetwork/QNetworkReply>

#include <AddressManager.h>

namespace {
// A finished reply holding the fuzzed body, as the account manager hands it over.
class BodyReply : public QNetworkReply {
public:
    BodyReply(const QByteArray& body, int trigger, const QString& overridePath) : _body(body) {
        setProperty("lookup_trigger", trigger);
        setProperty("override_path", overridePath);
        setUrl(QUrl("https://directory.example.test/api/v1/places/x"));
        open(QIODevice::ReadOnly);
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return _body.size() - _offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 count = qMin(maxSize, qint64(_body.size()) - _offset);
        memcpy(data, _body.constData() + _offset, size_t(count));
        _offset += count;
        return count;
    }

private:
    QByteArray _body;
    qint64 _offset{0};
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        qInstallMessageHandler(quiet);
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
    if (size == 0) {
        return 0;
    }
    AddressManager manager;
    manager.setPositionGetter([] { return glm::vec3(1.0f); });
    manager.setOrientationGetter([] { return glm::quat(1.0f, 0.0f, 0.0f, 0.0f); });
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    switch (data[0] % 3) {
    case 0:
        manager.handleLookupString(QString::fromUtf8(rest));
        break;
    case 1: {
        BodyReply reply(rest, data[0] / 3 % 9, data[0] & 0x80 ? "/1,2,3" : "");
        manager.handleAPIResponse(&reply);
        break;
    }
    default:
        manager.handleViewpoint(QString::fromUtf8(rest), data[0] & 0x40, AddressManager::UserInput, data[0] & 0x80);
        break;
    }
    return 0;
}
