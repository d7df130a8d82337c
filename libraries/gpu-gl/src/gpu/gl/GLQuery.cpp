// Query mirrors.

#include "GLQuery.h"

#include "gl/Config.h"
#include "gpu/Query.h"

#include "GLBackend.h"

namespace gpu {
namespace gl {

GLQuery* GLQuery::sync(GLBackend& backend, const Query& query) {
    if (auto* object = dynamic_cast<GLQuery*>(query.getGPUObject())) {
        return object;
    }
    GLuint names[2] = {0, 0};
    glGenQueries(2, names);
    auto* object = new GLQuery(backend.weak_from_this(), query, names[1], names[0]);
    query.setGPUObject(object);
    return object;
}

GLQuery::~GLQuery() {
    if (_id) {
        if (auto backend = _backend.lock()) {
            backend->releaseQuery(_id);
            backend->releaseQuery(_beginqo);
        }
    }
}

} // namespace gl
} // namespace gpu
