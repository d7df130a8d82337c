// Text forms of math values as the math objects print them, and the print path they share.

#include "MathPrinting.h"

#include <QtCore/QString>

#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptEngineLogging.h"
#include "ScriptManager.h"
#include "Scriptable.h"

namespace MathPrinting {

QString toText(const glm::vec3& v) {
    return QString::asprintf("dvec3(%f, %f, %f)", v.x, v.y, v.z);
}

QString toText(const glm::quat& q) {
    return QString::asprintf("dquat(%f, {%f, %f, %f})", q.w, q.x, q.y, q.z);
}

QString toText(const glm::mat4& m, bool transpose) {
    const glm::mat4 groups = transpose ? glm::transpose(m) : m;
    QString text = QStringLiteral("dmat4x4(");
    for (int i = 0; i < 4; ++i) {
        text +=
            QString::asprintf("%s(%f, %f, %f, %f)", i ? ", " : "", groups[i].x, groups[i].y, groups[i].z, groups[i].w);
    }
    return text + ')';
}

void print(const QString& label, const QString& text) {
    const QString message = QStringLiteral("%1 %2").arg(label).arg(text);
    qCDebug(scriptengine).noquote() << message;
    if (Scriptable::context()) {
        ScriptEnginePointer engine = Scriptable::engine();
        if (ScriptManager* manager = ScriptManager::fromEngine(engine.get())) {
            manager->print(message);
        }
    }
}

} // namespace MathPrinting
