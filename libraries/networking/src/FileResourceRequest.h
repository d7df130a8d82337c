#pragma once

// Reads a local file or one of the program's bundled resources, whole or a byte range of it.

#include "ResourceRequest.h"

class FileResourceRequest : public ResourceRequest {
    Q_OBJECT
public:
    using ResourceRequest::ResourceRequest;

protected:
    void doSend() override;
};
