#include "WDCPeerConnection.h"

// GLib names struct members after Qt's keyword macros.
#pragma push_macro("signals")
#pragma push_macro("slots")
#pragma push_macro("emit")
#undef signals
#undef slots
#undef emit
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#pragma pop_macro("emit")
#pragma pop_macro("slots")
#pragma pop_macro("signals")

#include <condition_variable>
#include <memory>
#include <mutex>

#include "../NetworkLogging.h"
#include "WebRTCDataChannels.h"

namespace {

bool libraryAvailable = false;

// The media IDs of an offer, by media line, for the candidates this side reports.
QStringList mediaIDs(const GstSDPMessage* sdp) {
    QStringList ids;
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const char* mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(sdp, i), "mid");
        ids.append(mid ? QString::fromUtf8(mid) : QString::number(i));
    }
    return ids;
}

// webrtcbin takes one STUN server, as "stun://host:port".
QString stunServerFrom(const QStringList& iceServers) {
    for (const QString& uri : iceServers) {
        if (uri.startsWith("stun:")) {
            QString hostAndPort = uri.mid(5);
            if (hostAndPort.startsWith("//")) {
                hostAndPort = hostAndPort.mid(2);
            }
            if (!hostAndPort.contains(':')) {
                hostAndPort += ":3478";
            }
            return "stun://" + hostAndPort;
        }
    }
    return QString();
}

// What webrtcbin's threads share with the connection. Callbacks enter through `enter()`, which
// fails once the owner is gone; `detach()` waits for the callbacks already inside to leave, so
// the owner is never used after it is destroyed. No lock of ours is held while the owner runs.
struct Gate {
    std::mutex lock;
    std::condition_variable left;
    WDCConnection* owner{nullptr};
    int inside{0};

    WDCConnection* enter() {
        std::lock_guard<std::mutex> guard(lock);
        if (!owner) {
            return nullptr;
        }
        ++inside;
        return owner;
    }
    void leave() {
        std::lock_guard<std::mutex> guard(lock);
        if (--inside == 0) {
            left.notify_all();
        }
    }
    void detach() {
        std::unique_lock<std::mutex> guard(lock);
        owner = nullptr;
        left.wait(guard, [this] { return inside == 0; });
    }
};

class Entered {
public:
    explicit Entered(Gate* gate) : _gate(gate), _owner(gate->enter()) {}
    ~Entered() {
        if (_owner) {
            _gate->leave();
        }
    }
    WDCConnection* operator->() const { return _owner; }
    explicit operator bool() const { return _owner != nullptr; }

private:
    Gate* _gate;
    WDCConnection* _owner;
};

class GstPeerConnection final : public WDCPeerConnection {
public:
    GstPeerConnection(WDCConnection* owner, GstElement* pipeline, GstElement* webrtc);
    ~GstPeerConnection() override { close(); }

    bool setRemoteOffer(const QString& sdp, QString* error) override;
    void createAnswer() override;
    bool addIceCandidate(const QString& candidate, const QString& sdpMid, int sdpMLineIndex, QString* error) override;
    bool isDataChannelOpen() const override;
    qint64 bufferedAmount() const override;
    bool send(const QByteArray& message) override;
    void close() override;

private:
    struct Shared {
        Gate gate;
        mutable std::mutex channelLock;
        GstWebRTCDataChannel* channel{nullptr};
        std::atomic<bool> open{false};
        std::mutex midsLock;
        QStringList mids;
        GstElement* webrtc{nullptr};
    };

    static void onIceCandidate(GstElement*, guint mlineIndex, gchar* candidate, gpointer data);
    static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data);
    static void onChannelOpen(GstWebRTCDataChannel* channel, gpointer data);
    static void onChannelClose(GstWebRTCDataChannel* channel, gpointer data);
    static void onMessageData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data);
    static void onMessageString(GstWebRTCDataChannel*, gchar* text, gpointer data);
    static void onAnswer(GstPromise* promise, gpointer data);
    static void releaseShared(gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); }
    // Each connection keeps the shared state alive until GLib drops the handler.
    static void connectSignal(gpointer instance, const char* signal, GCallback callback,
                              const std::shared_ptr<Shared>& state) {
        g_signal_connect_data(
            instance, signal, callback, new std::shared_ptr<Shared>(state),
            [](gpointer data, GClosure*) { releaseShared(data); }, GConnectFlags(0));
    }
    static Shared* shared(gpointer data) { return static_cast<std::shared_ptr<Shared>*>(data)->get(); }
    // A reference for one signal connection or promise; freed by GLib with it.
    gpointer newReference() const { return new std::shared_ptr<Shared>(_shared); }

    std::shared_ptr<Shared> _shared;
    GstElement* _pipeline;
    GstElement* _webrtc;
    bool _closed{false};
};

GstPeerConnection::GstPeerConnection(WDCConnection* owner, GstElement* pipeline, GstElement* webrtc)
    : _shared(std::make_shared<Shared>()), _pipeline(pipeline), _webrtc(webrtc) {
    _shared->gate.owner = owner;
    _shared->webrtc = webrtc;
    connectSignal(webrtc, "on-ice-candidate", G_CALLBACK(&GstPeerConnection::onIceCandidate), _shared);
    connectSignal(webrtc, "on-data-channel", G_CALLBACK(&GstPeerConnection::onDataChannel), _shared);
}

bool GstPeerConnection::setRemoteOffer(const QString& sdp, QString* error) {
    GstSDPMessage* message = nullptr;
    const QByteArray text = sdp.toUtf8();
    if (gst_sdp_message_new_from_text(text.constData(), &message) != GST_SDP_OK || !message ||
        gst_sdp_message_medias_len(message) == 0) {
        if (message) {
            gst_sdp_message_free(message);
        }
        *error = QStringLiteral("SDP parse error: not a session description with media");
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(_shared->midsLock);
        _shared->mids = mediaIDs(message);
    }
    // The description takes the message.
    GstWebRTCSessionDescription* offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(_webrtc, "set-remote-description", offer, promise);
    gst_promise_wait(promise);
    const GstStructure* reply = gst_promise_get_reply(promise);
    GError* failure = nullptr;
    if (reply && gst_structure_has_field(reply, "error")) {
        gst_structure_get(reply, "error", G_TYPE_ERROR, &failure, nullptr);
    }
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(offer);
    if (failure) {
        *error = QString::fromUtf8(failure->message);
        g_error_free(failure);
        return false;
    }
    return true;
}

void GstPeerConnection::createAnswer() {
    GstPromise* promise =
        gst_promise_new_with_change_func(&GstPeerConnection::onAnswer, newReference(), &releaseShared);
    g_signal_emit_by_name(_webrtc, "create-answer", nullptr, promise);
}

void GstPeerConnection::onAnswer(GstPromise* promise, gpointer data) {
    Shared* state = shared(data);
    GstWebRTCSessionDescription* answer = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure* reply = gst_promise_get_reply(promise);
        if (reply && gst_structure_has_field(reply, "answer")) {
            gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
        }
    }
    gst_promise_unref(promise);
    if (!answer) {
        qCWarning(networking_webrtc) << "Error creating WebRTC answer";
        return;
    }
    Entered owner(&state->gate);
    if (owner) {
        g_signal_emit_by_name(state->webrtc, "set-local-description", answer, nullptr);
        gchar* text = gst_sdp_message_as_text(answer->sdp);
        owner->onAnswerCreated(QString::fromUtf8(text));
        g_free(text);
    }
    gst_webrtc_session_description_free(answer);
}

bool GstPeerConnection::addIceCandidate(const QString& candidate, const QString& sdpMid, int sdpMLineIndex,
                                        QString* error) {
    // An empty line only ends the peer's gathering.
    if (candidate.trimmed().isEmpty()) {
        return true;
    }
    QString line = candidate;
    if (line.startsWith("a=")) {
        line = line.mid(2);
    }
    if (!line.startsWith("candidate:")) {
        *error = QStringLiteral("not an ICE candidate line");
        return false;
    }
    int index = sdpMLineIndex;
    {
        std::lock_guard<std::mutex> guard(_shared->midsLock);
        if (!sdpMid.isEmpty() && _shared->mids.contains(sdpMid)) {
            index = _shared->mids.indexOf(sdpMid);
        }
        if (index < 0 || index >= _shared->mids.size()) {
            *error = QStringLiteral("no media line %1").arg(index);
            return false;
        }
    }
    g_signal_emit_by_name(_webrtc, "add-ice-candidate", guint(index), line.toUtf8().constData());
    return true;
}

bool GstPeerConnection::isDataChannelOpen() const {
    return _shared->open;
}

qint64 GstPeerConnection::bufferedAmount() const {
    std::lock_guard<std::mutex> guard(_shared->channelLock);
    if (!_shared->channel) {
        return 0;
    }
    guint64 amount = 0;
    g_object_get(_shared->channel, "buffered-amount", &amount, nullptr);
    return qint64(amount);
}

bool GstPeerConnection::send(const QByteArray& message) {
    std::lock_guard<std::mutex> guard(_shared->channelLock);
    if (!_shared->channel || !_shared->open) {
        return false;
    }
    GBytes* bytes = g_bytes_new(message.constData(), gsize(message.size()));
    GError* failure = nullptr;
    const bool sent = gst_webrtc_data_channel_send_data_full(_shared->channel, bytes, &failure);
    g_bytes_unref(bytes);
    if (!sent) {
        qCWarning(networking_webrtc) << "WebRTC data channel send failed:" << (failure ? failure->message : "");
        g_clear_error(&failure);
    }
    return sent;
}

void GstPeerConnection::close() {
    if (_closed) {
        return;
    }
    _closed = true;
    // After this no callback reaches the owner; the stack is then stopped with nothing of ours in it.
    _shared->gate.detach();
    _shared->open = false;
    GstWebRTCDataChannel* channel = nullptr;
    {
        std::lock_guard<std::mutex> guard(_shared->channelLock);
        std::swap(channel, _shared->channel);
    }
    if (channel) {
        gst_webrtc_data_channel_close(channel);
    }
    gst_element_set_state(_pipeline, GST_STATE_NULL);
    if (channel) {
        g_object_unref(channel);
    }
    gst_object_unref(_pipeline);
}

void GstPeerConnection::onIceCandidate(GstElement*, guint mlineIndex, gchar* candidate, gpointer data) {
    Shared* state = shared(data);
    QString mid;
    {
        std::lock_guard<std::mutex> guard(state->midsLock);
        mid = int(mlineIndex) < state->mids.size() ? state->mids.at(int(mlineIndex)) : QString::number(mlineIndex);
    }
    Entered owner(&state->gate);
    if (owner) {
        owner->onIceCandidate(QString::fromUtf8(candidate), mid, int(mlineIndex));
    }
}

void GstPeerConnection::onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    Shared* state = shared(data);
    {
        std::lock_guard<std::mutex> guard(state->channelLock);
        if (state->channel) {
            // One data channel per peer: later ones are not adopted.
            return;
        }
        state->channel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel));
    }
    const auto& reference = *static_cast<std::shared_ptr<Shared>*>(data);
    connectSignal(channel, "on-open", G_CALLBACK(&GstPeerConnection::onChannelOpen), reference);
    connectSignal(channel, "on-close", G_CALLBACK(&GstPeerConnection::onChannelClose), reference);
    connectSignal(channel, "on-message-data", G_CALLBACK(&GstPeerConnection::onMessageData), reference);
    connectSignal(channel, "on-message-string", G_CALLBACK(&GstPeerConnection::onMessageString), reference);
    GstWebRTCDataChannelState readyState = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(channel, "ready-state", &readyState, nullptr);
    if (readyState == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
        onChannelOpen(channel, data);
    }
}

void GstPeerConnection::onChannelOpen(GstWebRTCDataChannel*, gpointer data) {
    Shared* state = shared(data);
    if (state->open.exchange(true)) {
        return;
    }
    Entered owner(&state->gate);
    if (owner) {
        owner->onDataChannelOpened();
    }
}

void GstPeerConnection::onChannelClose(GstWebRTCDataChannel*, gpointer data) {
    Shared* state = shared(data);
    state->open = false;
    Entered owner(&state->gate);
    if (owner) {
        owner->onDataChannelClosed();
    }
}

void GstPeerConnection::onMessageData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    Shared* state = shared(data);
    Entered owner(&state->gate);
    if (owner && bytes) {
        gsize size = 0;
        const auto* content = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        owner->onDataChannelMessage(QByteArray(content, int(size)));
    }
}

void GstPeerConnection::onMessageString(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    Shared* state = shared(data);
    Entered owner(&state->gate);
    if (owner && text) {
        owner->onDataChannelMessage(QByteArray(text));
    }
}

} // namespace

void WDCPeerConnection::initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        GError* failure = nullptr;
        if (!gst_init_check(nullptr, nullptr, &failure)) {
            qCWarning(networking_webrtc) << "WebRTC is not available: GStreamer failed to start:"
                                         << (failure ? failure->message : "");
            g_clear_error(&failure);
            return;
        }
        GstElementFactory* factory = gst_element_factory_find("webrtcbin");
        if (!factory) {
            qCWarning(networking_webrtc) << "WebRTC is not available: no webrtcbin element";
            return;
        }
        gst_object_unref(factory);
        libraryAvailable = true;
    });
}

std::unique_ptr<WDCPeerConnection> WDCPeerConnection::create(WDCConnection* owner, const QStringList& iceServers) {
    initialiseLibrary();
    if (!libraryAvailable) {
        return nullptr;
    }
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!pipeline || !webrtc || !gst_bin_add(GST_BIN(pipeline), webrtc)) {
        qCWarning(networking_webrtc) << "Error creating WebRTC peer connection";
        if (webrtc && !gst_element_get_parent(webrtc)) {
            gst_object_unref(webrtc);
        }
        if (pipeline) {
            gst_object_unref(pipeline);
        }
        return nullptr;
    }
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    const QString stunServer = stunServerFrom(iceServers);
    if (!stunServer.isEmpty()) {
        g_object_set(webrtc, "stun-server", stunServer.toUtf8().constData(), nullptr);
    }
    auto connection = std::make_unique<GstPeerConnection>(owner, pipeline, webrtc);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        qCWarning(networking_webrtc) << "Error starting WebRTC peer connection";
        return nullptr;
    }
    return connection;
}
