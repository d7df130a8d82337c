#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <GlobalInstance.h>

#include "TestHome.h"

namespace {

// Records what the registry does, in order, so tests can check when instances die.
QStringList events;

QStringList warnings;
QtMessageHandler previousHandler = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg) {
        warnings << message;
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

template <int N>
class Tracked : public Dependency {
public:
    Tracked(int id = 0) : id(id) { events << QString("construct %1.%2").arg(N).arg(id); }
    ~Tracked() override { events << QString("destroy %1.%2").arg(N).arg(id); }
    const int id;
};

class Interface : public Dependency {
public:
    virtual int which() const = 0;
};
class Implementation : public Interface {
public:
    int which() const override { return 42; }
};

class ChainA : public Dependency {};
class ChainB : public ChainA {};
class ChainC : public ChainB {};

class EarlyInterface : public Dependency {};
class EarlyImplementation : public EarlyInterface {};

class KeyType : public Dependency {};
class ConstructedType : public KeyType {};

class Throwing : public Dependency {
public:
    explicit Throwing(bool fail) {
        if (fail) {
            throw std::runtime_error("constructor failed");
        }
    }
};

// Constructed under the registry's lock; must be able to use the registry itself.
class Nested : public Dependency {
public:
    Nested() {
        inner = DependencyManager::set<Tracked<9>>(9);
        // Its own entry was cleared before construction: neither the old instance nor this one.
        sawItself = !DependencyManager::get<Nested>().isNull() || DependencyManager::isSet<Nested>();
        sawInner = DependencyManager::get<Tracked<9>>() == inner;
    }
    QSharedPointer<Tracked<9>> inner;
    bool sawItself{true};
    bool sawInner{false};
};

class DeferredDeleter : public Dependency {
public:
    DeferredDeleter() {
        setDeleter([](Dependency* self) {
            events << "custom deleter";
            delete self;
        });
    }
};

class Contended : public Dependency {
public:
    explicit Contended(int id) : id(id) {}
    const int id;
};

// Left registered at exit; each destructor still uses the registry while it is being torn down.
class ExitSecond;
class ExitFirst : public Dependency {
public:
    ~ExitFirst() override;
};
class ExitSecond : public Dependency {
public:
    ~ExitSecond() override;
};
ExitFirst::~ExitFirst() {
    const bool found = !DependencyManager::get<ExitSecond>().isNull() || DependencyManager::isSet<ExitSecond>();
    printf("first released%s\n", found ? ", second found" : "");
    fflush(stdout);
}
ExitSecond::~ExitSecond() {
    const bool found = !DependencyManager::get<ExitFirst>().isNull() || DependencyManager::isSet<ExitFirst>();
    printf("second released%s\n", found ? ", first found" : "");
    fflush(stdout);
}

// Stand-ins for objects that this module or another one publishes by name.
template <int N>
struct Published {
    Published() { ++constructed; }
    static int constructed;
};
template <int N>
int Published<N>::constructed = 0;

const char* const EXIT_CHILD = "ZORB_REGISTRY_AT_EXIT";

int runExitChild() {
    DependencyManager::instance();
    DependencyManager::set<ExitFirst>();
    DependencyManager::set<ExitSecond>();
    // First used after the registry exists, so this module's per-type statics go before it does.
    DependencyManager::get<ExitFirst>();
    DependencyManager::get<ExitSecond>();
    return 0;
}

} // namespace

class DependencyManagerTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(captureWarnings); }

    void init() {
        events.clear();
        warnings.clear();
    }

    void registryIsPublishedOnTheApplication() {
        // main() made the registry before the application object existed.
        const QVariant published = qApp->property("com.corvalen.DependencyMananger");
        QCOMPARE(published.userType(), int(QMetaType::VoidStar));
        QCOMPARE(published.value<void*>(), static_cast<void*>(&DependencyManager::instance()));
        QVERIFY(globalInstanceGet("com.corvalen.DependencyMananger").isValid());
    }

    void namedValuesAfterTheApplicationExists() {
        // Nobody published it yet: made here and published on the application object.
        Published<1>* made = globalInstance<Published<1>>("zorb.test.unpublished");
        QCOMPARE(Published<1>::constructed, 1);
        const QVariant value = qApp->property("zorb.test.unpublished");
        QCOMPARE(value.userType(), int(QMetaType::VoidStar));
        QCOMPARE(value.value<void*>(), static_cast<void*>(made));
        QCOMPARE(globalInstance<Published<1>>("zorb.test.unpublished"), made);
        QCOMPARE(Published<1>::constructed, 1);

        // Another module published it first: adopted, never constructed here.
        static Published<2> theirs;
        Published<2>::constructed = 0;
        globalInstanceSet("zorb.test.theirs", QVariant::fromValue(static_cast<void*>(&theirs)));
        QCOMPARE(globalInstance<Published<2>>("zorb.test.theirs"), &theirs);
        QCOMPARE(Published<2>::constructed, 0);
    }

    void getBeforeSetWarns() {
        QVERIFY(DependencyManager::get<Tracked<1>>().isNull());
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings[0].startsWith("DependencyManager::get(): No instance available for "));
        QVERIFY(warnings[0].contains("Tracked<1>"));
        QVERIFY(!DependencyManager::isSet<Tracked<1>>());
        QCOMPARE(warnings.size(), 1);             // isSet never logs
        DependencyManager::destroy<Tracked<1>>(); // absent: silent
        QCOMPARE(warnings.size(), 1);
    }

    void setReplacesAndDestroysFirstBeforeSecondExists() {
        DependencyManager::set<Tracked<2>>(1);
        DependencyManager::set<Tracked<2>>(2);
        QCOMPARE(events, QStringList({"construct 2.1", "destroy 2.1", "construct 2.2"}));
        QCOMPARE(DependencyManager::get<Tracked<2>>()->id, 2);
        DependencyManager::destroy<Tracked<2>>();
        QCOMPARE(events.last(), QString("destroy 2.2"));
        QVERIFY(warnings.isEmpty());
    }

    void cachedGetFollowsASurvivingFirstInstance() {
        auto first = DependencyManager::set<Tracked<3>>(1);
        QCOMPARE(DependencyManager::get<Tracked<3>>()->id, 1); // cached
        DependencyManager::set<Tracked<3>>(2);
        QCOMPARE(DependencyManager::get<Tracked<3>>()->id, 1);
        first.reset();
        QCOMPARE(DependencyManager::get<Tracked<3>>()->id, 2);
        DependencyManager::destroy<Tracked<3>>();
    }

    void destroyWithAnotherHolderWarns() {
        auto held = DependencyManager::set<Tracked<4>>(1);
        QCOMPARE(DependencyManager::get<Tracked<4>>(), held);
        DependencyManager::destroy<Tracked<4>>();
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings[0].startsWith("DependencyManager::destroy(): "));
        QVERIFY(warnings[0].endsWith(" was not properly destroyed!"));
        QVERIFY(!DependencyManager::isSet<Tracked<4>>());
        QCOMPARE(DependencyManager::get<Tracked<4>>(), held); // still cached and alive
        DependencyManager::destroy<Tracked<4>>();
        QCOMPARE(warnings.size(), 1);
        held.reset();
        QCOMPARE(events.last(), QString("destroy 4.1"));
        QVERIFY(DependencyManager::get<Tracked<4>>().isNull());
    }

    void redirectsActOnTheImplementation() {
        DependencyManager::registerRedirect<Interface, Implementation>();
        auto implementation = DependencyManager::set<Implementation>();
        QVERIFY(DependencyManager::isSet<Interface>());
        QCOMPARE(DependencyManager::get<Interface>()->which(), 42);
        QCOMPARE(static_cast<Interface*>(implementation.data()), DependencyManager::get<Interface>().data());
        implementation.reset();
        DependencyManager::destroy<Interface>();
        QVERIFY(!DependencyManager::isSet<Implementation>());
    }

    void redirectChainsAreFollowed() {
        DependencyManager::registerRedirect<ChainA, ChainB>();
        DependencyManager::registerRedirect<ChainB, ChainC>();
        auto c = DependencyManager::set<ChainC>();
        QCOMPARE(DependencyManager::get<ChainA>().data(), static_cast<ChainA*>(c.data()));
        c.reset();
        DependencyManager::destroy<ChainC>();
    }

    void keyResolvedBeforeARedirectIsKept() {
        QVERIFY(DependencyManager::get<EarlyInterface>().isNull());
        DependencyManager::registerRedirect<EarlyInterface, EarlyImplementation>();
        DependencyManager::set<EarlyImplementation>();
        QVERIFY(DependencyManager::get<EarlyInterface>().isNull());
        QVERIFY(!DependencyManager::isSet<EarlyInterface>());
        DependencyManager::destroy<EarlyImplementation>();
    }

    void twoTypeSetFilesUnderTheKeyType() {
        QSharedPointer<KeyType> created = DependencyManager::set<KeyType, ConstructedType>();
        QVERIFY(dynamic_cast<ConstructedType*>(created.data()));
        QCOMPARE(DependencyManager::get<KeyType>(), created);
        QVERIFY(!DependencyManager::isSet<ConstructedType>());
        created.reset();
        DependencyManager::destroy<KeyType>();
    }

    void throwingConstructorLeavesTheEntryEmpty() {
        DependencyManager::set<Throwing>(false);
        QVERIFY_EXCEPTION_THROWN(DependencyManager::set<Throwing>(true), std::runtime_error);
        QVERIFY(!DependencyManager::isSet<Throwing>());
        // The lock was released: the registry still works from another thread.
        bool setFromThread = false;
        std::thread([&] { setFromThread = !DependencyManager::set<Throwing>(false).isNull(); }).join();
        QVERIFY(setFromThread);
        DependencyManager::destroy<Throwing>();
    }

    void constructorsMayUseTheRegistry() {
        DependencyManager::set<Nested>();
        QCOMPARE(DependencyManager::get<Nested>().isNull(), false); // cached before the next set
        auto nested = DependencyManager::set<Nested>();
        QVERIFY(!nested->sawItself);
        QVERIFY(nested->sawInner);
        QCOMPARE(DependencyManager::get<Nested>(), nested);
        QCOMPARE(DependencyManager::get<Tracked<9>>(), nested->inner);
        warnings.clear(); // the constructors' own lookups of their type warned
        nested.reset();
        DependencyManager::destroy<Nested>();
        DependencyManager::destroy<Tracked<9>>();
    }

    void customDeleterRuns() {
        DependencyManager::set<DeferredDeleter>();
        DependencyManager::destroy<DeferredDeleter>();
        QCOMPARE(events, QStringList({"custom deleter"}));
    }

    void concurrentGetsSeeWholeInstances() {
        DependencyManager::set<Contended>(0);
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 8; ++i) {
            readers.emplace_back([&] {
                while (!stop.load()) {
                    auto found = DependencyManager::get<Contended>();
                    if (found && (found->id < 0 || found->id > 200)) {
                        ++bad;
                    }
                }
            });
        }
        for (int i = 1; i <= 200; ++i) {
            DependencyManager::set<Contended>(i);
        }
        stop = true;
        for (auto& reader : readers) {
            reader.join();
        }
        QCOMPARE(bad.load(), 0);
        QCOMPARE(DependencyManager::get<Contended>()->id, 200);
        DependencyManager::destroy<Contended>();
    }

    void entriesLeftAtExitMayStillUseTheRegistry() {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(EXIT_CHILD, "1");
        environment.insert("MALLOC_PERTURB_", "165"); // freed memory reads as garbage, not as it was
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(output + child.readAllStandardError()));
        QVERIFY2(output.contains("first released") && output.contains("second released"), qPrintable(output));
        // Whichever goes first still finds the other.
        QVERIFY2(output.contains("second found") || output.contains("first found"), qPrintable(output));
    }

    // Last: exiting cannot be undone.
    void afterMarkExitingMissingIsSilent() {
        DependencyManager::markExiting();
        QVERIFY(DependencyManager::get<Tracked<5>>().isNull());
        QVERIFY(warnings.isEmpty());
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(EXIT_CHILD)) {
        return runExitChild();
    }
    zorb::test::IsolatedHome home;
    // As the program does: the registry may exist before the application object does.
    DependencyManager::instance();
    qAddPreRoutine(moveGlobalInstancesToApplication);
    QCoreApplication app(argc, argv);
    DependencyManagerTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "DependencyManagerTests.moc"
