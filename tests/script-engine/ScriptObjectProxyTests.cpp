// QObjects seen by scripts: members, overloads, signals, variants and who outlives whom.

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtQml/QJSEngine>
#include <QtTest/QtTest>

#include <ScriptEngine.h>
#include <ScriptEngineCast.h>
#include <v8/ScriptEngineV8.h>

#include "FakeScriptOwner.h"
#include "TestHome.h"

class ProxyTestObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(QString label MEMBER _label)
    Q_PROPERTY(int fixed READ fixed CONSTANT)
    Q_PROPERTY(QObject* child READ child)
    Q_PROPERTY(int both READ count)
public:
    explicit ProxyTestObject(QObject* parent = nullptr) : QObject(parent) {}
    int count() const { return _count; }
    void setCount(int count) {
        _count = count;
        Q_EMIT countChanged(count);
    }
    int fixed() const { return 7; }
    QObject* child() const { return nullptr; }

    Q_INVOKABLE QString pick(int) { return QStringLiteral("int"); }
    Q_INVOKABLE QString pick(const QString&) { return QStringLiteral("string"); }
    Q_INVOKABLE QString first(double) { return QStringLiteral("double"); }
    Q_INVOKABLE QString first(int) { return QStringLiteral("int"); }
    Q_INVOKABLE QString arity(int) { return QStringLiteral("one"); }
    Q_INVOKABLE QString arity(int, int, int) { return QStringLiteral("three"); }
    Q_INVOKABLE QString any(const ScriptValue& value) { return value.toString(); }
    Q_INVOKABLE QString variant(const QVariant& value) { return value.typeName(); }
    Q_INVOKABLE void nothing() {}
    Q_INVOKABLE QVariantMap echo(const QVariantMap& map) { return map; }
    Q_INVOKABLE int both() { return -1; }

public Q_SLOTS:
    int add(int a, int b) { return a + b; }
    void fire(int value) { Q_EMIT fired(value, QStringLiteral("v%1").arg(value)); }

protected Q_SLOTS:
    void hiddenSlot() {}

Q_SIGNALS:
    void countChanged(int count);
    void fired(int value, const QString& text);

private:
    int _count{0};
    QString _label;
};

namespace {

void collect(ScriptEnginePointer engine) {
    static_cast<ScriptEngineV8*>(engine.get())->getIsolate()->LowMemoryNotification();
    engine->releasePendingValues();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class ScriptObjectProxyTests : public QObject {
    Q_OBJECT
private slots:
    void init() {
        _owner = std::make_unique<FakeScriptOwner>();
        _engine = newScriptEngine(_owner.get());
        _object = new ProxyTestObject();
        _object->setObjectName(QStringLiteral("obj"));
        _engine->globalObject().setProperty("obj", _engine->newQObject(_object));
    }
    void cleanup() {
        _engine.reset();
        delete _object;
    }

    void members_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("property") << "obj.count = 5; obj.count"
                                  << "5";
        QTest::newRow("member property") << "obj.label = 'x'; obj.label"
                                         << "x";
        QTest::newRow("constant ignores writes") << "obj.fixed = 9; obj.fixed"
                                                 << "7";
        QTest::newRow("assignment yields value") << "(obj.fixed = 9)"
                                                 << "9";
        QTest::newRow("pointer property hidden") << "typeof obj.child"
                                                 << "undefined";
        QTest::newRow("method hides property") << "typeof obj.both"
                                               << "function";
        QTest::newRow("method name assignment consumed") << "obj.both = 3; typeof obj.both"
                                                         << "function";
        QTest::newRow("slot") << "obj.add(2, 3)"
                              << "5";
        QTest::newRow("void") << "typeof obj.nothing()"
                              << "undefined";
        QTest::newRow("protected slot hidden") << "typeof obj.hiddenSlot"
                                               << "undefined";
        QTest::newRow("deleteLater hidden") << "typeof obj.deleteLater"
                                            << "undefined";
        QTest::newRow("destroyed hidden") << "typeof obj.destroyed"
                                          << "undefined";
        QTest::newRow("overload int") << "obj.pick(1)"
                                      << "int";
        QTest::newRow("overload string") << "obj.pick('a')"
                                         << "string";
        QTest::newRow("equal cost keeps first") << "obj.first(1)"
                                                << "double";
        QTest::newRow("extra arguments dropped") << "obj.add(1, 2, 3, 4)"
                                                 << "3";
        QTest::newRow("length") << "obj.arity.length"
                                << "3";
        QTest::newRow("script value") << "obj.any({toString() { return 'sv'; }})"
                                      << "sv";
        QTest::newRow("variant") << "obj.variant('x')"
                                 << "QString";
        QTest::newRow("map round trip") << "obj.echo({a: {b: 2}}).a.b"
                                        << "2";
        QTest::newRow("own property") << "obj.mine = 4; obj.mine"
                                      << "4";
        QTest::newRow("listing")
            << "obj.mine = 1; var k = Object.keys(obj); k.indexOf('count') >= 0 && k[k.length - 1] === 'mine'"
            << "true";
        QTest::newRow("wrong parameter count") << "try { obj.arity(1, 2); } catch (e) { e.message }"
                                               << "Native call of obj.arity failed: unexpected parameter count";
        QTest::newRow("too few") << "try { obj.add(1); } catch (e) { e.message }"
                                 << "Native call of obj.add failed: unexpected parameter count";
        QTest::newRow("cannot convert")
            << "try { obj.add({}, 1); } catch (e) { e.message }"
            << "Native call of obj.add failed: Cannot convert parameter 1 from QVariantMap to int";
        QTest::newRow("property conversion") << "try { obj.count = {}; } catch (e) { e.message }"
                                             << "Cannot convert QVariantMap to int";
        QTest::newRow("symbol key") << "obj[Symbol.iterator] === undefined"
                                    << "true";
        QTest::newRow("one function per method") << "var f = obj.add; obj.add === f && f(1, 2) === 3"
                                                 << "true";
        QTest::newRow("computed names") << "var n = 'co' + 'unt'; obj[n] = 6; obj[n] + obj['cou'.concat('nt')]"
                                        << "12";
        QTest::newRow("look-alike names")
            << "[obj.Count, obj.coun, obj.counts, obj['count\\0'], obj['add ']].map(v => typeof v).join()"
            << "undefined,undefined,undefined,undefined,undefined";
    }
    void members() {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        QCOMPARE(_engine->evaluate(source).toString(), expected);
        QVERIFY2(!_engine->hasUncaughtException(), qPrintable(source));
    }

    // Objects of one class share what they expose only under the same wrap options, and keep
    // their own state and functions.
    void sameClassOtherOptions_data() {
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own state") << 0 << "obj.count = 1; other.count = 2; obj.count + ',' + other.count"
                                   << "1,2";
        QTest::newRow("own functions") << 0 << "obj.add === other.add"
                                       << "false";
        QTest::newRow("own signals") << 0 << "obj.fired === other.fired"
                                     << "false";
        QTest::newRow("no inherited properties")
            << int(ScriptEngine::ExcludeSuperClassProperties)
            << "typeof obj.objectName + ',' + typeof other.objectName + ',' + other.fixed"
            << "string,undefined,7";
        QTest::newRow("no slots") << int(ScriptEngine::ExcludeSlots)
                                  << "typeof obj.add + ',' + typeof other.add + ',' + other.pick(1)"
                                  << "function,undefined,int";
    }
    void sameClassOtherOptions() {
        QFETCH(int, options);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        ProxyTestObject other;
        _engine->globalObject().setProperty(
            "other", _engine->newQObject(&other, ScriptEngine::QtOwnership, ScriptEngine::QObjectWrapOptions(options)));
        QCOMPARE(_engine->evaluate(source).toString(), expected);
        // The first object's class was wrapped before under default options: it keeps those.
        ProxyTestObject third;
        _engine->globalObject().setProperty("third", _engine->newQObject(&third));
        QCOMPARE(_engine->evaluate("typeof third.objectName + typeof third.add").toString(),
                 QStringLiteral("stringfunction"));
    }

    // What scripts see of a QObject matches the peer engine for the members both expose.
    void matchesThePeerEngine_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("property") << "obj.count = 3; obj.count + 1";
        QTest::newRow("slot") << "obj.add(4, 5)";
        QTest::newRow("overload") << "obj.pick('s') + obj.pick(2)";
        QTest::newRow("method type") << "typeof obj.add";
        QTest::newRow("constant") << "obj.fixed";
        QTest::newRow("name") << "obj.objectName";
    }
    void matchesThePeerEngine() {
        QFETCH(QString, source);
        QJSEngine peer;
        ProxyTestObject peerObject;
        peerObject.setObjectName(QStringLiteral("obj"));
        peer.globalObject().setProperty("obj", peer.newQObject(&peerObject));
        QCOMPARE(_engine->evaluate(source).toString(), peer.evaluate(source).toString());
    }

    void signalsCallEveryHandler() {
        _engine->evaluate(QStringLiteral(
            "var seen = []; function a(v, t) { seen.push('a' + v + t); }"
            "function bad() { throw new Error('handler'); }"
            "var o = {tag: 'o', h: function(v) { seen.push(this.tag + v); }};"
            "obj.fired.connect(a); obj.fired.connect(a); obj.fired.connect(bad); obj.fired.connect(o, o.h);"
            "obj.fired.connect(a, 5);"));
        _object->fire(1);
        QCOMPARE(_engine->evaluate(QStringLiteral("seen.join(',')")).toString(), QStringLiteral("a1v1,o1"));
        QCOMPARE(_owner->errors.size(), 1);
        QVERIFY(_owner->errors.first().message.startsWith("Signal proxy obj.fired connection call failed: \""));
        QCOMPARE(_engine->cloneUncaughtException()->additionalInfo, QStringLiteral("Error in signal proxy"));
        _engine->evaluate(QStringLiteral("obj.fired.disconnect(a); obj.fired.disconnect(bad); seen = [];"));
        _object->fire(2);
        QCOMPARE(_engine->evaluate(QStringLiteral("seen.join(',')")).toString(), QStringLiteral("o2"));
        QCOMPARE(_engine->evaluate(QStringLiteral("try { obj.fired.connect(3); } catch (e) { e.message }")).toString(),
                 QStringLiteral("Function expected as argument to 'connect'"));
    }

    void signalBookkeepingOnFunctions() {
        QCOMPARE(_engine
                     ->evaluate(QStringLiteral(
                         "function f() {} obj.fired.connect(f); obj.countChanged.connect(f); var n = f.__data__.length;"
                         "obj.fired.disconnect(f); n + ',' + f.__data__.length"))
                     .toString(),
                 QStringLiteral("2,1"));
    }

    void connectionsSurviveCollectionOfTheSignalObject() {
        _engine->evaluate(QStringLiteral("var hits = 0; obj.fired.connect(function() { hits++; });"));
        collect(_engine);
        _object->fire(1);
        QCOMPARE(_engine->evaluate(QStringLiteral("hits")).toInt32(), 1);
    }

    void signalsFromAnotherThreadArriveQueued() {
        _engine->evaluate(QStringLiteral("var last = 0; obj.countChanged.connect(function(v) { last = v; });"));
        QThread* other = QThread::create([this] { _object->setCount(9); });
        other->start();
        other->wait();
        delete other;
        QTRY_COMPARE(_engine->evaluate(QStringLiteral("last")).toInt32(), 9);
    }

    void methodOutlivingItsProxyThrows() {
        auto* scriptOwned = new ProxyTestObject();
        QPointer<ProxyTestObject> guard(scriptOwned);
        _engine->globalObject().setProperty("tmp", _engine->newQObject(scriptOwned, ScriptEngine::ScriptOwnership));
        _engine->evaluate(QStringLiteral("var kept = tmp.add; tmp = null;"));
        collect(_engine);
        collect(_engine);
        QVERIFY(guard.isNull());
        QCOMPARE(_engine->evaluate(QStringLiteral("try { kept(1, 2); } catch (e) { e.message }")).toString(),
                 QStringLiteral("Referencing deleted native object"));
    }

    // Ownership x which side goes first, with forced collection.
    void lifetimeMatrix_data() {
        QTest::addColumn<int>("ownership");
        QTest::addColumn<bool>("withParent");
        QTest::addColumn<bool>("nativeDiesFirst");
        QTest::addColumn<bool>("objectSurvivesCollection");
        QTest::newRow("native, object dies") << 0 << false << true << true;
        QTest::newRow("native, script drops") << 0 << false << false << true;
        QTest::newRow("script, object dies") << 1 << false << true << false;
        QTest::newRow("script, script drops") << 1 << false << false << false;
        QTest::newRow("auto parented, script drops") << 2 << true << false << true;
        QTest::newRow("auto orphan, script drops") << 2 << false << false << false;
        QTest::newRow("auto parented, object dies") << 2 << true << true << true;
    }
    void lifetimeMatrix() {
        QFETCH(int, ownership);
        QFETCH(bool, withParent);
        QFETCH(bool, nativeDiesFirst);
        QFETCH(bool, objectSurvivesCollection);
        QObject parent;
        QPointer<ProxyTestObject> object = new ProxyTestObject(withParent ? &parent : nullptr);
        _engine->globalObject().setProperty(
            "held", _engine->newQObject(object, static_cast<ScriptEngine::ValueOwnership>(ownership)));
        _engine->evaluate(QStringLiteral("var kept = held; var sig = held.fired; var f = held.add;"
                                         "held.fired.connect(function() {});"));
        if (nativeDiesFirst) {
            delete object.data();
            collect(_engine);
            QVERIFY(_engine->evaluate(QStringLiteral("kept.count")).isUndefined());
            QVERIFY(_engine->evaluate(QStringLiteral("try { f(1, 2); 'no' } catch (e) { e.message }")).toString() ==
                    QStringLiteral("Referencing deleted native object"));
            QVERIFY(!_engine->hasUncaughtException());
            _engine->evaluate(QStringLiteral("kept = null; held = null; sig = null; f = null;"));
            collect(_engine);
        } else {
            _engine->evaluate(QStringLiteral("kept = null; held = null; sig = null; f = null;"));
            collect(_engine);
            collect(_engine);
            QCOMPARE(!object.isNull(), objectSurvivesCollection);
            if (object) {
                // Wrapped again, the object is still fully usable.
                _engine->globalObject().setProperty("again", _engine->newQObject(object));
                QCOMPARE(_engine->evaluate(QStringLiteral("again.add(1, 1)")).toInt32(), 2);
                if (!withParent) {
                    delete object.data();
                }
            }
        }
        collect(_engine);
    }

    void sameObjectSameScriptObject() {
        QVERIFY(_engine->evaluate(QStringLiteral("obj"))
                    .strictlyEquals(_engine->newQObject(_object, ScriptEngine::ScriptOwnership)));
        QVERIFY(_engine->newQObject(nullptr).isNull());
        QTest::ignoreMessage(QtCriticalMsg, "Wrong ScriptEngine::ValueOwnership value:  7");
        auto* other = new ProxyTestObject();
        _engine->newQObject(other, static_cast<ScriptEngine::ValueOwnership>(7));
        collect(_engine);
        delete other;
    }

    void newObjectAtTheSameAddressGetsItsOwnProxy() {
        // The object dies on another thread: its handler is queued, but the stale entry is not used.
        auto* first = new ProxyTestObject();
        QThread worker;
        first->moveToThread(&worker);
        worker.start();
        _engine->globalObject().setProperty("first", _engine->newQObject(first));
        QMetaObject::invokeMethod(
            first, [first] { delete first; }, Qt::BlockingQueuedConnection);
        auto* second = new ProxyTestObject();
        second->setObjectName(QStringLiteral("second"));
        ScriptValue wrapped = _engine->newQObject(second);
        QCOMPARE(wrapped.property("objectName").toString(), QStringLiteral("second"));
        collect(_engine);
        QCOMPARE(_engine->newQObject(second).property("objectName").toString(), QStringLiteral("second"));
        worker.quit();
        worker.wait();
        delete second;
    }

    void variantsWithPrototypes() {
        auto* prototype = new ProxyTestObject();
        prototype->setCount(11);
        const int type = qRegisterMetaType<QPoint>();
        _engine->setDefaultPrototype(type, _engine->newQObject(prototype));
        ScriptValue variant = _engine->newVariant(QVariant(QPoint(1, 2)));
        _engine->globalObject().setProperty("pt", variant);
        QCOMPARE(_engine->evaluate(QStringLiteral("pt.count")).toInt32(), 11);
        QCOMPARE(_engine->evaluate(QStringLiteral("pt.add(1, 2)")).toInt32(), 3);
        QCOMPARE(_engine->evaluate(QStringLiteral("pt.extra = 5; pt.extra")).toInt32(), 5);
        QVERIFY(_engine->evaluate(QStringLiteral("Object.keys(pt).indexOf('count') >= 0")).toBool());
        QCOMPARE(variant.toVariant().toPoint(), QPoint(1, 2));
        // Collected variant objects free their proxies (checked by the leak sanitizer).
        for (int i = 0; i < 100; ++i) {
            _engine->newVariant(QVariant(QPoint(i, i)));
        }
        _engine->evaluate(QStringLiteral("pt = null;"));
        variant = ScriptValue();
        collect(_engine);
        _engine.reset();
        delete prototype;
    }

private:
    std::unique_ptr<FakeScriptOwner> _owner;
    ScriptEnginePointer _engine;
    ProxyTestObject* _object{nullptr};
};

ZORB_TEST_MAIN(ScriptObjectProxyTests)
#include "ScriptObjectProxyTests.moc"
