// A downloaded animation as clips see it: loaded once its model record is present. The
// animation cache fills it from its own thread; clips only read it while they evaluate.

#include "Animation.h"

bool Animation::isLoaded() const {
    QMutexLocker locker(&_mutex);
    return _model != nullptr;
}

std::shared_ptr<const zbm::Model> Animation::getModel() const {
    QMutexLocker locker(&_mutex);
    return _model;
}

void Animation::setModel(std::shared_ptr<const zbm::Model> model) {
    QMutexLocker locker(&_mutex);
    _model = std::move(model);
}

QStringList Animation::getJointNames() const {
    QStringList names;
    if (auto model = getModel()) {
        for (const zbm::Joint& joint : model->joints) {
            names.append(joint.name);
        }
    }
    return names;
}

QVector<ZBMAnimationFrame> Animation::getFrames() const {
    auto model = getModel();
    return model ? model->animationFrames : QVector<ZBMAnimationFrame>();
}
