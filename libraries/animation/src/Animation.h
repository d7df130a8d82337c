#pragma once

// A downloaded animation as clips see it: loaded once its model record is present. The
// animation cache fills it from its own thread; clips only read it while they evaluate.

#include <memory>

#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVector>

#include "ZBM.h"

class Animation {
public:
    explicit Animation(const QUrl& url = QUrl()) : _url(url) {}
    virtual ~Animation() = default;

    const QUrl& getURL() const { return _url; }
    bool isLoaded() const;
    std::shared_ptr<const zbm::Model> getModel() const;
    void setModel(std::shared_ptr<const zbm::Model> model);

    // Empty until loaded.
    QStringList getJointNames() const;
    QVector<ZBMAnimationFrame> getFrames() const;

private:
    const QUrl _url;
    mutable QMutex _mutex;
    std::shared_ptr<const zbm::Model> _model;
};

using AnimationPointer = std::shared_ptr<Animation>;
Q_DECLARE_METATYPE(AnimationPointer)
