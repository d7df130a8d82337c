#pragma once

// The audio interface injectors and the script API see; the audio client implements it.

#include <QtCore/QObject>
#include <QtCore/QSharedPointer>

class AudioLocalInjector;
class AudioSoloList;

class AbstractAudioInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the injector has no local buffer; true when it plays (or already played) locally.
    // The interface keeps the injector alive until its local side ends.
    virtual bool addLocalInjector(const QSharedPointer<AudioLocalInjector>& injector) = 0;
    virtual AudioSoloList& soloList() = 0;

signals:
    void isStereoInputChanged(bool isStereo);

public slots:
    virtual bool shouldLoopbackInjectors() = 0;
    virtual bool setIsStereoInput(bool stereo) = 0;
    virtual bool isStereoInput() = 0;
    virtual bool getLocalEcho() = 0;
    virtual void setLocalEcho(bool localEcho) = 0;
    virtual void toggleLocalEcho() = 0;
    virtual bool getServerEcho() = 0;
    virtual void setServerEcho(bool serverEcho) = 0;
    virtual void toggleServerEcho() = 0;
};
