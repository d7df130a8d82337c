#pragma once

// Fetches an animation-graph document by URL and builds its tree of nodes. Any problem is logged
// once and turns the whole load into error(0, "json parse error"); no partial graph is handed out.

#include <memory>

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>

#include "AnimNode.h"
#include "AnimUtil.h"

class AnimGraphFetcher;
class QJsonObject;

class AnimNodeLoader : public QObject {
    Q_OBJECT
public:
    // Limits a graph from anywhere must stay within.
    static constexpr int MAX_NODES = 4096;
    static constexpr int MAX_DEPTH = 64;
    static constexpr int MAX_LIST_LENGTH = 256; // children, states, transitions, joints per node
    static constexpr int MAX_CLIP_URLS = 256;
    static constexpr int MAX_DOCUMENT_BYTES = 16 * 1024 * 1024;

    explicit AnimNodeLoader(const QUrl& url);
    ~AnimNodeLoader() override;

    static AnimNode::Pointer load(const QByteArray& contents, const QUrl& url);
    static AnimNode::Pointer loadNode(const QJsonObject& jsonObj, const QUrl& url);

    static EasingType stringToEasingType(const QString& name);
    // The node type of a "type" string, or NumTypes.
    static AnimNode::Type stringToNodeType(const QString& name);

    // Whether a clip in a graph from graphUrl may request url: a graph from the network reaches no
    // local file, neither through a file: URL nor through a URL without a scheme.
    static bool isAllowedClipURL(const QUrl& graphUrl, const QUrl& url);

Q_SIGNALS:
    void success(AnimNode::Pointer node);
    void error(int error, QString str);

protected Q_SLOTS:
    void onRequestDone(const QByteArray& data);
    void onRequestError(QNetworkReply::NetworkError error);

private:
    QUrl _url;
    std::shared_ptr<AnimGraphFetcher> _resource;
};

Q_DECLARE_METATYPE(AnimNode::Pointer)
