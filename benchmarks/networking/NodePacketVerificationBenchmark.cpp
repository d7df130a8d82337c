// Packets per second through node-layer verification (HMAC-MD5 of the payload and the compare),
// beside plain MD5 over the same bytes as the crypto ceiling.

#include <benchmark/benchmark.h>

#include <QtCore/QUuid>

#include <openssl/evp.h>

#include "HMACAuth.h"
#include "NLPacket.h"

namespace {

std::unique_ptr<NLPacket> signedPacket(HMACAuth& auth, int payloadSize) {
    auto packet = NLPacket::create(PacketType::AvatarData);
    packet->write(QByteArray(payloadSize, 'a'));
    packet->writeSourceID(42);
    packet->writeVerificationHash(auth);
    return packet;
}

void BM_VerifyNodePacket(benchmark::State& state) {
    HMACAuth auth;
    auth.setKeyFromUuid(QUuid::createUuid());
    auto packet = signedPacket(auth, int(state.range(0)));
    for (auto _ : state) {
        const bool verified =
            NLPacket::verificationHashInHeader(*packet) == NLPacket::computeVerificationHash(*packet, auth);
        benchmark::DoNotOptimize(verified);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VerifyNodePacket)->Arg(100)->Arg(1440);

void BM_PlainMd5(benchmark::State& state) {
    const QByteArray bytes(int(state.range(0)), 'a');
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const EVP_MD* md5 = EVP_md5();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(context, md5, nullptr);
        EVP_DigestUpdate(context, bytes.constData(), bytes.size());
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainMd5)->Arg(100)->Arg(1440);

} // namespace

BENCHMARK_MAIN();
