// The receive path of the node list (version check, sender lookup, HMAC-MD5 compare, dispatch to
// a listener on another thread) against a bare recvmmsg loop on the same traffic, and the
// domain-list reader per node record.

#include <atomic>
#include <cstring>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DomainServerPackets.h"
#include "HMACAuth.h"
#include "LimitedNodeList.h"
#include "PacketReceiver.h"
#include "udt/Socket.h"

namespace {

constexpr int BATCH = 256;
constexpr int PAYLOAD = 100;

int udpSocket(sockaddr_in& bound) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int buffer = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    bound = {};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof(bound));
    socklen_t length = sizeof(bound);
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return fd;
}

void sendBatch(int fd, const QByteArray& datagram, const sockaddr_in& to) {
    for (int i = 0; i < BATCH; ++i) {
        sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
    }
}

QByteArray signedDatagram(HMACAuth& auth, NLPacket::LocalID source) {
    auto packet = NLPacket::create(PacketType::AvatarData);
    packet->write(QByteArray(PAYLOAD, 'a'));
    packet->writeSourceID(source);
    packet->writeVerificationHash(auth);
    return QByteArray(packet->getData(), int(packet->getDataSize()));
}

class Listener : public QObject {
public:
    std::atomic<int> received{0};
    void handle(QSharedPointer<ReceivedMessage>, SharedNodePointer) { received.fetch_add(1); }
};

// The floor: the same datagrams read in batches of 64 by recvmmsg and nothing else.
void BM_RecvmmsgFloor(benchmark::State& state) {
    sockaddr_in senderAddress, receiverAddress;
    const int sender = udpSocket(senderAddress);
    const int receiver = udpSocket(receiverAddress);
    HMACAuth auth;
    auth.setKeyFromUuid(QUuid::createUuid());
    const QByteArray datagram = signedDatagram(auth, 7);
    char buffers[64][1500];
    iovec vectors[64];
    mmsghdr messages[64];
    for (int i = 0; i < 64; ++i) {
        vectors[i] = {buffers[i], sizeof(buffers[i])};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    int64_t received = 0;
    for (auto _ : state) {
        sendBatch(sender, datagram, receiverAddress);
        int got = 0;
        while (got < BATCH) {
            const int n = recvmmsg(receiver, messages, 64, MSG_DONTWAIT, nullptr);
            if (n > 0) {
                got += n;
            } else if (n < 0) {
                break; // a datagram lost on a loaded machine: count what came
            }
        }
        received += got;
    }
    state.SetItemsProcessed(received);
    close(sender);
    close(receiver);
}
BENCHMARK(BM_RecvmmsgFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_VerifyAndDispatch(benchmark::State& state) {
    QLoggingCategory::setFilterRules("zorb.networking*=false");
    LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
    qputenv("ZORB_STUN_SERVER", "");
    sockaddr_in senderAddress;
    const int sender = udpSocket(senderAddress);
    LimitedNodeList list;
    const QUuid secret = QUuid::createUuid();
    const SockAddr senderSockAddr(SocketType::UDP, QHostAddress(QHostAddress::LocalHost),
                                  ntohs(senderAddress.sin_port));
    list.insertOrUpdateNode(QUuid::createUuid(), NodeType::AvatarMixer, senderSockAddr, senderSockAddr, 7, false, false,
                            secret);
    HMACAuth auth;
    auth.setKeyFromUuid(secret);
    const QByteArray datagram = signedDatagram(auth, 7);

    QThread listenerThread;
    Listener listener;
    listener.moveToThread(&listenerThread);
    listenerThread.start();
    list.getPacketReceiver().registerListener(
        PacketType::AvatarData, PacketReceiver::makeSourcedListenerReference<Listener>(&listener, &Listener::handle));

    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(list.getNodeSocket().localPort(SocketType::UDP));
    int64_t received = 0;
    for (auto _ : state) {
        const int before = listener.received.load();
        sendBatch(sender, datagram, to);
        QElapsedTimer timer;
        timer.start();
        while (listener.received.load() - before < BATCH && timer.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        received += listener.received.load() - before;
    }
    state.SetItemsProcessed(received);
    listenerThread.quit();
    listenerThread.wait();
    close(sender);
}
BENCHMARK(BM_VerifyAndDispatch)->UseRealTime()->Unit(benchmark::kMicrosecond);

QByteArray domainListPayload(int records) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << QUuid::createUuid() << quint16(1) << QUuid::createUuid() << quint16(100) << qint32(2049) << true
           << quint64(0) << quint64(0) << quint64(0) << true;
    const SockAddr address(SocketType::UDP, QHostAddress("10.1.2.3"), 4000);
    for (int i = 0; i < records; ++i) {
        stream << qint8('I') << QUuid::createUuid() << qint8(1) << address << qint8(1) << address << qint32(0) << false
               << quint16(i) << QUuid::createUuid();
    }
    return out;
}

void BM_DomainListParse(benchmark::State& state) {
    const QByteArray payload = domainListPayload(int(state.range(0)));
    DomainListHeader header;
    std::vector<NodeRecord> records;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DomainServerPackets::readDomainList(payload, header, records));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DomainListParse)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
