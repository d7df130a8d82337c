// Filter, sort and select jobs, and the twelve buckets of the fetch-cull-sort task against a direct
// evaluation of each item.

#include <random>

#include <QtTest/QtTest>

#include "TestHome.h"
#include "TestPayload.h"
#include "render/FilterTask.h"
#include "render/RenderFetchCullSortTask.h"
#include "render/Scene.h"
#include "render/SortTask.h"
#include "render/TransitionStage.h"

using namespace render;
using zorb::test::makePayload;

namespace {

constexpr uint32_t SHAPE = 0x1, LIGHT = 0x2, META = 0x8, TRANSPARENT = 0x10, VIEW_SPACE = 0x20, INVISIBLE = 0x100;
constexpr uint32_t MIRROR = 1u << 25, SIMULATE = 1u << 26, OUTLINE = 1u << 27;

uint32_t layer(uint32_t n) {
    return n << 21;
}

struct Fixture {
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    RenderArgs args;
    RenderContextPointer context = std::make_shared<RenderContext>();
    Fixture() {
        context->_scene = scene;
        context->args = &args;
        ViewFrustum frustum;
        frustum.setProjection(90.0f, 1.0f, 0.1f, 1000.0f);
        frustum.calculate();
        args.pushViewFrustum(frustum);
    }
    ItemID add(uint32_t key, const glm::vec3& corner = glm::vec3(0.0f, 0.0f, -5.0f), float size = 1.0f) {
        const auto id = scene->allocateID();
        Transaction transaction;
        transaction.resetItem(id, makePayload(key, corner, size));
        scene->enqueueTransaction(transaction);
        return id;
    }
    void flush() {
        scene->enqueueFrame();
        scene->processTransactionQueue();
    }
};

ItemIDs idsOf(const ItemBounds& bounds) {
    ItemIDs ids;
    for (const auto& b : bounds) {
        ids.push_back(b.id);
    }
    return ids;
}

// The bucket table, item by item.
std::vector<int> bucketsOf(uint32_t key, bool spatial) {
    auto has = [key](uint32_t bits) { return (key & bits) == bits; };
    auto clear = [key](uint32_t bits) { return (key & bits) == 0; };
    const uint32_t itemLayer = (key >> 21) & 7;
    std::vector<int> buckets;
    if (spatial) {
        if (has(SHAPE) && clear(TRANSPARENT | VIEW_SPACE | MIRROR))
            buckets.push_back(0);
        if (has(SHAPE | TRANSPARENT) && clear(VIEW_SPACE))
            buckets.push_back(1);
        if (has(LIGHT))
            buckets.push_back(2);
        if (has(META) && clear(MIRROR))
            buckets.push_back(3);
        if (has(MIRROR))
            buckets.push_back(4);
        if (has(SIMULATE))
            buckets.push_back(5);
        if (has(OUTLINE) && clear(INVISIBLE))
            buckets.push_back(6);
    } else {
        const bool opaque = has(SHAPE) && clear(TRANSPARENT | VIEW_SPACE);
        const bool transparent = has(SHAPE | TRANSPARENT) && clear(VIEW_SPACE);
        if (has(SIMULATE))
            buckets.push_back(5);
        if (opaque)
            buckets.push_back(itemLayer == 1 ? 7 : 9);
        if (transparent)
            buckets.push_back(itemLayer == 1 ? 8 : 10);
        if (has(VIEW_SPACE | layer(7)))
            buckets.push_back(11);
    }
    return buckets;
}

} // namespace

class ItemJobsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void depthSort_data() {
        QTest::addColumn<bool>("frontToBack");
        QTest::addColumn<QString>("order");
        QTest::newRow("front to back") << true << "near,mid,far";
        QTest::newRow("back to front") << false << "far,mid,near";
    }
    void depthSort() {
        QFETCH(bool, frontToBack);
        QFETCH(QString, order);
        Fixture fixture;
        std::map<QString, ItemID> ids{{"near", fixture.add(SHAPE, glm::vec3(0, 0, -3))},
                                      {"mid", fixture.add(SHAPE, glm::vec3(0, 0, -10))},
                                      {"far", fixture.add(SHAPE, glm::vec3(0, 0, -30))}};
        fixture.flush();
        ItemBounds in;
        for (const auto& name : {"mid", "far", "near"}) {
            in.emplace_back(ids[name], fixture.scene->getItem(ids[name]).getBound(nullptr));
        }
        ItemBounds out;
        DepthSortItems(frontToBack).run(fixture.context, in, out);
        ItemIDs expected;
        for (const auto& name : order.split(',')) {
            expected.push_back(ids[name]);
        }
        QCOMPARE(idsOf(out), expected);
    }

    void depthSortDropsRepeats() {
        Fixture fixture;
        const AABox box(glm::vec3(0, 0, -4), 1.0f);
        // The same item twice at equal depth comes out once; ID 0 at the head never comes out.
        const ItemBounds in{ItemBound(7, box), ItemBound(0, AABox(glm::vec3(0, 0, -1), 1.0f)), ItemBound(7, box),
                            ItemBound(8, AABox(glm::vec3(0, 0, -9), 1.0f))};
        ItemBounds out;
        depthSortItems(fixture.context, true, in, out);
        QCOMPARE(idsOf(out), (ItemIDs{7, 8}));
    }

    void pipelineSort() {
        Fixture fixture;
        const auto a = fixture.add(SHAPE);
        const auto b = fixture.add(SHAPE);
        const auto c = fixture.add(SHAPE);
        fixture.flush();
        // b is in a transition, so its key gains the fade bits.
        auto stage = std::make_shared<TransitionStage>();
        fixture.scene->resetStage(TransitionStage::getName(), stage);
        Transaction fade;
        fade.resetTransitionOnItem(b, 1);
        fixture.scene->enqueueTransaction(fade);
        fixture.flush();
        ShapeBounds shapes;
        PipelineSortShapes().run(fixture.context, {ItemBound(a), ItemBound(b), ItemBound(c)}, shapes);
        QCOMPARE(shapes.size(), size_t(2));
        const auto own = ShapeKey::Builder::ownPipeline();
        QCOMPARE(idsOf(shapes[own]), (ItemIDs{a, c}));
        QCOMPARE(shapes[own].capacity(), size_t(2));
        ShapeBounds sorted;
        DepthSortShapes(true).run(fixture.context, shapes, sorted);
        QCOMPARE(sorted.size(), size_t(2));
    }

    void selectItems_data() {
        QTest::addColumn<QString>("nameInInput");
        QTest::addColumn<QString>("expected");
        QTest::newRow("job name") << ""
                                  << "keep,b,c";
        QTest::newRow("input name") << "other"
                                    << "keep,a";
        QTest::newRow("unknown name") << "missing"
                                      << "keep";
    }
    void selectItems() {
        QFETCH(QString, nameInInput);
        QFETCH(QString, expected);
        Fixture fixture;
        std::map<QString, ItemID> ids{{"keep", 100}, {"a", 1}, {"b", 2}, {"c", 3}};
        fixture.scene->addItemToSelection("Picked", 3);
        fixture.scene->addItemToSelection("Picked", 2);
        fixture.scene->addItemToSelection("other", 1);
        SelectItems job;
        task::JobConfig config;
        config.setObjectName("Picked");
        job.configure(config);
        ItemBounds out;
        job.run(fixture.context,
                SelectItems::Inputs(ItemBounds{ItemBound(1), ItemBound(2), ItemBound(3)}, ItemBounds{ItemBound(100)},
                                    nameInInput.toStdString()),
                out);
        ItemIDs wanted;
        for (const auto& name : expected.split(',')) {
            wanted.push_back(ids[name]);
        }
        QCOMPARE(idsOf(out), wanted);

        SelectSortItems sortJob;
        sortJob.configure(config);
        sortJob.run(fixture.context, ItemBounds{ItemBound(1), ItemBound(2), ItemBound(3), ItemBound(2)}, out);
        // In the selection's own order.
        QCOMPARE(idsOf(out), (ItemIDs{3, 2}));
    }

    void idsAndMetas() {
        Fixture fixture;
        const auto sub = fixture.add(SHAPE);
        const auto meta = fixture.scene->allocateID();
        auto payload = makePayload(META);
        payload->subs = {sub, 77};
        Transaction transaction;
        transaction.resetItem(meta, payload);
        fixture.scene->enqueueTransaction(transaction);
        fixture.flush();
        ItemIDs subs;
        MetaToSubItems().run(fixture.context, {ItemBound(meta), ItemBound(5000)}, subs);
        QCOMPARE(subs, (ItemIDs{sub, 77}));
        ItemBounds bounds;
        IDsToBounds().run(fixture.context, subs, bounds);
        QCOMPARE(idsOf(bounds), ItemIDs{sub});
        IDsToBounds(true).run(fixture.context, subs, bounds);
        QCOMPARE(idsOf(bounds), (ItemIDs{sub, 77}));
        QCOMPARE(bounds[0].bound, AABox());
    }

    // Random keys through the whole task, against the bucket table evaluated item by item.
    void bucketsAgainstDirectEvaluation_data() {
        QTest::addColumn<int>("tagBits");
        QTest::addColumn<int>("tagMask");
        QTest::newRow("every tag") << 0 << 0;
        QTest::newRow("tag 1 only") << 1 << 1;
    }
    void bucketsAgainstDirectEvaluation() {
        QFETCH(int, tagBits);
        QFETCH(int, tagMask);
        Fixture fixture;
        std::mt19937 random(99);
        const uint32_t bits[] = {SHAPE,  LIGHT,    META,    TRANSPARENT, VIEW_SPACE, INVISIBLE,
                                 MIRROR, SIMULATE, OUTLINE, 1u << 12,    1u << 13,   layer(1)};
        std::map<ItemID, uint32_t> keys;
        for (int i = 0; i < 600; ++i) {
            uint32_t key = 0;
            for (const auto bit : bits) {
                key |= (random() % 3 == 0) ? bit : 0u;
            }
            if (random() % 4 == 0) {
                key = (key & ~layer(7)) | layer(uint32_t(random() % 8));
            }
            keys[fixture.add(key, glm::vec3(float(int(random() % 40)) - 20.0f, 0.0f, -5.0f - float(random() % 50)))] =
                key;
        }
        fixture.flush();
        // Level of detail off, so the frustum alone decides.
        fixture.args._lodAngle = 0.0f;
        task::Engine<RenderContext, RenderTimeProfiler> engine(
            RenderFetchCullSortTask::JobModel::create("FetchCullSort", task::Varying(task::JobNoIO()), nullptr,
                                                      uint8_t(tagBits), uint8_t(tagMask)),
            fixture.context);
        engine.run();
        const auto& buckets = engine.getOutput().getN<RenderFetchCullSortTask::BucketList>(0);
        std::map<ItemID, std::vector<int>> found;
        for (int b = 0; b < RenderFetchCullSortTask::NUM_BUCKETS; ++b) {
            for (const auto& itemBound : buckets.getN(size_t(b))) {
                found[itemBound.id].push_back(b);
            }
        }
        const auto& frustum = fixture.args.getViewFrustum();
        for (const auto& entry : keys) {
            const auto& item = fixture.scene->getItem(entry.first);
            const uint32_t key = item.getKey() & ~ItemKey::SMALLER_MASK;
            const bool spatial = (key & layer(7)) == 0;
            const bool tagged = ((key >> 12) & uint32_t(tagMask)) == (uint32_t(tagBits) & uint32_t(tagMask));
            const bool fetched = tagged && (key & (VIEW_SPACE | INVISIBLE)) == 0 &&
                                 (!spatial || frustum.boxIntersects(item.getBound(nullptr)));
            auto expected = fetched ? bucketsOf(key, spatial) : std::vector<int>();
            std::sort(expected.begin(), expected.end());
            auto actual = found[entry.first];
            std::sort(actual.begin(), actual.end());
            if (actual != expected) {
                qWarning() << "key" << Qt::hex << key << "buckets" << actual << "expected" << expected;
            }
            QCOMPARE(actual, expected);
        }
        QVERIFY(buckets.getN(RenderFetchCullSortTask::LAYER_BACKGROUND).empty());
        // The opaque bucket is front to back, the transparent one back to front.
        auto depth = [&](const ItemBound& b) {
            const glm::vec3 d = b.bound.calcCenter() - frustum.getPosition();
            return glm::dot(d, d);
        };
        const auto& opaque = buckets.getN(RenderFetchCullSortTask::OPAQUE_SHAPE);
        QVERIFY(std::is_sorted(opaque.begin(), opaque.end(),
                               [&](const ItemBound& a, const ItemBound& b) { return depth(a) < depth(b); }));
        const auto& transparent = buckets.getN(RenderFetchCullSortTask::TRANSPARENT_SHAPE);
        QVERIFY(std::is_sorted(transparent.begin(), transparent.end(),
                               [&](const ItemBound& a, const ItemBound& b) { return depth(a) > depth(b); }));
        QVERIFY(!opaque.empty() && !transparent.empty());
    }
};

ZORB_TEST_MAIN(ItemJobsTests)
#include "ItemJobsTests.moc"
