#include <cstring>
#include <map>

#include <QtTest/QtTest>

#include "CpuIdentity.h"
#include "TestHome.h"

namespace {

// A processor made of given leaves; a leaf it doesn't have reads as zeros, and every executed leaf
// is noted so the tests can see which were asked for.
struct FakeProcessor {
    std::map<uint32_t, std::array<uint32_t, 4>> leaves;
    std::vector<uint32_t> executed;

    CpuidFunction function() {
        return [this](uint32_t leaf, uint32_t, uint32_t registers[4]) {
            executed.push_back(leaf);
            const auto found = leaves.find(leaf);
            for (int i = 0; i < 4; ++i) {
                registers[i] = found == leaves.end() ? 0 : found->second[i];
            }
        };
    }
    void setVendor(uint32_t highestLeaf, const char* vendor) {
        std::array<uint32_t, 4> registers{highestLeaf, 0, 0, 0};
        memcpy(&registers[1], vendor, 4);
        memcpy(&registers[3], vendor + 4, 4);
        memcpy(&registers[2], vendor + 8, 4);
        leaves[0] = registers;
    }
    void setBrand(const char (&brand)[49]) {
        for (uint32_t i = 0; i < 3; ++i) {
            memcpy(leaves[0x80000002 + i].data(), brand + i * 16, 16);
        }
    }
    bool ran(uint32_t leaf) const { return std::find(executed.begin(), executed.end(), leaf) != executed.end(); }
};

bool featurePresent(const std::vector<CpuFeature>& features, const char* name) {
    for (const CpuFeature& feature : features) {
        if (feature.name == name) {
            return feature.supported;
        }
    }
    qFatal("no feature %s", name);
}

} // namespace

class CpuIdentityTests : public QObject {
    Q_OBJECT
private slots:
    void readsVendorBrandAndLeaves();
    void skipsMissingLeaves();
    void listsFeaturesInOrder();
    void gatesVendorFeatures_data();
    void gatesVendorFeatures();
    void readsThisProcessor();
};

void CpuIdentityTests::readsVendorBrandAndLeaves() {
    FakeProcessor cpu;
    cpu.setVendor(0x16, "GenuineIntel");
    cpu.leaves[1] = {0, 0, 0x11, 0x22};
    cpu.leaves[7] = {0, 0x33, 0x44, 0};
    cpu.leaves[0x80000000] = {0x80000008, 0, 0, 0};
    cpu.leaves[0x80000001] = {0, 0, 0x55, 0x66};
    char brand[49] = "  Imaginary(R) CPU @ 3.00GHz";
    cpu.setBrand(brand);

    const CpuIdentity identity = readCpuIdentity(cpu.function());
    QCOMPARE(identity.highestLeaf, 0x16);
    QCOMPARE(identity.highestExtendedLeaf, int32_t(0x80000008));
    QCOMPARE(identity.vendor, std::string("GenuineIntel"));
    // Leading blanks stay; the text ends at the first zero byte.
    QCOMPARE(identity.brand, std::string("  Imaginary(R) CPU @ 3.00GHz"));
    QVERIFY(identity.isIntel);
    QVERIFY(!identity.isAmd);
    QCOMPARE(identity.leaf1Ecx, 0x11u);
    QCOMPARE(identity.leaf1Edx, 0x22u);
    QCOMPARE(identity.leaf7Ebx, 0x33u);
    QCOMPARE(identity.leaf7Ecx, 0x44u);
    QCOMPARE(identity.extLeaf1Ecx, 0x55u);
    QCOMPARE(identity.extLeaf1Edx, 0x66u);
}

void CpuIdentityTests::skipsMissingLeaves() {
    FakeProcessor cpu;
    cpu.setVendor(6, "AuthenticAMD");
    cpu.leaves[1] = {0, 0, 0x11, 0x22};
    cpu.leaves[7] = {0, 0x33, 0x44, 0}; // beyond the highest leaf: never read
    cpu.leaves[0x80000000] = {0x80000003, 0, 0, 0};
    cpu.leaves[0x80000001] = {0, 0, 0x55, 0x66};
    char brand[49] = "Not to be read";
    cpu.setBrand(brand);

    const CpuIdentity identity = readCpuIdentity(cpu.function());
    QVERIFY(identity.isAmd);
    QCOMPARE(identity.leaf1Ecx, 0x11u);
    QCOMPARE(identity.leaf7Ebx, 0u);
    QCOMPARE(identity.leaf7Ecx, 0u);
    QVERIFY(!cpu.ran(7));
    QCOMPARE(identity.extLeaf1Ecx, 0x55u);
    QVERIFY(identity.brand.empty());
    QVERIFY(!cpu.ran(0x80000002));

    FakeProcessor bare;
    bare.setVendor(0, "SomethingNew");
    const CpuIdentity minimal = readCpuIdentity(bare.function());
    QVERIFY(!bare.ran(1));
    QVERIFY(!bare.ran(0x80000001));
    QVERIFY(!minimal.isIntel && !minimal.isAmd);
    QCOMPARE(minimal.vendor, std::string("SomethingNew"));
    QCOMPARE(minimal.leaf1Ecx | minimal.leaf1Edx | minimal.extLeaf1Ecx | minimal.extLeaf1Edx, 0u);
}

void CpuIdentityTests::listsFeaturesInOrder() {
    CpuIdentity everything;
    everything.vendor = "GenuineIntel";
    everything.isIntel = true;
    everything.leaf1Ecx = everything.leaf1Edx = everything.leaf7Ebx = everything.leaf7Ecx = ~0u;
    everything.extLeaf1Ecx = everything.extLeaf1Edx = ~0u;
    const std::vector<CpuFeature> features = cpuFeatureList(everything);
    QCOMPARE(features.size(), size_t(51));
    QCOMPARE(features.front().name, std::string("3DNOW"));
    QCOMPARE(features.back().name, std::string("XSAVE"));
    for (size_t i = 1; i < features.size(); ++i) {
        QVERIFY2(features[i - 1].name < features[i].name, features[i].name.c_str());
    }
    int present = 0;
    for (const CpuFeature& feature : features) {
        present += feature.supported;
    }
    // Every bit set on an Intel processor: all but the seven AMD-only features.
    QCOMPARE(present, 51 - 7);

    const std::vector<CpuFeature> none = cpuFeatureList(CpuIdentity());
    QCOMPARE(none.size(), size_t(51));
    for (const CpuFeature& feature : none) {
        QVERIFY2(!feature.supported, feature.name.c_str());
    }
}

void CpuIdentityTests::gatesVendorFeatures_data() {
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<bool>("abm");
    QTest::addColumn<bool>("lzcnt");
    QTest::addColumn<bool>("sse4a");
    QTest::addColumn<bool>("rdtscp");

    QTest::newRow("AMD") << "AuthenticAMD" << true << false << true << false;
    QTest::newRow("Intel") << "GenuineIntel" << false << true << false << true;
    QTest::newRow("other vendor") << "HygonGenuine" << false << false << false << false;
}

void CpuIdentityTests::gatesVendorFeatures() {
    QFETCH(QString, vendor);
    QFETCH(bool, abm);
    QFETCH(bool, lzcnt);
    QFETCH(bool, sse4a);
    QFETCH(bool, rdtscp);

    FakeProcessor cpu;
    cpu.setVendor(1, vendor.toLatin1().constData());
    cpu.leaves[1] = {0, 0, 1u << 20, 1u << 26}; // SSE4.2, SSE2
    cpu.leaves[0x80000000] = {0x80000001, 0, 0, 0};
    cpu.leaves[0x80000001] = {0, 0, (1u << 5) | (1u << 6), 1u << 27};
    const std::vector<CpuFeature> features = cpuFeatureList(readCpuIdentity(cpu.function()));
    QCOMPARE(featurePresent(features, "ABM"), abm);
    QCOMPARE(featurePresent(features, "LZCNT"), lzcnt);
    QCOMPARE(featurePresent(features, "SSE4a"), sse4a);
    QCOMPARE(featurePresent(features, "RDTSCP"), rdtscp);
    QVERIFY(featurePresent(features, "SSE4.2"));
    QVERIFY(featurePresent(features, "SSE2"));
    QVERIFY(!featurePresent(features, "AVX"));
}

void CpuIdentityTests::readsThisProcessor() {
#if defined(__x86_64__)
    // Filled before main; every x86-64 processor has SSE2 and a 12-character vendor.
    const CpuIdentity& identity = cpuIdentity();
    QCOMPARE(identity.vendor.size(), size_t(12));
    QVERIFY(featurePresent(cpuFeatureList(), "SSE2"));
#else
    QSKIP("cpuid is an x86 instruction");
#endif
}

ZORB_TEST_MAIN(CpuIdentityTests)
#include "CpuIdentityTests.moc"
