// Machine fingerprint at start-up, and node-table lookups by UUID and local ID from several threads
// while another thread adds and kills nodes.

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QReadWriteLock>

#include <oneapi/tbb/concurrent_unordered_map.h>

#include "FingerprintUtils.h"
#include "LimitedNodeList.h"

namespace {

constexpr int TABLE_SIZE = 64;

QUuid idOf(int n) {
    return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
}

SockAddr addressOf(int n) {
    return SockAddr(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), quint16(10000 + n));
}

void BM_Fingerprint(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FingerprintUtils::fingerprintTextForMachineID("0123456789abcdef0123456789abcdef"));
    }
}
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMillisecond);

// One list shared by the benchmark's threads; thread 0 builds it and churns one agent at a time.
LimitedNodeList* sharedList = nullptr;
std::atomic<bool> churning{false};
std::thread churner;

void BM_NodeLookups(benchmark::State& state) {
    const bool byLocalID = state.range(0) == 1;
    if (state.thread_index() == 0) {
        QLoggingCategory::setFilterRules("zorb.networking*=false");
        LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
        qputenv("ZORB_STUN_SERVER", "");
        sharedList = new LimitedNodeList;
        for (int n = 1; n <= TABLE_SIZE; ++n) {
            sharedList->insertOrUpdateNode(idOf(n), NodeType::Agent, addressOf(n), addressOf(n + 1000),
                                           NLPacket::LocalID(n));
        }
        churning = true;
        churner = std::thread([] {
            int n = TABLE_SIZE + 1;
            while (churning.load()) {
                sharedList->insertOrUpdateNode(idOf(n), NodeType::Agent, addressOf(n), addressOf(n + 1000),
                                               NLPacket::LocalID(n));
                sharedList->killNodeWithUUID(idOf(n));
                n = n >= 30000 ? TABLE_SIZE + 1 : n + 1;
            }
        });
    }
    int n = 1 + state.thread_index();
    for (auto _ : state) {
        if (byLocalID) {
            benchmark::DoNotOptimize(sharedList->nodeWithLocalID(NLPacket::LocalID(n)));
        } else {
            benchmark::DoNotOptimize(sharedList->nodeWithUUID(idOf(n)));
        }
        n = n % TABLE_SIZE + 1;
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        churning = false;
        churner.join();
        delete sharedList;
        sharedList = nullptr;
        // Nodes go with deferred deletion; there's no event loop here to run it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_NodeLookups)->ArgName("byLocalID")->Arg(0)->Arg(1)->Threads(1)->Threads(8)->UseRealTime();

// The two table structures alone, 8 readers against one writer that adds and erases: a QHash under
// a read-write lock (what the node list uses) and oneTBB's concurrent map, which takes insertions
// and lookups under a shared lock and needs the exclusive lock only to erase.
struct UuidHash {
    size_t operator()(const QUuid& uuid) const { return qHash(uuid); }
};

struct QHashTable {
    QHash<QUuid, std::shared_ptr<int>> map;
    QReadWriteLock lock;
    std::shared_ptr<int> find(const QUuid& key) {
        QReadLocker locker(&lock);
        return map.value(key);
    }
    void insert(const QUuid& key) {
        QWriteLocker locker(&lock);
        map.insert(key, std::make_shared<int>(1));
    }
    void erase(const QUuid& key) {
        QWriteLocker locker(&lock);
        map.remove(key);
    }
};

struct TbbTable {
    tbb::concurrent_unordered_map<QUuid, std::shared_ptr<int>, UuidHash> map;
    std::shared_mutex lock;
    std::shared_ptr<int> find(const QUuid& key) {
        std::shared_lock<std::shared_mutex> locker(lock);
        auto it = map.find(key);
        return it == map.end() ? nullptr : it->second;
    }
    void insert(const QUuid& key) {
        std::shared_lock<std::shared_mutex> locker(lock);
        map.emplace(key, std::make_shared<int>(1));
    }
    void erase(const QUuid& key) {
        std::unique_lock<std::shared_mutex> locker(lock);
        map.unsafe_erase(key);
    }
};

template <typename Table>
void BM_TableLookups(benchmark::State& state) {
    static Table* table = nullptr;
    static std::atomic<bool> running{false};
    static std::thread writer;
    if (state.thread_index() == 0) {
        table = new Table;
        for (int n = 1; n <= TABLE_SIZE; ++n) {
            table->insert(idOf(n));
        }
        running = true;
        writer = std::thread([] {
            int n = TABLE_SIZE + 1;
            while (running.load()) {
                table->insert(idOf(n));
                table->erase(idOf(n));
                n = n >= 30000 ? TABLE_SIZE + 1 : n + 1;
            }
        });
    }
    int n = 1 + state.thread_index();
    for (auto _ : state) {
        benchmark::DoNotOptimize(table->find(idOf(n)));
        n = n % TABLE_SIZE + 1;
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        running = false;
        writer.join();
        delete table;
        table = nullptr;
    }
}
BENCHMARK_TEMPLATE(BM_TableLookups, QHashTable)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_TableLookups, TbbTable)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
