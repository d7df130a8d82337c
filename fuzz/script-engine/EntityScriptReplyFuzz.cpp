// Status replies from the entity-script server: any bytes must answer the waiting question once
// with what they hold, or be dropped, and a lost server must still answer what was left.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>

#include <EntityScriptClient.h>
#include <NodeType.h>

namespace {

class FixedServer : public EntityScriptTransport {
public:
    QUuid entityScriptServer() override { return server; }
    bool hasNode(const QUuid&) override { return false; }
    bool ownNodeIsEntityScriptServer() override { return false; }
    bool send(const QUuid&, Kind, const QByteArray&) override { return true; }
    const QUuid server{QUuid::createUuid()};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("zorb.*.warning=false\nzorb.*.debug=false"));
        return true;
    }();
    (void)quiet;
    static const auto transport = std::make_shared<FixedServer>();
    // A fresh client asks once, so the question carries ID 1, as the seeds do.
    EntityScriptClient client(transport);
    int calls = 0;
    bool received = false;
    const MessageID asked = client.getEntityServerScriptStatus(
        QUuid(), [&](bool responseReceived, bool isRunning, EntityScriptStatus status, const QString& errorInfo) {
            ++calls;
            received = responseReceived;
            if (!responseReceived &&
                (isRunning || status != EntityScriptStatus::ERROR_LOADING_SCRIPT || !errorInfo.isEmpty())) {
                std::abort();
            }
        });
    if (asked != 1) {
        std::abort();
    }
    const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<int>(size));
    client.handleGetScriptStatusReply(reply, transport->server);
    // A second copy of the same reply finds nothing left to answer.
    client.handleGetScriptStatusReply(reply, transport->server);
    if (calls > 1) {
        std::abort();
    }
    client.handleNodeGone(transport->server, NodeType::EntityScriptServer);
    if (calls != 1 || (received && size < 5)) {
        std::abort();
    }
    return 0;
}
