#pragma once

// Reads a graph document from a local file or a file: URL; any other URL fails as an unknown
// protocol until the resources library supplies a fetcher.

#include "AnimGraphFetcher.h"

class LocalAnimGraphFetcher : public AnimGraphFetcher {
    Q_OBJECT
public:
    // Larger documents are refused unread.
    static constexpr qint64 MAX_DOCUMENT_BYTES = 16 * 1024 * 1024;

    using AnimGraphFetcher::AnimGraphFetcher;
    bool isRequesting() const override { return _requesting; }

public Q_SLOTS:
    void attemptRequest() override;

private Q_SLOTS:
    void read();

private:
    bool _requesting{false};
};
