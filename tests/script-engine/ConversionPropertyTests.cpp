// Seeded property tests: random nested variants survive a trip through scripts, and random script
// values never crash a conversion. ZORB_PROPERTY_SEED replays a failing seed.

#include <cmath>

#include <QtCore/QRandomGenerator>
#include <QtGui/QColor>
#include <QtTest/QtTest>

#include <EventTypes.h>
#include <KeyEvent.h>
#include <PointerEvent.h>
#include <RegisteredMetaTypes.h>
#include <ScriptEngine.h>
#include <ScriptValueIterator.h>
#include <ScriptValueUtils.h>

#include "TestHome.h"

namespace {

quint32 seedFromEnvironment() {
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("ZORB_PROPERTY_SEED").toUInt(&ok);
    return ok ? seed : 20261217u;
}

QString oddText(QRandomGenerator& random) {
    static const QStringList pieces{"",       "a",      "é",  "日本",       "\u0000", "\U0001F600",
                                    "\u200D", "\uFEFF", "\"", "\\",         "\n",     QString(QChar(0xD800)),
                                    "length", "0",      "-1", "constructor"};
    QString text;
    const int count = random.bounded(4);
    for (int i = 0; i < count; ++i) {
        text += pieces[random.bounded(pieces.size())];
    }
    return text;
}

QVariant randomVariant(QRandomGenerator& random, int depth) {
    const int kind = random.bounded(depth > 0 ? 12 : 10);
    switch (kind) {
    case 0:
        return QVariant(qint64(random.generate64() % (quint64(1) << 54)) - (qint64(1) << 53));
    case 1:
        return QVariant(4294967295u);
    case 2:
        return QVariant(-0.0);
    case 3:
        return QVariant(qQNaN());
    case 4:
        return QVariant(random.bounded(2) ? qInf() : -qInf());
    case 5:
        return QVariant(oddText(random));
    case 6:
        return QVariant(random.bounded(2) == 1);
    case 7:
        return QVariant::fromValue(nullptr);
    case 8:
        return QVariant(random.generateDouble() * 1e300);
    case 9:
        return QVariant(int(random.generate()));
    case 10: {
        QVariantList list;
        const int count = random.bounded(5);
        for (int i = 0; i < count; ++i) {
            list.append(randomVariant(random, depth - 1));
        }
        return list;
    }
    default: {
        QVariantMap map;
        const int count = random.bounded(5);
        for (int i = 0; i < count; ++i) {
            map.insert(oddText(random) + QString::number(i), randomVariant(random, depth - 1));
        }
        return map;
    }
    }
}

// Scripts have one number type: compare numbers as doubles, NaN equal to NaN, -0 kept apart from 0.
bool sameValue(const QVariant& sent, const QVariant& received, QString& why) {
    switch (sent.userType()) {
    case QMetaType::QVariantList: {
        const QVariantList a = sent.toList();
        const QVariantList b = received.toList();
        if (received.userType() != QMetaType::QVariantList || a.size() != b.size()) {
            why = "list";
            return false;
        }
        for (int i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i], why)) {
                return false;
            }
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap a = sent.toMap();
        const QVariantMap b = received.toMap();
        if (received.userType() != QMetaType::QVariantMap || a.keys() != b.keys()) {
            why = "map keys";
            return false;
        }
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            if (!sameValue(it.value(), b.value(it.key()), why)) {
                return false;
            }
        }
        return true;
    }
    case QMetaType::QString:
        why = "text";
        return received.userType() == QMetaType::QString && received.toString() == sent.toString();
    case QMetaType::Bool:
        why = "bool";
        return received.userType() == QMetaType::Bool && received.toBool() == sent.toBool();
    case QMetaType::Nullptr:
        why = "null";
        return received.userType() == QMetaType::Nullptr;
    default: {
        const double a = sent.toDouble();
        const double b = received.toDouble();
        why = QString("number %1 came back as %2").arg(a).arg(b);
        if (received.userType() != QMetaType::Double) {
            return false;
        }
        if (std::isnan(a)) {
            return std::isnan(b);
        }
        return a == b && std::signbit(a) == std::signbit(b);
    }
    }
}

QString randomScriptValue(QRandomGenerator& random, int depth) {
    static const QStringList leaves{"undefined",
                                    "null",
                                    "true",
                                    "0",
                                    "-0",
                                    "NaN",
                                    "Infinity",
                                    "-Infinity",
                                    "4294967296",
                                    "1e308",
                                    "'text'",
                                    "'\\uD800'",
                                    "Symbol('s')",
                                    "10n",
                                    "new Date(0)",
                                    "new Date(NaN)",
                                    "/re/g",
                                    "function() {}",
                                    "(() => 1)",
                                    "new ArrayBuffer(4)",
                                    "new Uint8Array([1, 2])",
                                    "new Map([[1, 2]])",
                                    "new Set([1])",
                                    "Object.create(null)",
                                    "({get x() { throw new Error('getter'); }})",
                                    "({valueOf() { throw 1; }, toString() { throw 2; }})",
                                    "new Proxy({}, {get() { throw 3; }, ownKeys() { throw 4; }})",
                                    "({length: 4e9})",
                                    "({length: -1})",
                                    "(function() { var o = {}; o.o = o; return o; })()",
                                    "(function() { var a = []; a.length = 1e9; return a; })()",
                                    "(function() { var a = [1]; a[2] = 3; return a; })()",
                                    "new Error('e')",
                                    "globalThis",
                                    "Math"};
    if (depth <= 0 || random.bounded(3) == 0) {
        return leaves[random.bounded(leaves.size())];
    }
    QStringList parts;
    const int count = random.bounded(4);
    if (random.bounded(2)) {
        for (int i = 0; i < count; ++i) {
            parts << randomScriptValue(random, depth - 1);
        }
        return "[" + parts.join(", ") + "]";
    }
    static const QStringList keys{"x", "y", "z", "red", "w", "r0c0", "key", "text", "type", "origin", "length", "0"};
    for (int i = 0; i < count; ++i) {
        parts << keys[random.bounded(keys.size())] + ": " + randomScriptValue(random, depth - 1);
    }
    return "({" + parts.join(", ") + "})";
}

QString describe(const QVariant& value) {
    QString text;
    QDebug(&text) << value;
    return text;
}

} // namespace

class ConversionPropertyTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qInfo() << "ZORB_PROPERTY_SEED" << seedFromEnvironment(); }

    void variantsRoundTripThroughScripts() {
        QRandomGenerator random(seedFromEnvironment());
        ScriptEnginePointer engine = newScriptEngine();
        ScriptValue identity = engine->evaluate(QStringLiteral("(function(v) { return v; })"));
        for (int round = 0; round < 300; ++round) {
            const QVariant sent = randomVariant(random, 6);
            const QVariant received =
                identity.call(ScriptValue(), ScriptValueList{engine->newVariant(sent)}).toVariant();
            QString why;
            QVERIFY2(sameValue(sent, received, why),
                     qPrintable(QString("round %1: %2 in %3").arg(round).arg(why, describe(sent))));
        }
        // Deep nesting comes back whole up to the bound.
        QVariant deep = 1.0;
        for (int i = 0; i < 200; ++i) {
            deep = QVariantList{deep};
        }
        QString why;
        QVERIFY2(sameValue(deep, engine->newVariant(deep).toVariant(), why), qPrintable(why));
    }

    void randomScriptValuesNeverCrashAConversion() {
        QRandomGenerator random(seedFromEnvironment() + 1);
        ScriptEnginePointer engine = newScriptEngine();
        registerScriptMetaTypes(engine.get());
        registerEventTypes(engine.get());
        const QList<int> types{QMetaType::UnknownType,
                               QMetaType::QVariant,
                               QMetaType::Int,
                               QMetaType::UInt,
                               QMetaType::Double,
                               QMetaType::QString,
                               QMetaType::QByteArray,
                               QMetaType::QDateTime,
                               QMetaType::QObjectStar,
                               QMetaType::QVariantMap,
                               QMetaType::QVariantList,
                               QMetaType::QStringList,
                               QMetaType::QJsonObject,
                               qMetaTypeId<glm::vec3>(),
                               qMetaTypeId<glm::quat>(),
                               qMetaTypeId<glm::mat4>(),
                               qMetaTypeId<QColor>(),
                               qMetaTypeId<QVector<glm::vec3>>(),
                               qMetaTypeId<QVector<unsigned int>>(),
                               qMetaTypeId<KeyEvent>(),
                               qMetaTypeId<PointerEvent>(),
                               qMetaTypeId<ScriptValue>()};
        for (int round = 0; round < 200; ++round) {
            const QString source = randomScriptValue(random, 4);
            ScriptValue value = engine->evaluate("(" + source + ")");
            for (int type : types) {
                engine->convert(value, type);
            }
            value.toVariant();
            value.toString();
            value.toNumber();
            value.toInt32();
            value.getPropertyNames();
            ScriptValueIteratorPointer iterator = value.newIterator();
            while (iterator && iterator->hasNext()) {
                iterator->next();
                iterator->value().toVariant();
            }
            glm::vec3 vec;
            vec3FromScriptValue(value, vec);
            QVERIFY2(!std::isnan(vec.x), qPrintable(source));
            QCOMPARE(engine->evaluate(QStringLiteral("1 + 1")).toInt32(), 2);
        }
    }
};

ZORB_TEST_MAIN(ConversionPropertyTests)
#include "ConversionPropertyTests.moc"
