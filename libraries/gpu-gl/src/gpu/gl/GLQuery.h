#pragma once

// The GL timer queries behind a gpu::Query: a begin and an end timestamp, made once.

#include "GLObject.h"

namespace gpu {
namespace gl {

class GLQuery : public GLObject<Query> {
public:
    static GLQuery* sync(GLBackend& backend, const Query& query);

    // Both names go back to the backend: the last reference may drop on any thread.
    ~GLQuery() override;

    const uint32_t& _endqo{_id};
    const uint32_t _beginqo;
    uint64_t _result{0};
    uint64_t _batchElapsedTime{0};
    uint64_t _startTime{0};
    uint64_t _profileRangeId{0};
    uint32_t _rangeQueryDepth{0};

private:
    GLQuery(const std::weak_ptr<GLBackend>& backend, const Query& query, uint32_t endId, uint32_t beginId)
        : GLObject(backend, query, endId), _beginqo(beginId) {}
};

} // namespace gl
} // namespace gpu
