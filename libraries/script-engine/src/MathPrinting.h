#pragma once

// Text forms of math values as the math objects print them, and the print path they share.

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

class QString;

namespace MathPrinting {

QString toText(const glm::vec3& v);
QString toText(const glm::quat& q);
QString toText(const glm::mat4& m, bool transpose);
// "label text": logged, and handed to the calling script's manager when a script call is in progress.
void print(const QString& label, const QString& text);

} // namespace MathPrinting
