// Fetches an animation-graph document by URL and builds its tree of nodes. Any problem is logged
// once and turns the whole load into error(0, "json parse error"); no partial graph is handed out.

#include "AnimNodeLoader.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <tuple>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include "AnimBlendDirectional.h"
#include "AnimBlendLinear.h"
#include "AnimBlendLinearMove.h"
#include "AnimClip.h"
#include "AnimDefaultPose.h"
#include "AnimGraphFetcher.h"
#include "AnimInverseKinematics.h"
#include "AnimManipulator.h"
#include "AnimOverlay.h"
#include "AnimPoleVectorConstraint.h"
#include "AnimRandomSwitch.h"
#include "AnimSplineIK.h"
#include "AnimStateMachine.h"
#include "AnimTwoBoneIK.h"
#include "AnimationLogging.h"

namespace {

// What one document has used of its limits so far.
struct LoadBudget {
    int nodes{0};
    QSet<QString> clipUrls;
};
thread_local LoadBudget* currentBudget = nullptr;

class BudgetScope {
public:
    BudgetScope() : _outer(currentBudget) {
        if (!_outer) {
            currentBudget = &_budget;
        }
    }
    ~BudgetScope() {
        if (!_outer) {
            currentBudget = nullptr;
        }
    }

private:
    LoadBudget* _outer;
    LoadBudget _budget;
};

bool isFiniteFloat(double value) {
    return std::isfinite(value) && std::fabs(value) <= (double)FLT_MAX;
}

// The reading rules of "data" keys. The first failure is logged and later reads are skipped, so
// the first bad key in reading order is the one reported.
class DataReader {
public:
    DataReader(const QJsonObject& data, const QString& id, const QUrl& url) : _data(data), _id(id), _url(url) {}
    bool ok() const { return _ok; }

    QString requiredString(const char* key) {
        const QJsonValue value = _data.value(QLatin1String(key));
        if (_ok && !value.isString()) {
            qCCritical(animation) << "AnimNodeLoader, error reading string" << QString(key) << ", id =" << _id
                                  << ", url =" << _url.toDisplayString();
            _ok = false;
        }
        return _ok ? value.toString() : QString();
    }
    float requiredNumber(const char* key) {
        const QJsonValue value = _data.value(QLatin1String(key));
        if (_ok && !(value.isDouble() && isFiniteFloat(value.toDouble()))) {
            qCCritical(animation) << "AnimNodeLoader, error reading double" << QString(key) << "id =" << _id
                                  << ", url =" << _url.toDisplayString();
            _ok = false;
        }
        return _ok ? (float)value.toDouble() : 0.0f;
    }
    bool requiredBool(const char* key) {
        const QJsonValue value = _data.value(QLatin1String(key));
        if (_ok && !value.isBool()) {
            qCCritical(animation) << "AnimNodeLoader, error reading bool" << QString(key) << ", id =" << _id
                                  << ", url =" << _url.toDisplayString();
            _ok = false;
        }
        return _ok && value.toBool();
    }
    glm::vec3 requiredVector(const char* key) {
        const QJsonValue value = _data.value(QLatin1String(key));
        if (!_ok) {
            return glm::vec3(0.0f);
        }
        if (!value.isArray()) {
            qCCritical(animation) << "AnimNodeLoader, error reading vector" << QString(key) << "id =" << _id
                                  << ", url =" << _url.toDisplayString();
            _ok = false;
            return glm::vec3(0.0f);
        }
        const QJsonArray array = value.toArray();
        if (array.size() != 3) {
            qCCritical(animation) << "AnimNodeLoader, vector size != 3" << QString(key) << "id =" << _id
                                  << ", url =" << _url.toDisplayString();
            _ok = false;
            return glm::vec3(0.0f);
        }
        glm::vec3 result;
        for (int i = 0; i < 3; ++i) {
            const double element = array[i].toDouble(0.0);
            if (!isFiniteFloat(element)) {
                qCCritical(animation) << "AnimNodeLoader, error reading vector" << QString(key) << "id =" << _id
                                      << ", url =" << _url.toDisplayString();
                _ok = false;
                return glm::vec3(0.0f);
            }
            result[i] = (float)element;
        }
        return result;
    }
    QString optionalString(const char* key, const QString& defaultValue = QString()) {
        const QJsonValue value = _data.value(QLatin1String(key));
        return value.isString() ? value.toString() : defaultValue;
    }
    float optionalNumber(const char* key, float defaultValue) {
        const QJsonValue value = _data.value(QLatin1String(key));
        if (!value.isDouble()) {
            return defaultValue;
        }
        if (_ok && !isFiniteFloat(value.toDouble())) {
            qCCritical(animation) << "AnimNodeLoader, error reading double" << QString(key) << "id =" << _id
                                  << ", url =" << _url.toDisplayString();
            _ok = false;
        }
        return _ok ? (float)value.toDouble() : defaultValue;
    }
    bool optionalBool(const char* key, bool defaultValue) {
        const QJsonValue value = _data.value(QLatin1String(key));
        return value.isBool() ? value.toBool() : defaultValue;
    }

private:
    const QJsonObject& _data;
    const QString& _id;
    const QUrl& _url;
    bool _ok{true};
};

bool stringToBlendType(const QString& name, AnimBlendType& blendType) {
    if (name.isEmpty() || name == QLatin1String("normal")) {
        blendType = AnimBlendType::Normal;
    } else if (name == QLatin1String("addRelative")) {
        blendType = AnimBlendType::AddRelative;
    } else if (name == QLatin1String("addAbsolute")) {
        blendType = AnimBlendType::AddAbsolute;
    } else {
        return false;
    }
    return true;
}

bool stringToInterpType(const QString& name, AnimStateMachine::InterpType& interpType) {
    if (name.isEmpty() || name == QLatin1String("snapshotPrev")) {
        interpType = AnimStateMachine::InterpType::SnapshotPrev;
    } else if (name == QLatin1String("snapshotBoth")) {
        interpType = AnimStateMachine::InterpType::SnapshotBoth;
    } else if (name == QLatin1String("evaluateBoth")) {
        interpType = AnimStateMachine::InterpType::EvaluateBoth;
    } else {
        return false;
    }
    return true;
}

bool isTooLong(const QJsonArray& array, const char* what, const QString& id) {
    if (array.size() > AnimNodeLoader::MAX_LIST_LENGTH) {
        qCCritical(animation) << "AnimNodeLoader, more than" << AnimNodeLoader::MAX_LIST_LENGTH << QString(what)
                              << ", id =" << id;
        return true;
    }
    return false;
}

// A graph may name at most MAX_CLIP_URLS distinct animations.
bool countClipURL(const QString& clipUrl, const QString& id) {
    if (!currentBudget) {
        return true;
    }
    currentBudget->clipUrls.insert(clipUrl);
    if (currentBudget->clipUrls.size() > AnimNodeLoader::MAX_CLIP_URLS) {
        qCCritical(animation) << "AnimNodeLoader, more than" << AnimNodeLoader::MAX_CLIP_URLS
                              << "distinct clip urls, id =" << id;
        return false;
    }
    return true;
}

AnimNode::Pointer readClip(const QJsonObject& data, const QString& id, const QUrl& url) {
    DataReader reader(data, id, url);
    const QString clipUrl = reader.requiredString("url");
    const float startFrame = reader.requiredNumber("startFrame");
    const float endFrame = reader.requiredNumber("endFrame");
    const float timeScale = reader.requiredNumber("timeScale");
    const bool loopFlag = reader.requiredBool("loopFlag");
    const bool mirrorFlag = reader.optionalBool("mirrorFlag", false);
    const QString blendTypeName = reader.optionalString("blendType");
    const QString baseURL = reader.optionalString("baseURL");
    const float baseFrame = reader.optionalNumber("baseFrame", 0.0f);
    const QString startFrameVar = reader.optionalString("startFrameVar");
    const QString endFrameVar = reader.optionalString("endFrameVar");
    const QString timeScaleVar = reader.optionalString("timeScaleVar");
    const QString loopFlagVar = reader.optionalString("loopFlagVar");
    const QString mirrorFlagVar = reader.optionalString("mirrorFlagVar");
    if (!reader.ok()) {
        return nullptr;
    }
    AnimBlendType blendType;
    if (!stringToBlendType(blendTypeName, blendType)) {
        qCCritical(animation) << "AnimNodeLoader, bad blendType on clip, id = " << id;
        return nullptr;
    }

    const QUrl resolved = url.resolved(QUrl(clipUrl));
    const bool additive = blendType != AnimBlendType::Normal;
    // The base URL is requested as written, so a relative one would name a local path.
    if (!AnimNodeLoader::isAllowedClipURL(url, resolved) ||
        (additive && !AnimNodeLoader::isAllowedClipURL(url, QUrl(baseURL)))) {
        qCCritical(animation) << "AnimNodeLoader, clip url not allowed in a graph from" << url.toDisplayString()
                              << ", id =" << id;
        return nullptr;
    }
    const QString resolvedText = resolved.toString();
    if (!countClipURL(resolvedText, id) || (additive && !countClipURL(baseURL, id))) {
        return nullptr;
    }

    auto node = std::make_shared<AnimClip>(id, resolvedText, startFrame, endFrame, timeScale, loopFlag, mirrorFlag,
                                           blendType, baseURL, baseFrame);
    node->setStartFrameVar(startFrameVar);
    node->setEndFrameVar(endFrameVar);
    node->setTimeScaleVar(timeScaleVar);
    node->setLoopFlagVar(loopFlagVar);
    node->setMirrorFlagVar(mirrorFlagVar);
    return node;
}

AnimNode::Pointer readBlendLinear(const QJsonObject& data, const QString& id, const QUrl& url) {
    DataReader reader(data, id, url);
    const float alpha = reader.requiredNumber("alpha");
    const QString blendTypeName = reader.optionalString("blendType");
    const QString alphaVar = reader.optionalString("alphaVar");
    if (!reader.ok()) {
        return nullptr;
    }
    AnimBlendType blendType;
    if (!stringToBlendType(blendTypeName, blendType)) {
        qCCritical(animation) << "AnimNodeLoader, bad blendType on blendLinear, id = " << id;
        return nullptr;
    }
    auto node = std::make_shared<AnimBlendLinear>(id, alpha, blendType);
    node->setAlphaVar(alphaVar);
    return node;
}

AnimNode::Pointer readBlendLinearMove(const QJsonObject& data, const QString& id, const QUrl& url) {
    DataReader reader(data, id, url);
    const float alpha = reader.requiredNumber("alpha");
    const float desiredSpeed = reader.requiredNumber("desiredSpeed");
    if (!reader.ok()) {
        return nullptr;
    }
    const QJsonValue speedsValue = data.value(QLatin1String("characteristicSpeeds"));
    if (!speedsValue.isArray()) {
        qCCritical(animation) << "AnimNodeLoader, bad array \"characteristicSpeeds\" in blendLinearMove node, id ="
                              << id;
        return nullptr;
    }
    const QJsonArray speedsArray = speedsValue.toArray();
    if (isTooLong(speedsArray, "characteristicSpeeds", id)) {
        return nullptr;
    }
    std::vector<float> speeds;
    for (const QJsonValue& speed : speedsArray) {
        if (!speed.isDouble() || !isFiniteFloat(speed.toDouble())) {
            qCCritical(animation) << "AnimNodeLoader, bad number in \"characteristicSpeeds\", id =" << id;
            return nullptr;
        }
        speeds.push_back((float)speed.toDouble());
    }
    const QString alphaVar = reader.optionalString("alphaVar");
    const QString desiredSpeedVar = reader.optionalString("desiredSpeedVar");
    auto node = std::make_shared<AnimBlendLinearMove>(id, alpha, desiredSpeed, speeds);
    node->setAlphaVar(alphaVar);
    node->setDesiredSpeedVar(desiredSpeedVar);
    return node;
}

// Every child must be a clip with a characteristic speed above 0, or the phase arithmetic
// reads past the speeds and divides by zero.
bool processBlendLinearMoveNode(AnimNode::Pointer node, const QJsonObject& data, const QString& id, const QUrl& url) {
    auto moveNode = std::static_pointer_cast<AnimBlendLinearMove>(node);
    const std::vector<float>& speeds = moveNode->getCharacteristicSpeeds();
    if ((int)speeds.size() < moveNode->getChildCount()) {
        qCCritical(animation)
            << "AnimNodeLoader, fewer \"characteristicSpeeds\" than children in blendLinearMove node, id =" << id;
        return false;
    }
    for (int i = 0; i < moveNode->getChildCount(); ++i) {
        if (moveNode->getChild(i)->getType() != AnimNode::Type::Clip) {
            qCCritical(animation) << "AnimNodeLoader, child of blendLinearMove node is not a clip, id =" << id;
            return false;
        }
        if (!(speeds[i] > 0.0f)) {
            qCCritical(animation) << "AnimNodeLoader, characteristic speed not above 0 in blendLinearMove node, id ="
                                  << id;
            return false;
        }
    }
    return true;
}

AnimNode::Pointer readOverlay(const QJsonObject& data, const QString& id, const QUrl& url) {
    DataReader reader(data, id, url);
    const QString boneSetName = reader.requiredString("boneSet");
    const float alpha = reader.requiredNumber("alpha");
    const QString boneSetVar = reader.optionalString("boneSetVar");
    const QString alphaVar = reader.optionalString("alphaVar");
    if (!reader.ok()) {
        return nullptr;
    }
    AnimOverlay::BoneSet boneSet = AnimOverlay::stringToBoneSet(boneSetName);
    if (boneSet == AnimOverlay::NumBoneSets) {
        qCCritical(animation) << "AnimNodeLoader, unknown bone set =" << boneSetName << ", defaulting to \"fullBody\"";
        boneSet = AnimOverlay::FullBodyBoneSet;
    }
    auto node = std::make_shared<AnimOverlay>(id, boneSet, alpha);
    node->setBoneSetVar(boneSetVar);
    node->setAlphaVar(alphaVar);
    return node;
}

AnimNode::Pointer readStateMachine(const QJsonObject& data, const QString& id, const QUrl& url) {
    return std::make_shared<AnimStateMachine>(id);
}

AnimNode::Pointer readRandomSwitch(const QJsonObject& data, const QString& id, const QUrl& url) {
    return std::make_shared<AnimRandomSwitch>(id);
}

AnimNode::Pointer readManipulator(const QJsonObject& data, const QString& id, const QUrl& url) {
    DataReader reader(data, id, url);
    const float alpha = reader.requiredNumber("alpha");
    if (!reader.ok()) {
        return nullptr;
    }
    auto node = std::make_shared<AnimManipulator>(id, alpha);
    node->setAlphaVar(reader.optionalString("alphaVar"));

    const QJsonValue jointsValue = data.value(QLatin1String("joints"));
    if (!jointsValue.isArray()) {
        qCCritical(animation) << "AnimNodeLoader, bad array \"joints\" in controller node, id =" << id;
        return nullptr;
    }
    const QJsonArray joints = jointsValue.toArray();
    if (isTooLong(joints, "joints", id)) {
        return nullptr;
    }
    for (const QJsonValue& jointValue : joints) {
        if (!jointValue.isObject()) {
            qCCritical(animation) << "AnimNodeLoader, bad state object in \"joints\", id =" << id;
            return nullptr;
        }
        const QJsonObject jointObj = jointValue.toObject();
        DataReader jointReader(jointObj, id, url);
        const QString jointName = jointReader.requiredString("jointName");
        const QString rotationTypeName = jointReader.requiredString("rotationType");
        const QString translationTypeName = jointReader.requiredString("translationType");
        const QString rotationVar = jointReader.requiredString("rotationVar");
        const QString translationVar = jointReader.requiredString("translationVar");
        if (!jointReader.ok()) {
            return nullptr;
        }
        using Type = AnimManipulator::JointVar::Type;
        Type rotationType = AnimManipulator::stringToJointVarType(rotationTypeName);
        if (rotationType == Type::NumTypes) {
            qCWarning(animation) << "AnimNodeLoader, bad rotationType in \"joints\", id =" << id;
            rotationType = Type::Default;
        }
        Type translationType = AnimManipulator::stringToJointVarType(translationTypeName);
        if (translationType == Type::NumTypes) {
            qCWarning(animation) << "AnimNodeLoader, bad translationType in \"joints\", id =" << id;
            translationType = Type::Default;
        }
        node->addJointVar(
            AnimManipulator::JointVar(jointName, rotationType, translationType, rotationVar, translationVar));
    }
    return node;
}

AnimNode::Pointer readDefaultPose(const QJsonObject& data, const QString& id, const QUrl& url) {
    return std::make_shared<AnimDefaultPose>(id);
}

AnimNode::Pointer readBlendDirectional(const QJsonObject& data, const QString& id, const QUrl& url) {
    DataReader reader(data, id, url);
    const glm::vec3 alpha = reader.requiredVector("alpha");
    if (!reader.ok()) {
        return nullptr;
    }
    auto node = std::make_shared<AnimBlendDirectional>(
        id, alpha, reader.optionalString("centerId"), reader.optionalString("upId"), reader.optionalString("downId"),
        reader.optionalString("leftId"), reader.optionalString("rightId"), reader.optionalString("upLeftId"),
        reader.optionalString("upRightId"), reader.optionalString("downLeftId"), reader.optionalString("downRightId"));
    node->setAlphaVar(reader.optionalString("alphaVar"));
    return node;
}

bool processBlendDirectionalNode(AnimNode::Pointer node, const QJsonObject& data, const QString& id, const QUrl& url) {
    return std::static_pointer_cast<AnimBlendDirectional>(node)->lookupChildIds();
}

std::map<QString, int> buildChildMap(const AnimNode::Pointer& node) {
    std::map<QString, int> childMap;
    for (int i = 0; i < node->getChildCount(); ++i) {
        childMap.emplace(node->getChild(i)->getID(), i); // the first child of an id keeps it
    }
    return childMap;
}

// The texts of the two state-machine kinds, which differ only in wording and in the key of a
// transition's destination.
struct StateMessages {
    const char* badStatesArray;
    const char* badStateObject;
    const char* missingChild;
    const char* childStateLabel;
    const char* badInterpType;
    const char* badEasingType;
    const char* badTransitionsArray;
    const char* badTransitionObject;
    const char* transitionStateKey;
    const char* badTransition;
};

const StateMessages stateMachineMessages = {
    "AnimNodeLoader, bad array \"states\" in stateMachine node, id =",
    "AnimNodeLoader, bad state object in \"states\", id =",
    "AnimNodeLoader, could not find stateMachine child (state) with nodeId =",
    "stateId =",
    "AnimNodeLoader, bad interpType on stateMachine state, nodeId = ",
    "AnimNodeLoader, bad easingType on stateMachine state, nodeId = ",
    "AnimNodeLoader, bad array \"transitions\" in stateMachine node, stateId =",
    "AnimNodeLoader, bad transition object in \"transtions\", stateId =",
    "state",
    "AnimNodeLoader, bad state machine transtion from srcState =",
};

const StateMessages randomSwitchMessages = {
    "AnimNodeLoader, bad array \"states\" in random switch state Machine node, id =",
    "AnimNodeLoader, bad state object in \"random states\", id =",
    "AnimNodeLoader, could not find random stateMachine child (state) with nodeId =",
    "random stateId =",
    "AnimNodeLoader, bad interpType on random state Machine state, nodeId = ",
    "AnimNodeLoader, bad easingType on randomSwitch state, nodeId = ",
    "AnimNodeLoader, bad array \"transitions\" in random state Machine node, stateId =",
    "AnimNodeLoader, bad transition object in \"transitions\", random stateId =",
    "randomSwitchState",
    "AnimNodeLoader, bad random state machine transition from srcState =",
};

// Reads "states" for both machine kinds. makeState reads the kind's own keys and builds the
// state (null when a key fails); the common tests and the transition wiring are done here.
template <typename Machine, typename State, typename MakeState>
bool processStates(Machine& machine, const AnimNode::Pointer& node, const QJsonObject& data, const QString& nodeId,
                   const QUrl& url, const StateMessages& messages, const QString& currentStateName,
                   MakeState makeState) {
    const QJsonValue statesValue = data.value(QLatin1String("states"));
    if (!statesValue.isArray()) {
        qCCritical(animation) << messages.badStatesArray << nodeId;
        return false;
    }
    const QJsonArray states = statesValue.toArray();
    if (isTooLong(states, "states", nodeId)) {
        return false;
    }
    const std::map<QString, int> childMap = buildChildMap(node);
    std::map<QString, typename State::Pointer> stateMap;
    std::vector<std::tuple<typename State::Pointer, QString, QString>> transitions;

    for (const QJsonValue& stateValue : states) {
        if (!stateValue.isObject()) {
            qCCritical(animation) << messages.badStateObject << nodeId;
            return false;
        }
        const QJsonObject stateObj = stateValue.toObject();
        DataReader reader(stateObj, nodeId, url);
        QString interpTypeName, easingTypeName, stateId;
        auto state = makeState(reader, childMap, stateId, interpTypeName, easingTypeName);
        if (!reader.ok()) {
            return false;
        }
        if (childMap.find(stateId) == childMap.end()) {
            qCCritical(animation) << messages.missingChild << nodeId << messages.childStateLabel << stateId;
            return false;
        }
        if (!state) {
            qCCritical(animation) << messages.badInterpType << nodeId << messages.childStateLabel << stateId;
            return false;
        }
        if (!easingTypeName.isEmpty() && AnimNodeLoader::stringToEasingType(easingTypeName) == EasingType::NumTypes) {
            qCCritical(animation) << messages.badEasingType << nodeId << "stateId =" << stateId;
            return false;
        }
        machine.addState(state);
        stateMap.emplace(stateId, state);

        const QJsonValue transitionsValue = stateObj.value(QLatin1String("transitions"));
        if (!transitionsValue.isArray()) {
            qCCritical(animation) << messages.badTransitionsArray << stateId << "nodeId =" << nodeId;
            return false;
        }
        const QJsonArray transitionsArray = transitionsValue.toArray();
        if (isTooLong(transitionsArray, "transitions", nodeId)) {
            return false;
        }
        for (const QJsonValue& transitionValue : transitionsArray) {
            if (!transitionValue.isObject()) {
                qCCritical(animation) << messages.badTransitionObject << stateId << "nodeId =" << nodeId;
                return false;
            }
            const QJsonObject transitionObj = transitionValue.toObject();
            DataReader transitionReader(transitionObj, nodeId, url);
            const QString var = transitionReader.requiredString("var");
            const QString destination = transitionReader.requiredString(messages.transitionStateKey);
            if (!transitionReader.ok()) {
                return false;
            }
            transitions.emplace_back(state, var, destination);
        }
    }

    for (const auto& transition : transitions) {
        const auto& source = std::get<0>(transition);
        auto destination = stateMap.find(std::get<2>(transition));
        if (destination == stateMap.end()) {
            qCCritical(animation) << messages.badTransition << source->getID()
                                  << "dstState =" << std::get<2>(transition) << "nodeId =" << nodeId;
            return false;
        }
        source->addTransition(std::get<1>(transition), destination->second);
    }

    // Without a current state every evaluation would have nothing to play.
    auto current = stateMap.find(currentStateName);
    if (current == stateMap.end()) {
        qCCritical(animation) << "AnimNodeLoader, bad currentState =" << currentStateName << "could not find child node"
                              << "id =" << nodeId;
        return false;
    }
    machine.setCurrentState(current->second);
    return true;
}

bool processStateMachineNode(AnimNode::Pointer node, const QJsonObject& data, const QString& nodeId, const QUrl& url) {
    DataReader reader(data, nodeId, url);
    const QString currentState = reader.requiredString("currentState");
    if (!reader.ok()) {
        return false;
    }
    auto& machine = static_cast<AnimStateMachine&>(*node);
    using State = AnimStateMachine::State;
    return processStates<AnimStateMachine, State>(
        machine, node, data, nodeId, url, stateMachineMessages, currentState,
        [](DataReader& r, const std::map<QString, int>& childMap, QString& id, QString& interpTypeName,
           QString& easingTypeName) -> State::Pointer {
            id = r.requiredString("id");
            const float interpTarget = r.requiredNumber("interpTarget");
            const float interpDuration = r.requiredNumber("interpDuration");
            interpTypeName = r.optionalString("interpType");
            easingTypeName = r.optionalString("easingType");
            const QString interpTargetVar = r.optionalString("interpTargetVar");
            const QString interpDurationVar = r.optionalString("interpDurationVar");
            const QString interpTypeVar = r.optionalString("interpTypeVar");
            AnimStateMachine::InterpType interpType;
            auto child = childMap.find(id);
            if (!r.ok() || child == childMap.end() || !stringToInterpType(interpTypeName, interpType)) {
                return nullptr;
            }
            const EasingType easingType =
                easingTypeName.isEmpty() ? EasingType::Linear : AnimNodeLoader::stringToEasingType(easingTypeName);
            auto state =
                std::make_shared<State>(id, child->second, interpTarget, interpDuration, interpType, easingType);
            state->setInterpTargetVar(interpTargetVar);
            state->setInterpDurationVar(interpDurationVar);
            state->setInterpTypeVar(interpTypeVar);
            return state;
        });
}

bool processRandomSwitchNode(AnimNode::Pointer node, const QJsonObject& data, const QString& nodeId, const QUrl& url) {
    DataReader reader(data, nodeId, url);
    const QString currentState = reader.requiredString("currentState");
    const float randomSwitchTimeMin = reader.optionalNumber("randomSwitchTimeMin", -1.0f);
    const float randomSwitchTimeMax = reader.optionalNumber("randomSwitchTimeMax", -1.0f);
    const QString triggerRandomSwitch = reader.optionalString("triggerRandomSwitch");
    const float triggerTimeMin = reader.optionalNumber("triggerTimeMin", -1.0f);
    const float triggerTimeMax = reader.optionalNumber("triggerTimeMax", -1.0f);
    const QString transitionVar = reader.optionalString("transitionVar");
    if (!reader.ok()) {
        return false;
    }
    auto& machine = static_cast<AnimRandomSwitch&>(*node);
    using State = AnimRandomSwitch::RandomSwitchState;
    const bool ok = processStates<AnimRandomSwitch, State>(
        machine, node, data, nodeId, url, randomSwitchMessages, currentState,
        [](DataReader& r, const std::map<QString, int>& childMap, QString& id, QString& interpTypeName,
           QString& easingTypeName) -> State::Pointer {
            id = r.requiredString("id");
            const float interpTarget = r.requiredNumber("interpTarget");
            const float interpDuration = r.requiredNumber("interpDuration");
            interpTypeName = r.optionalString("interpType");
            easingTypeName = r.optionalString("easingType");
            const float priority = r.requiredNumber("priority");
            const bool resume = r.requiredBool("resume");
            const QString interpTargetVar = r.optionalString("interpTargetVar");
            const QString interpDurationVar = r.optionalString("interpDurationVar");
            const QString interpTypeVar = r.optionalString("interpTypeVar");
            AnimStateMachine::InterpType interpType;
            auto child = childMap.find(id);
            if (!r.ok() || child == childMap.end() || !stringToInterpType(interpTypeName, interpType)) {
                return nullptr;
            }
            const EasingType easingType =
                easingTypeName.isEmpty() ? EasingType::Linear : AnimNodeLoader::stringToEasingType(easingTypeName);
            auto state = std::make_shared<State>(id, child->second, interpTarget, interpDuration, interpType,
                                                 easingType, priority, resume);
            state->setInterpTargetVar(interpTargetVar);
            state->setInterpDurationVar(interpDurationVar);
            state->setInterpTypeVar(interpTypeVar);
            return state;
        });
    if (!ok) {
        return false;
    }
    machine.setRandomSwitchTimeMin(randomSwitchTimeMin);
    machine.setRandomSwitchTimeMax(randomSwitchTimeMax);
    machine.setTriggerRandomSwitchVar(triggerRandomSwitch);
    machine.setTriggerTimeMin(triggerTimeMin);
    machine.setTriggerTimeMax(triggerTimeMax);
    machine.setTransitionVar(transitionVar);
    return true;
}

// The first ten elements of a coefficient list; a non-number counts as 0.
bool readFlexCoefficients(const QJsonArray& array, std::vector<float>& out, const QString& id, const QUrl& url) {
    out.clear();
    for (int i = 0; i < array.size() && i < IKTarget::MAX_FLEX_COEFFICIENTS; ++i) {
        const double value = array[i].toDouble(0.0);
        if (!isFiniteFloat(value)) {
            qCCritical(animation) << "AnimNodeLoader, error reading double \"flexCoefficients\" id =" << id
                                  << ", url =" << url.toDisplayString();
            return false;
        }
        out.push_back((float)value);
    }
    return true;
}

AnimNode::Pointer readInverseKinematics(const QJsonObject& data, const QString& id, const QUrl& url) {
    auto node = std::make_shared<AnimInverseKinematics>(id);
    const QJsonValue targetsValue = data.value(QLatin1String("targets"));
    if (!targetsValue.isArray()) {
        qCCritical(animation) << "AnimNodeLoader, bad array \"targets\" in inverseKinematics node, id =" << id;
        return nullptr;
    }
    const QJsonArray targets = targetsValue.toArray();
    if (isTooLong(targets, "targets", id)) {
        return nullptr;
    }
    std::vector<float> flexCoefficients;
    for (const QJsonValue& targetValue : targets) {
        if (!targetValue.isObject()) {
            qCCritical(animation) << "AnimNodeLoader, bad state object in \"targets\", id =" << id;
            return nullptr;
        }
        const QJsonObject target = targetValue.toObject();
        DataReader reader(target, id, url);
        const QString jointName = reader.requiredString("jointName");
        const QString positionVar = reader.requiredString("positionVar");
        const QString rotationVar = reader.requiredString("rotationVar");
        const QString typeVar = reader.optionalString("typeVar");
        const QString weightVar = reader.optionalString("weightVar");
        const float weight = reader.optionalNumber("weight", 1.0f);
        const QString poleVectorEnabledVar = reader.optionalString("poleVectorEnabledVar");
        const QString poleReferenceVectorVar = reader.optionalString("poleReferenceVectorVar");
        const QString poleVectorVar = reader.optionalString("poleVectorVar");
        if (!reader.ok()) {
            return nullptr;
        }
        const QJsonValue flexValue = target.value(QLatin1String("flexCoefficients"));
        if (!flexValue.isArray()) {
            qCCritical(animation) << "AnimNodeLoader, bad or missing flexCoefficients array in \"targets\", id =" << id;
            return nullptr;
        }
        if (!readFlexCoefficients(flexValue.toArray(), flexCoefficients, id, url)) {
            return nullptr;
        }
        node->addTargetBinding(jointName, positionVar, rotationVar, typeVar, weightVar, weight, flexCoefficients,
                               poleVectorEnabledVar, poleReferenceVectorVar, poleVectorVar);
    }

    const QJsonValue sourceValue = data.value(QLatin1String("solutionSource"));
    if (!sourceValue.isString() || sourceValue.toString().isEmpty()) {
        qCWarning(animation) << "AnimNodeLoader, bad solutionSourceType in \"solutionSource\", id = " << id;
    } else {
        const auto source = AnimInverseKinematics::stringToSolutionSource(sourceValue.toString());
        if (source != AnimInverseKinematics::SolutionSource::NumSolutionSources) {
            node->setSolutionSource(source);
        }
    }
    const QString solutionSourceVar = data.value(QLatin1String("solutionSourceVar")).toString();
    if (!solutionSourceVar.isEmpty()) {
        node->setSolutionSourceVar(solutionSourceVar);
    }
    return node;
}

AnimNode::Pointer readTwoBoneIK(const QJsonObject& data, const QString& id, const QUrl& url) {
    DataReader reader(data, id, url);
    const float alpha = reader.requiredNumber("alpha");
    const bool enabled = reader.requiredBool("enabled");
    const float interpDuration = reader.requiredNumber("interpDuration");
    const QString baseJointName = reader.requiredString("baseJointName");
    const QString midJointName = reader.requiredString("midJointName");
    const QString tipJointName = reader.requiredString("tipJointName");
    const glm::vec3 midHingeAxis = reader.requiredVector("midHingeAxis");
    const QString alphaVar = reader.requiredString("alphaVar");
    const QString enabledVar = reader.requiredString("enabledVar");
    const QString endEffectorRotationVarVar = reader.requiredString("endEffectorRotationVarVar");
    const QString endEffectorPositionVarVar = reader.requiredString("endEffectorPositionVarVar");
    if (!reader.ok()) {
        return nullptr;
    }
    // The hinge axis is divided by its length: a zero axis would put NaN into every pose.
    const float axisLength = glm::length(midHingeAxis);
    if (!(axisLength > 0.0f) || !std::isfinite(axisLength)) {
        qCCritical(animation) << "AnimNodeLoader, zero-length vector \"midHingeAxis\" id =" << id
                              << ", url =" << url.toDisplayString();
        return nullptr;
    }
    return std::make_shared<AnimTwoBoneIK>(id, alpha, enabled, interpDuration, baseJointName, midJointName,
                                           tipJointName, midHingeAxis, alphaVar, enabledVar, endEffectorRotationVarVar,
                                           endEffectorPositionVarVar);
}

AnimNode::Pointer readSplineIK(const QJsonObject& data, const QString& id, const QUrl& url) {
    DataReader reader(data, id, url);
    const float alpha = reader.requiredNumber("alpha");
    const bool enabled = reader.requiredBool("enabled");
    const float interpDuration = reader.requiredNumber("interpDuration");
    const QString baseJointName = reader.requiredString("baseJointName");
    const QString midJointName = reader.requiredString("midJointName");
    const QString tipJointName = reader.requiredString("tipJointName");
    const QString basePositionVar = reader.requiredString("basePositionVar");
    const QString baseRotationVar = reader.requiredString("baseRotationVar");
    const QString midPositionVar = reader.requiredString("midPositionVar");
    const QString midRotationVar = reader.requiredString("midRotationVar");
    const QString tipPositionVar = reader.requiredString("tipPositionVar");
    const QString tipRotationVar = reader.requiredString("tipRotationVar");
    const QString alphaVar = reader.requiredString("alphaVar");
    const QString enabledVar = reader.requiredString("enabledVar");
    if (!reader.ok()) {
        return nullptr;
    }
    const QJsonValue tipFlex = data.value(QLatin1String("tipTargetFlexCoefficients"));
    if (!tipFlex.isArray()) {
        qCCritical(animation) << "AnimNodeLoader, bad or missing tip flex array";
        return nullptr;
    }
    const QJsonValue midFlex = data.value(QLatin1String("midTargetFlexCoefficients"));
    if (!midFlex.isArray()) {
        qCCritical(animation) << "AnimNodeLoader, bad or missing mid flex array";
        return nullptr;
    }
    std::vector<float> tipCoefficients, midCoefficients;
    if (!readFlexCoefficients(tipFlex.toArray(), tipCoefficients, id, url) ||
        !readFlexCoefficients(midFlex.toArray(), midCoefficients, id, url)) {
        return nullptr;
    }
    return std::make_shared<AnimSplineIK>(id, alpha, enabled, interpDuration, baseJointName, midJointName, tipJointName,
                                          basePositionVar, baseRotationVar, midPositionVar, midRotationVar,
                                          tipPositionVar, tipRotationVar, alphaVar, enabledVar, tipCoefficients,
                                          midCoefficients);
}

AnimNode::Pointer readPoleVectorConstraint(const QJsonObject& data, const QString& id, const QUrl& url) {
    DataReader reader(data, id, url);
    const glm::vec3 referenceVector = reader.requiredVector("referenceVector");
    const bool enabled = reader.requiredBool("enabled");
    const QString baseJointName = reader.requiredString("baseJointName");
    const QString midJointName = reader.requiredString("midJointName");
    const QString tipJointName = reader.requiredString("tipJointName");
    const QString enabledVar = reader.requiredString("enabledVar");
    const QString poleVectorVar = reader.requiredString("poleVectorVar");
    if (!reader.ok()) {
        return nullptr;
    }
    return std::make_shared<AnimPoleVectorConstraint>(id, enabled, referenceVector, baseJointName, midJointName,
                                                      tipJointName, enabledVar, poleVectorVar);
}

struct NodeTypeEntry {
    const char* name;
    AnimNode::Type type;
    // Reads a node type's "data"; null (after logging why) when it can't.
    AnimNode::Pointer (*reader)(const QJsonObject& data, const QString& id, const QUrl& url);
    // Runs once the node's children are attached; false fails the node.
    bool (*postLoad)(AnimNode::Pointer node, const QJsonObject& data, const QString& id, const QUrl& url);
};

// One entry per node type, in type order.
const std::vector<NodeTypeEntry>& nodeTypeTable() {
    using Type = AnimNode::Type;
    static const std::vector<NodeTypeEntry> table = {
        {"clip", Type::Clip, readClip, nullptr},
        {"blendLinear", Type::BlendLinear, readBlendLinear, nullptr},
        {"blendLinearMove", Type::BlendLinearMove, readBlendLinearMove, processBlendLinearMoveNode},
        {"overlay", Type::Overlay, readOverlay, nullptr},
        {"stateMachine", Type::StateMachine, readStateMachine, processStateMachineNode},
        {"randomSwitchStateMachine", Type::RandomSwitchStateMachine, readRandomSwitch, processRandomSwitchNode},
        {"manipulator", Type::Manipulator, readManipulator, nullptr},
        {"inverseKinematics", Type::InverseKinematics, readInverseKinematics, nullptr},
        {"defaultPose", Type::DefaultPose, readDefaultPose, nullptr},
        {"twoBoneIK", Type::TwoBoneIK, readTwoBoneIK, nullptr},
        {"splineIK", Type::SplineIK, readSplineIK, nullptr},
        {"poleVectorConstraint", Type::PoleVectorConstraint, readPoleVectorConstraint, nullptr},
        {"blendDirectional", Type::BlendDirectional, readBlendDirectional, processBlendDirectionalNode},
    };
    return table;
}

AnimNode::Pointer loadNodeAt(const QJsonObject& jsonObj, const QUrl& url, int depth) {
    const QJsonValue idValue = jsonObj.value(QLatin1String("id"));
    if (!idValue.isString()) {
        qCCritical(animation) << "AnimNodeLoader, bad string \"id\"";
        return nullptr;
    }
    const QString id = idValue.toString();

    const QJsonValue typeValue = jsonObj.value(QLatin1String("type"));
    if (!typeValue.isString()) {
        qCCritical(animation) << "AnimNodeLoader, bad object \"type\", id =" << id;
        return nullptr;
    }
    const QString typeName = typeValue.toString();
    const AnimNode::Type type = AnimNodeLoader::stringToNodeType(typeName);
    if (type == AnimNode::Type::NumTypes) {
        qCCritical(animation) << "AnimNodeLoader, unknown node type" << typeName << ", id =" << id;
        return nullptr;
    }
    const NodeTypeEntry& entry = nodeTypeTable()[(int)type];

    const QJsonValue dataValue = jsonObj.value(QLatin1String("data"));
    if (!dataValue.isObject()) {
        qCCritical(animation) << "AnimNodeLoader, bad string \"data\", id =" << id;
        return nullptr;
    }
    const QJsonObject data = dataValue.toObject();

    if (currentBudget && ++currentBudget->nodes > AnimNodeLoader::MAX_NODES) {
        qCCritical(animation) << "AnimNodeLoader, more than" << AnimNodeLoader::MAX_NODES << "nodes, id =" << id;
        return nullptr;
    }
    if (depth > AnimNodeLoader::MAX_DEPTH) {
        qCCritical(animation) << "AnimNodeLoader, nodes nested deeper than" << AnimNodeLoader::MAX_DEPTH
                              << ", id =" << id;
        return nullptr;
    }

    std::vector<QString> outputJoints;
    const QJsonValue outputJointsValue = data.value(QLatin1String("outputJoints"));
    if (outputJointsValue.isArray()) {
        const QJsonArray array = outputJointsValue.toArray();
        if (isTooLong(array, "outputJoints", id)) {
            return nullptr;
        }
        for (const QJsonValue& name : array) {
            outputJoints.push_back(name.toString());
        }
    }

    AnimNode::Pointer node = entry.reader(data, id, url);
    if (!node) {
        return nullptr;
    }

    const QJsonValue childrenValue = jsonObj.value(QLatin1String("children"));
    if (!childrenValue.isArray()) {
        qCCritical(animation) << "AnimNodeLoader, bad array \"children\", id =" << id;
        return nullptr;
    }
    const QJsonArray children = childrenValue.toArray();
    if (isTooLong(children, "children", id)) {
        return nullptr;
    }
    for (const QJsonValue& childValue : children) {
        if (!childValue.isObject()) {
            qCCritical(animation) << "AnimNodeLoader, bad object in \"children\", id =" << id;
            return nullptr;
        }
        AnimNode::Pointer child = loadNodeAt(childValue.toObject(), url, depth + 1);
        if (!child) {
            return nullptr;
        }
        node->addChild(child);
    }

    if (entry.postLoad && !entry.postLoad(node, data, id, url)) {
        return nullptr;
    }
    for (const QString& jointName : outputJoints) {
        node->addOutputJoint(jointName);
    }
    return node;
}

bool isLocalURL(const QUrl& url) {
    return url.isLocalFile() || url.scheme().isEmpty();
}

} // namespace

AnimNodeLoader::AnimNodeLoader(const QUrl& url) : _url(url), _resource(AnimGraphFetcher::create(url)) {
    connect(_resource.get(), &AnimGraphFetcher::loaded, this, &AnimNodeLoader::onRequestDone);
    connect(_resource.get(), &AnimGraphFetcher::failed, this, &AnimNodeLoader::onRequestError);
    if (!_resource->isRequesting()) {
        _resource->attemptRequest();
    }
}

AnimNodeLoader::~AnimNodeLoader() = default;

AnimNode::Type AnimNodeLoader::stringToNodeType(const QString& name) {
    for (const NodeTypeEntry& entry : nodeTypeTable()) {
        if (name == QLatin1String(entry.name)) {
            return entry.type;
        }
    }
    return AnimNode::Type::NumTypes;
}

EasingType AnimNodeLoader::stringToEasingType(const QString& name) {
    static const char* const names[(int)EasingType::NumTypes] = {
        "linear",         "easeInSine",  "easeOutSine",  "easeInOutSine",  "easeInQuad",  "easeOutQuad",
        "easeInOutQuad",  "easeInCubic", "easeOutCubic", "easeInOutCubic", "easeInQuart", "easeOutQuart",
        "easeInOutQuart", "easeInQuint", "easeOutQuint", "easeInOutQuint", "easeInExpo",  "easeOutExpo",
        "easeInOutExpo",  "easeInCirc",  "easeOutCirc",  "easeInOutCirc",
    };
    for (int i = 0; i < (int)EasingType::NumTypes; ++i) {
        if (name == QLatin1String(names[i])) {
            return (EasingType)i;
        }
    }
    return EasingType::NumTypes;
}

bool AnimNodeLoader::isAllowedClipURL(const QUrl& graphUrl, const QUrl& url) {
    if (isLocalURL(graphUrl) || graphUrl.scheme() == QLatin1String("qrc")) {
        return true;
    }
    return !isLocalURL(url);
}

AnimNode::Pointer AnimNodeLoader::loadNode(const QJsonObject& jsonObj, const QUrl& url) {
    BudgetScope budget;
    return loadNodeAt(jsonObj, url, 1);
}

AnimNode::Pointer AnimNodeLoader::load(const QByteArray& contents, const QUrl& url) {
    if (contents.size() > MAX_DOCUMENT_BYTES) {
        qCCritical(animation) << "AnimNodeLoader, document larger than" << MAX_DOCUMENT_BYTES << "bytes";
        return nullptr;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(contents, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCCritical(animation) << "AnimNodeLoader, failed to parse json, error =" << parseError.errorString();
        return nullptr;
    }
    const QJsonObject root = document.object();
    const QJsonValue versionValue = root.value(QLatin1String("version"));
    if (!versionValue.isString()) {
        qCCritical(animation) << "AnimNodeLoader, bad string \"version\"";
        return nullptr;
    }
    const QString version = versionValue.toString();
    if (version != QLatin1String("1.0") && version != QLatin1String("1.1")) {
        qCCritical(animation) << "AnimNodeLoader, bad version number" << version << "expected \"1.0\"";
        return nullptr;
    }
    const QJsonValue rootValue = root.value(QLatin1String("root"));
    if (!rootValue.isObject()) {
        qCCritical(animation) << "AnimNodeLoader, bad object \"root\"";
        return nullptr;
    }
    return loadNode(rootValue.toObject(), url);
}

void AnimNodeLoader::onRequestDone(const QByteArray& data) {
    AnimNode::Pointer root = load(data, _url);
    if (root) {
        Q_EMIT success(root);
    } else {
        Q_EMIT error(0, QStringLiteral("json parse error"));
    }
}

void AnimNodeLoader::onRequestError(QNetworkReply::NetworkError netError) {
    Q_EMIT error((int)netError, QStringLiteral("Resource download error"));
}
