// The scene: transaction order, transitions and their callbacks, stages, selections, highlights,
// bad IDs, a random model check and transactions from many threads.

#include <map>
#include <random>
#include <set>
#include <thread>

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "TestHome.h"
#include "TestPayload.h"
#include "render/HighlightStage.h"
#include "render/Scene.h"
#include "render/TransitionStage.h"

using namespace render;
using zorb::test::makePayload;
using zorb::test::TestPayload;

namespace {

constexpr uint32_t SHAPE = 1;
constexpr uint32_t LAYER1 = 1u << 21;

void apply(Scene& scene, const Transaction& transaction) {
    scene.enqueueTransaction(transaction);
    scene.enqueueFrame();
    scene.processTransactionQueue();
}

std::shared_ptr<TransitionStage> addTransitionStage(Scene& scene) {
    auto stage = std::make_shared<TransitionStage>();
    scene.resetStage(TransitionStage::getName(), stage);
    return stage;
}

// Where the scene keeps an item: "tree", "set", "both" or "none".
QString placeOf(const Scene& scene, ItemID id) {
    bool inTree = false;
    for (const auto& brick : scene.getSpatialTree().getBricks()) {
        for (const auto* list : {&brick.items, &brick.subcellItems}) {
            inTree = inTree || std::count(list->begin(), list->end(), id) > 0;
        }
    }
    const bool inSet = scene.getNonspatialSet().count(id) > 0;
    return inTree ? (inSet ? "both" : "tree") : (inSet ? "set" : "none");
}

} // namespace

class SceneTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void applyOrder_data() {
        QTest::addColumn<QString>("edits");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("place");
        QTest::newRow("reset") << "reset" << true << "tree";
        QTest::newRow("reset then remove") << "reset,remove" << false << "none";
        QTest::newRow("remove then reset: resets go first") << "remove,reset" << false << "none";
        QTest::newRow("update only, never reset") << "update" << false << "none";
        QTest::newRow("null payload is a removal") << "reset,resetNull" << false << "none";
        QTest::newRow("layered reset") << "resetLayer" << true << "set";
        QTest::newRow("update moves to the set") << "reset,updateToLayer" << true << "set";
    }
    void applyOrder() {
        QFETCH(QString, edits);
        QFETCH(bool, exists);
        QFETCH(QString, place);
        Scene scene;
        const auto id = scene.allocateID();
        Transaction transaction;
        for (const auto& edit : edits.split(',')) {
            if (edit == "reset") {
                transaction.resetItem(id, makePayload(SHAPE));
            } else if (edit == "resetLayer") {
                transaction.resetItem(id, makePayload(SHAPE | LAYER1));
            } else if (edit == "resetNull") {
                transaction.resetItem(id, nullptr);
            } else if (edit == "remove") {
                transaction.removeItem(id);
            } else if (edit == "update") {
                transaction.updateItem<TestPayload>(id, [](TestPayload& p) { p.key = SHAPE; });
            } else if (edit == "updateToLayer") {
                transaction.updateItem<TestPayload>(id, [](TestPayload& p) { p.key = SHAPE | LAYER1; });
            }
        }
        apply(scene, transaction);
        QCOMPARE(scene.getItem(id).exist(), exists);
        QCOMPARE(placeOf(scene, id), place);
        if (!exists) {
            QCOMPARE(uint32_t(scene.getItem(id).getKey()), 0u);
            QCOMPARE(scene.getItem(id).getCell(), INVALID_CELL);
        }
    }

    // A reset that changes the layer takes the item out of its old container.
    void resetMovesBetweenContainers() {
        Scene scene;
        const auto id = scene.allocateID();
        Transaction first;
        first.resetItem(id, makePayload(SHAPE));
        apply(scene, first);
        QCOMPARE(placeOf(scene, id), QString("tree"));
        Transaction second;
        second.resetItem(id, makePayload(SHAPE | LAYER1));
        apply(scene, second);
        QCOMPARE(placeOf(scene, id), QString("set"));
        QCOMPARE(scene.getItem(id).getCell(), INVALID_CELL);
        Transaction third;
        third.resetItem(id, makePayload(SHAPE));
        apply(scene, third);
        QCOMPARE(placeOf(scene, id), QString("tree"));
        Transaction removal;
        removal.removeItem(id);
        apply(scene, removal);
        QCOMPARE(placeOf(scene, id), QString("none"));
        // The emptied leaf was pruned: only the root cell is in use.
        const auto& tree = scene.getSpatialTree();
        QCOMPARE(tree.getCells().size() - tree.getFreeCellCount(), size_t(1));
    }

    void foreignIDsAreIgnored() {
        Scene scene;
        const auto id = scene.allocateID();
        Transaction transaction;
        transaction.resetItem(id, makePayload(SHAPE));
        transaction.resetItem(100000, makePayload(SHAPE));
        transaction.updateItem(200000);
        transaction.removeItem(300000);
        transaction.resetTransitionOnItem(400000, 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignoring an edit of item 100000"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignoring an edit of item 200000"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignoring an edit of item 300000"));
        addTransitionStage(scene);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignoring an edit of item 400000"));
        apply(scene, transaction);
        QVERIFY(scene.getItem(id).exist());
        QCOMPARE(scene.getItemArraySize(), size_t(2 + Scene::ITEM_ARRAY_MARGIN));
    }

    void allocation() {
        Scene scene;
        QVERIFY(!scene.isAllocatedID(0));
        const auto a = scene.allocateID();
        QCOMPARE(a, ItemID(1));
        // Not allocated for readers until a frame publishes it.
        QVERIFY(!scene.isAllocatedID(a));
        QCOMPARE(scene.enqueueFrame(), 1u);
        QCOMPARE(scene.enqueueFrame(), 2u);
        scene.processTransactionQueue();
        QVERIFY(scene.isAllocatedID(a));
        QVERIFY(!scene.isAllocatedID(a + 1));
    }

    void transitions() {
        Scene scene;
        auto stage = addTransitionStage(scene);
        const auto meta = scene.allocateID();
        const auto part = scene.allocateID();
        auto metaPayload = makePayload(SHAPE | 0x8);
        metaPayload->subs = {part, meta};
        auto partPayload = makePayload(SHAPE);
        partPayload->shapeKey = ShapeKey::Builder().withMaterial().withCullFaceMode(ShapeKey::CULL_FRONT).build();
        int finished = 0;
        Transaction transaction;
        transaction.resetItem(meta, metaPayload);
        transaction.resetItem(part, partPayload);
        // No transition yet: runs at once, during frame processing.
        transaction.addTransitionFinishedCallback(meta, [&] { ++finished; });
        apply(scene, transaction);
        QCOMPARE(finished, 1);

        Transaction fade;
        fade.resetTransitionOnItem(meta, 2, meta);
        apply(scene, fade);
        const auto index = scene.getItem(meta).getTransitionId();
        QVERIFY(index != INVALID_INDEX);
        QCOMPARE(scene.getItem(part).getTransitionId(), index);
        QCOMPARE(stage->getActiveList(), TransitionStage::Indices{index});
        const auto faded = scene.getItem(part).getShapeKey();
        QVERIFY(faded.isFaded() && !faded.isCullFace() && faded.has(ShapeKey::CULL_FACE_NONE) &&
                !faded.has(ShapeKey::CULL_FACE_FRONT));

        const Transition* seen = nullptr;
        Transaction query;
        query.queryTransitionOnItem(meta, [&](ItemID, const Transition* t) { seen = t; });
        query.addTransitionFinishedCallback(meta, [&] { ++finished; });
        apply(scene, query);
        QVERIFY(seen && seen->itemId == meta && seen->eventType == 2);
        QCOMPARE(finished, 1);

        // Type 7 removes the transition (running its callbacks) and adds none.
        Transaction none;
        none.resetTransitionOnItem(meta, Transaction::NO_TRANSITION);
        apply(scene, none);
        QCOMPARE(finished, 2);
        QCOMPARE(scene.getItem(meta).getTransitionId(), INVALID_INDEX);
        QCOMPARE(scene.getItem(part).getTransitionId(), INVALID_INDEX);
        QVERIFY(stage->getActiveList().empty());

        // Removing the item removes its transition too; the freed index is reused.
        Transaction again;
        again.resetTransitionOnItem(part, 3);
        apply(scene, again);
        QCOMPARE(scene.getItem(part).getTransitionId(), index);
        Transaction callback;
        callback.addTransitionFinishedCallback(part, [&] { ++finished; });
        apply(scene, callback);
        Transaction removal;
        removal.removeItem(part);
        apply(scene, removal);
        QCOMPARE(finished, 3);
        QVERIFY(stage->getActiveList().empty());
    }

    void transitionEditsNeedTheStage() {
        Scene scene;
        const auto id = scene.allocateID();
        bool answered = false;
        Transaction transaction;
        transaction.resetItem(id, makePayload(SHAPE));
        transaction.resetTransitionOnItem(id, 1);
        transaction.queryTransitionOnItem(id, [&](ItemID, const Transition*) { answered = true; });
        apply(scene, transaction);
        QCOMPARE(scene.getItem(id).getTransitionId(), INVALID_INDEX);
        QVERIFY(!answered);
    }

    void stageAllocator() {
        TransitionStage stage;
        stage.editAllocator().setMaxIndex(2);
        QCOMPARE(stage.addTransition(1, 0, 1), 0);
        QCOMPARE(stage.addTransition(2, 0, 2), 1);
        QCOMPARE(stage.addTransition(3, 0, 3), 2);
        // Exhausted: no index and the active list unchanged.
        QCOMPARE(stage.addTransition(4, 0, 4), -1);
        QCOMPARE(stage.getActiveList().size(), size_t(3));
        stage.removeTransition(0);
        stage.removeTransition(2);
        stage.removeTransition(2);
        // Freed indices come back last in, first out, with fresh data.
        QCOMPARE(stage.addTransition(5, 9, 5), 2);
        QCOMPARE(stage.getTransition(2).itemId, ItemID(5));
        QCOMPARE(stage.getTransition(2).eventType, 9);
        QCOMPARE(stage.addTransition(6, 0, 6), 0);
        QCOMPARE(stage.addTransition(7, 0, 7), -1);
        QCOMPARE(stage.getActiveList(), (TransitionStage::Indices{1, 2, 0}));
    }

    void highlights() {
        Scene scene;
        auto stage = std::make_shared<HighlightStage>();
        scene.resetStage(HighlightStage::getName(), stage);
        HighlightStyle wide;
        wide._outlineWidth = 5.0f;
        Transaction transaction;
        transaction.resetSelectionHighlight("a");
        transaction.resetSelectionHighlight("a", wide);
        apply(scene, transaction);
        QCOMPARE(stage->getActiveList().size(), size_t(1));
        QCOMPARE(stage->getHighlight(stage->getHighlightIdBySelection("a"))._style._outlineWidth, 5.0f);

        // Resets apply before removals, so the removal goes in an earlier transaction.
        Transaction removal;
        removal.removeHighlightFromSelection("a");
        apply(scene, removal);
        Transaction swap;
        swap.resetSelectionHighlight("b");
        float queried = -1.0f;
        bool missing = false;
        swap.querySelectionHighlight("b", [&](const HighlightStyle* s) { queried = s ? s->_outlineWidth : -2.0f; });
        swap.querySelectionHighlight("a", [&](const HighlightStyle* s) { missing = (s == nullptr); });
        apply(scene, swap);
        // The freed index is reused and its stale style overwritten.
        QCOMPARE(stage->getHighlightIdBySelection("b"), 0);
        QCOMPARE(stage->getHighlightIdBySelection("a"), -1);
        QCOMPARE(queried, 2.0f);
        QVERIFY(missing);
    }

    void highlightConfig() {
        HighlightStageConfig config;
        QSignalSpy dirty(&config, SIGNAL(dirty()));
        QCOMPARE(config.getStyles().size(), size_t(0));
        // A read creates the default entry and emits nothing.
        QCOMPARE(config.property("colorR").toFloat(), 1.0f);
        QCOMPARE(config.getStyles().count("contextOverlayHighlightList"), size_t(1));
        QCOMPARE(dirty.count(), 0);
        config.setProperty("selectionName", "other");
        QCOMPARE(dirty.count(), 1);
        QCOMPARE(config.getStyles().size(), size_t(1));
        config.setProperty("outlineWidth", 4.0f);
        QCOMPARE(config.getStyles().at("other")._outlineWidth, 4.0f);

        // The setup job sends every style in one transaction, in name order, then forgets them.
        auto scene = std::make_shared<Scene>();
        auto context = std::make_shared<RenderContext>();
        context->_scene = scene;
        HighlightStageSetup setup;
        setup.configure(config);
        setup.run(context);
        auto stage = scene->getStage<HighlightStage>(HighlightStage::getName());
        QVERIFY(stage);
        scene->enqueueFrame();
        scene->processTransactionQueue();
        QCOMPARE(stage->getActiveList().size(), size_t(2));
        QCOMPARE(stage->getHighlight(0)._selectionName, std::string("contextOverlayHighlightList"));
        QCOMPARE(stage->getHighlight(1)._style._outlineWidth, 4.0f);
        setup.run(context);
        scene->enqueueFrame();
        QCOMPARE(stage->getActiveList().size(), size_t(2));
    }

    void selections() {
        Scene scene;
        QVERIFY(scene.isSelectionEmpty("s"));
        QCOMPARE(scene.getSelection("s").getName(), std::string());
        scene.addItemToSelection("s", 4);
        scene.addItemToSelection("s", 4);
        QCOMPARE(scene.getSelection("s").getItems(), (ItemIDs{4, 4}));
        Transaction transaction;
        transaction.resetSelection(Selection("s", {7, 8}));
        apply(scene, transaction);
        QCOMPARE(scene.getSelection("s").find(8), 1);
        QCOMPARE(scene.getSelection("s").find(4), -1);
        scene.removeSelection("s");
        QVERIFY(scene.isSelectionEmpty("s"));
    }

    void itemStatus() {
        Item::Status::Value half(0.5f, 180.0f, 3);
        QCOMPARE(half.getPackedData(), uint32_t(49150) | (127u << 16) | (3u << 24));
        QCOMPARE(Item::Status::Value(0.0f, 0.0f).getPackedData() & 0xFFFF, 32767u);
        QCOMPARE(Item::Status::Value(7.0f, 999.0f).getPackedData() & 0xFFFFFF, 65534u | (255u << 16));
        TestPayload payload(SHAPE, AABox());
        payload.addStatusGetters({[] { return Item::Status::Value(1.0f, 0.0f); }});
        QCOMPARE(payload.getStatus()->getCurrentValues(), (std::vector<uint32_t>{65534}));
    }

    // Random edits against a plain model of items, containers and selections.
    void randomTransactionsAgainstModel() {
        std::mt19937 random(1234);
        Scene scene;
        std::set<ItemID> live;
        std::map<std::string, ItemIDs> selections;
        std::vector<ItemID> ids;
        for (int frame = 0; frame < 200; ++frame) {
            Transaction transaction;
            std::set<ItemID> reset, removed;
            for (int edit = 0; edit < 20; ++edit) {
                const int kind = int(random() % 5);
                if (kind == 0 || ids.empty()) {
                    ids.push_back(scene.allocateID());
                }
                const ItemID id = ids[random() % ids.size()];
                const uint32_t key = SHAPE | ((random() % 3 == 0) ? LAYER1 : 0u) | ((random() % 9 == 0) ? 0x20u : 0u);
                const glm::vec3 corner(float(int(random() % 2000)) - 1000.0f, float(int(random() % 200)),
                                       float(int(random() % 2000)) - 1000.0f);
                const float size = float(random() % 50) * 0.1f + 0.01f;
                if (kind <= 1) {
                    transaction.resetItem(id, makePayload(key, corner, size));
                    reset.insert(id);
                } else if (kind == 2) {
                    transaction.removeItem(id);
                    removed.insert(id);
                } else if (kind == 3) {
                    transaction.updateItem<TestPayload>(id, [key, corner, size](TestPayload& p) {
                        p.key = key;
                        p.bound = AABox(corner, glm::vec3(size));
                    });
                } else {
                    const std::string name = "sel" + std::to_string(random() % 3);
                    ItemIDs members{id, ids[random() % ids.size()]};
                    transaction.resetSelection(Selection(name, members));
                    selections[name] = members;
                }
            }
            // Within a frame all resets apply before all removals.
            live.insert(reset.begin(), reset.end());
            for (const auto id : removed) {
                live.erase(id);
            }
            apply(scene, transaction);
            for (const auto id : ids) {
                const auto& item = scene.getItem(id);
                const QString place = placeOf(scene, id);
                QCOMPARE(item.exist(), live.count(id) > 0);
                if (!item.exist()) {
                    QCOMPARE(place, QString("none"));
                    continue;
                }
                const ItemKey key = item.getKey();
                if (!key.isSpatial()) {
                    QCOMPARE(place, QString("set"));
                } else if (uint32_t(key) & 0x20u) {
                    QCOMPARE(place, QString("none"));
                } else {
                    QCOMPARE(place, QString("tree"));
                    const auto& cell = scene.getSpatialTree().getConcreteCell(item.getCell());
                    const auto& brick = scene.getSpatialTree().getConcreteBrick(cell.brick());
                    const auto& list = key.isSmall() ? brick.subcellItems : brick.items;
                    QCOMPARE(std::count(list.begin(), list.end(), id), 1l);
                }
            }
        }
        for (const auto& entry : selections) {
            QCOMPARE(scene.getSelection(entry.first).getItems(), entry.second);
        }
    }

    // Eight threads enqueue while this thread merges frames and another applies them.
    void transactionsFromManyThreads() {
        Scene scene;
        constexpr int THREADS = 8;
        constexpr int PER_THREAD = 300;
        std::atomic<int> done{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int t = 0; t < THREADS; ++t) {
            writers.emplace_back([&] {
                for (int i = 0; i < PER_THREAD; ++i) {
                    Transaction transaction;
                    transaction.resetItem(scene.allocateID(), makePayload(SHAPE, glm::vec3(float(i)), 0.5f));
                    scene.enqueueTransaction(std::move(transaction));
                }
                ++done;
            });
        }
        std::thread applier([&] {
            while (!stop) {
                scene.processTransactionQueue();
                std::this_thread::yield();
            }
            scene.processTransactionQueue();
        });
        while (done < THREADS) {
            scene.enqueueFrame();
            std::this_thread::yield();
        }
        for (auto& writer : writers) {
            writer.join();
        }
        scene.enqueueFrame();
        stop = true;
        applier.join();
        int live = 0;
        for (ItemID id = 1; id <= THREADS * PER_THREAD; ++id) {
            live += scene.getItem(id).exist() ? 1 : 0;
        }
        QCOMPARE(live, THREADS * PER_THREAD);
    }
};

ZORB_TEST_MAIN(SceneTests)
#include "SceneTests.moc"
