// Reliable bulk transfer over loopback: this transport against TCP and against UDT4, the classic
// reliable-UDP library. Goodput is the transferred payload per second; "cpu_per_MB" is the
// process's CPU time (all threads, both ends) per MiB.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <udt/udt.h>

#include "udt/Socket.h"

namespace {

constexpr int64_t TRANSFER_BYTES = 32 * 1024 * 1024;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void report(benchmark::State& state, double cpuSeconds) {
    const double megabytes = double(TRANSFER_BYTES) * state.iterations() / (1024.0 * 1024.0);
    state.SetBytesProcessed(TRANSFER_BYTES * state.iterations());
    state.counters["cpu_ms_per_MB"] = cpuSeconds * 1000.0 / megabytes;
}

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "ReliableTransferBenchmark";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

void BM_ThisTransport(benchmark::State& state) {
    application();
    const bool ordered = state.range(0) != 0;
    double cpu = 0;
    for (auto _ : state) {
        udt::Socket sender(nullptr, true);
        udt::Socket receiver(nullptr, true);
        sender.bind(SocketType::UDP, QHostAddress::LocalHost, 0);
        receiver.bind(SocketType::UDP, QHostAddress::LocalHost, 0);
        int64_t received = 0;
        QEventLoop loop;
        auto count = [&](std::unique_ptr<udt::Packet> packet) {
            received += packet->getPayloadSize();
            if (received >= TRANSFER_BYTES) {
                loop.quit();
            }
        };
        receiver.setMessageHandler(count);
        receiver.setPacketHandler(count);
        const double cpuBefore = processCpuSeconds();
        auto list = udt::PacketList::create(0, QByteArray(), true, ordered);
        const QByteArray block(1000, 'x');
        for (int64_t written = 0; written < TRANSFER_BYTES; written += block.size()) {
            list->write(block);
        }
        list->closeCurrentPacket();
        sender.writePacketList(std::move(list),
                               SockAddr(SocketType::UDP, QHostAddress::LocalHost, receiver.localPort(SocketType::UDP)));
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += processCpuSeconds() - cpuBefore;
        if (received < TRANSFER_BYTES) {
            state.SkipWithError("transfer did not finish");
        }
    }
    report(state, cpu);
}
BENCHMARK(BM_ThisTransport)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_TcpLoopback(benchmark::State& state) {
    double cpu = 0;
    for (auto _ : state) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        const double cpuBefore = processCpuSeconds();
        std::thread sender([address] {
            const int client = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
            std::vector<char> block(64 * 1024, 'x');
            for (int64_t sent = 0; sent < TRANSFER_BYTES;) {
                const ssize_t result =
                    ::send(client, block.data(), std::min<int64_t>(block.size(), TRANSFER_BYTES - sent), 0);
                if (result <= 0) {
                    break;
                }
                sent += result;
            }
            ::close(client);
        });
        const int server = ::accept(listener, nullptr, nullptr);
        std::vector<char> buffer(64 * 1024);
        int64_t received = 0;
        while (received < TRANSFER_BYTES) {
            const ssize_t result = ::recv(server, buffer.data(), buffer.size(), 0);
            if (result <= 0) {
                break;
            }
            received += result;
        }
        sender.join();
        cpu += processCpuSeconds() - cpuBefore;
        ::close(server);
        ::close(listener);
    }
    report(state, cpu);
}
BENCHMARK(BM_TcpLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Udt4Loopback(benchmark::State& state) {
    UDT::startup();
    double cpu = 0;
    for (auto _ : state) {
        UDTSOCKET listener = UDT::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        UDT::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        UDT::listen(listener, 1);
        UDT::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        const double cpuBefore = processCpuSeconds();
        std::thread sender([address] {
            UDTSOCKET client = UDT::socket(AF_INET, SOCK_STREAM, 0);
            UDT::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
            std::vector<char> block(64 * 1024, 'x');
            for (int64_t sent = 0; sent < TRANSFER_BYTES;) {
                const int result =
                    UDT::send(client, block.data(), int(std::min<int64_t>(block.size(), TRANSFER_BYTES - sent)), 0);
                if (result == UDT::ERROR) {
                    break;
                }
                sent += result;
            }
            UDT::close(client);
        });
        sockaddr_in peer{};
        int peerLength = sizeof(peer);
        UDTSOCKET server = UDT::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        std::vector<char> buffer(64 * 1024);
        int64_t received = 0;
        while (received < TRANSFER_BYTES) {
            const int result = UDT::recv(server, buffer.data(), int(buffer.size()), 0);
            if (result == UDT::ERROR) {
                break;
            }
            received += result;
        }
        sender.join();
        cpu += processCpuSeconds() - cpuBefore;
        UDT::close(server);
        UDT::close(listener);
        if (received < TRANSFER_BYTES) {
            state.SkipWithError("UDT transfer did not finish");
        }
    }
    UDT::cleanup();
    report(state, cpu);
}
BENCHMARK(BM_Udt4Loopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
