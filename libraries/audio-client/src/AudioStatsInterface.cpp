#include "AudioStatsInterface.h"

#include <QtCore/QVariant>

#include <AudioStreamStats.h>

#include "StatsProperty.h"

namespace {

// An empty window publishes 0, not the running maximum's starting value.
float windowMax(const WindowedStats<float>& stats) {
    return stats.getWindow().getCount() == 0 ? 0.0f : stats.getWindow().getMax();
}

} // namespace

AudioStatsInterface::AudioStatsInterface(QObject* parent)
    : QObject(parent), _mixer(new AudioStreamStatsInterface(this)), _client(new AudioStreamStatsInterface(this)),
      _injectors(new QObject(this)) {}

void AudioStatsInterface::updateLocal(float pingMs, const WindowedStats<float>& inputMsRead,
                                      const WindowedStats<float>& inputMsUnplayed,
                                      const WindowedStats<float>& outputMsUnplayed,
                                      const WindowedStats<uint64_t>& sentGaps) {
    using S = AudioStatsInterface;
    if (pingMs >= 0.0f) {
        updateStatsProperty(this, _pingMs, pingMs, &S::pingMsChanged);
    }
    updateStatsProperty(this, _inputReadMsMax, windowMax(inputMsRead), &S::inputReadMsMaxChanged);
    updateStatsProperty(this, _inputUnplayedMsMax, windowMax(inputMsUnplayed), &S::inputUnplayedMsMaxChanged);
    updateStatsProperty(this, _outputUnplayedMsMax, windowMax(outputMsUnplayed), &S::outputUnplayedMsMaxChanged);
    updateStatsProperty(this, _sentTimegapMsMax, quint64(sentGaps.getOverall().getMax() / 1000),
                        &S::sentTimegapMsMaxChanged);
    updateStatsProperty(this, _sentTimegapMsAvg, quint64(sentGaps.getOverall().getAverage() / 1000.0),
                        &S::sentTimegapMsAvgChanged);
    updateStatsProperty(this, _sentTimegapMsMaxWindow, quint64(sentGaps.getWindow().getMax() / 1000),
                        &S::sentTimegapMsMaxWindowChanged);
    updateStatsProperty(this, _sentTimegapMsAvgWindow, quint64(sentGaps.getWindow().getAverage() / 1000.0),
                        &S::sentTimegapMsAvgWindowChanged);
}

void AudioStatsInterface::updateInjectorStreams(const QHash<QUuid, AudioStreamStats>& stats) {
    for (auto it = stats.begin(); it != stats.end(); ++it) {
        const QByteArray name = it.key().toByteArray();
        auto* stream = qobject_cast<AudioStreamStatsInterface*>(_injectors->property(name).value<QObject*>());
        if (!stream) {
            stream = new AudioStreamStatsInterface(this);
            _injectors->setProperty(name, QVariant::fromValue<QObject*>(stream));
        }
        stream->updateStream(it.value());
    }
    for (const QByteArray& name : _injectors->dynamicPropertyNames()) {
        if (stats.contains(QUuid(name))) {
            continue;
        }
        if (QObject* stream = _injectors->property(name).value<QObject*>()) {
            stream->deleteLater();
        }
        _injectors->setProperty(name, QVariant());
    }
    emit injectorStreamsChanged();
}
