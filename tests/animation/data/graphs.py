#!/usr/bin/python3
"""Animation-graph documents for the loader tests, one per message, written with Python's json.

Prints {name: {"doc": text, "url": graph url, "ok": bool, "message": expected log text}}; with a
folder argument, also writes each document there (the fuzz target's seeds).
"""
import json
import os
import sys

cases = {}


def node(id, type, data=None, children=None, **extra):
    n = {"id": id, "type": type, "data": {} if data is None else data}
    if children is not None:
        n["children"] = children
    n.update(extra)
    return n


def clip(id="clip", **data):
    d = {"url": "walk.fbx", "startFrame": 0, "endFrame": 30, "timeScale": 1, "loopFlag": True}
    d.update(data)
    return node(id, "clip", {k: v for k, v in d.items() if v is not None}, [])


def doc(root, version="1.1"):
    return {"version": version, "root": root}


def add(name, document, ok, message="", url="file:///avatars/graph.json", raw=None):
    text = raw if raw is not None else json.dumps(document)
    cases[name] = {"doc": text, "url": url, "ok": ok, "message": message}


def state(id, transitions=(), **extra):
    s = {"id": id, "interpTarget": 5, "interpDuration": 10, "transitions": list(transitions)}
    s.update(extra)
    return s


def machine(states, current="idle", children=None, **data):
    d = {"currentState": current, "states": states}
    d.update(data)
    kids = children if children is not None else [clip("idle"), clip("walk")]
    return node("sm", "stateMachine", d, kids)


def rstate(id, transitions=(), **extra):
    s = {"id": id, "interpTarget": 0, "interpDuration": 5, "priority": 1, "resume": False,
         "transitions": list(transitions)}
    s.update(extra)
    return s


def switch(states, current="idle", **data):
    d = {"currentState": current, "states": states}
    d.update(data)
    return node("rs", "randomSwitchStateMachine", d, [clip("idle"), clip("walk")])


# The document's frame.
add("version 1.0", doc(clip(), "1.0"), True)
add("version 1.1", doc(clip(), "1.1"), True)
add("version number", doc(clip(), 1.1), False, 'AnimNodeLoader, bad string "version"')
add("version 2.0", doc(clip(), "2.0"), False, 'AnimNodeLoader, bad version number "2.0" expected "1.0"')
add("not json", None, False, "AnimNodeLoader, failed to parse json, error =", raw='{"version": "1.1", "root": ')
add("no root", {"version": "1.1"}, False, 'AnimNodeLoader, bad object "root"')

# Common node keys.
add("no id", doc({"type": "clip", "data": {}, "children": []}), False, 'AnimNodeLoader, bad string "id"')
add("no type", doc({"id": "a", "data": {}, "children": []}), False, 'AnimNodeLoader, bad object "type", id = "a"')
add("capital Clip", doc(node("a", "Clip", {}, [])), False, 'AnimNodeLoader, unknown node type "Clip" , id = "a"')
add("no data", doc({"id": "a", "type": "defaultPose", "children": []}), False,
    'AnimNodeLoader, bad string "data", id = "a"')
add("leaf without children", doc(node("a", "defaultPose", {})), False,
    'AnimNodeLoader, bad array "children", id = "a"')
add("child not an object", doc(node("a", "blendLinear", {"alpha": 0}, [5])), False,
    'AnimNodeLoader, bad object in "children", id = "a"')
add("error in a grandchild", doc(node("a", "blendLinear", {"alpha": 0}, [
    node("b", "blendLinear", {"alpha": 0}, [clip("c", url=None)])])), False,
    'AnimNodeLoader, error reading string "url" , id = "c" , url = "file:///avatars/graph.json"')
# Inverse-kinematics nodes.
def ik_target(**extra):
    t = {"jointName": "LeftHand", "positionVar": "leftHandPosition", "rotationVar": "leftHandRotation",
         "typeVar": "leftHandType", "weight": 2, "flexCoefficients": [1, 0.5, 0.25]}
    t.update(extra)
    return {k: v for k, v in t.items() if v is not None}


def ik(targets, **data):
    d = {"solutionSource": "relaxToUnderPoses", "targets": targets}
    d.update(data)
    return node("ik", "inverseKinematics", {k: v for k, v in d.items() if v is not None}, [])


add("ik", doc(ik([ik_target(), ik_target(jointName="Head", weight="heavy", flexCoefficients=list(range(12)))],
                 solutionSource="previousSolution", solutionSourceVar="solutionSource")), True)
add("ik targets not an array", doc(ik({"jointName": "Head"})), False,
    'AnimNodeLoader, bad array "targets" in inverseKinematics node, id = "ik"')
add("ik target not an object", doc(ik([ik_target(), "Head"])), False,
    'AnimNodeLoader, bad state object in "targets", id = "ik"')
add("ik target without rotationVar", doc(ik([ik_target(rotationVar=None)])), False,
    'AnimNodeLoader, error reading string "rotationVar" , id = "ik" , url = "file:///avatars/graph.json"')
add("ik target without flexCoefficients", doc(ik([ik_target(flexCoefficients=None)])), False,
    'AnimNodeLoader, bad or missing flexCoefficients array in "targets", id = "ik"')
add("ik without solutionSource", doc(ik([ik_target()], solutionSource=None)), True,
    'AnimNodeLoader, bad solutionSourceType in "solutionSource", id =  "ik"')
add("ik in an overlay", doc(node("o", "overlay", {"boneSet": "fullBody", "alpha": 1}, [
    ik([ik_target(), ik_target(jointName="Head", typeVar="headType"), ik_target(jointName="Hips", typeVar="hipsType")]),
    node("d", "defaultPose", {}, [])])), True)
add("ik unknown solutionSource", doc(ik([ik_target()], solutionSource="bestGuess")), True)


def two_bone(**extra):
    d = {"alpha": 1, "enabled": True, "interpDuration": 15, "baseJointName": "LeftArm",
         "midJointName": "LeftForeArm", "tipJointName": "LeftHand", "midHingeAxis": [0, 0, 2], "alphaVar": "",
         "enabledVar": "leftHandIKEnabled", "endEffectorRotationVarVar": "leftHandRotationVar",
         "endEffectorPositionVarVar": "leftHandPositionVar"}
    d.update(extra)
    return node("arm", "twoBoneIK", {k: v for k, v in d.items() if v is not None}, [node("d", "defaultPose", {}, [])])


add("two bone", doc(two_bone()), True)
add("two bone without enabled", doc(two_bone(enabled=None)), False,
    'AnimNodeLoader, error reading bool "enabled" , id = "arm"')
add("two bone hinge of two", doc(two_bone(midHingeAxis=[0, 1])), False,
    'AnimNodeLoader, vector size != 3 "midHingeAxis" id = "arm"')
add("two bone zero hinge", doc(two_bone(midHingeAxis=[0, 0, 0])), False,
    'AnimNodeLoader, zero-length vector "midHingeAxis" id = "arm"')
add("two bone without endEffectorPositionVarVar", doc(two_bone(endEffectorPositionVarVar=None)), False,
    'AnimNodeLoader, error reading string "endEffectorPositionVarVar"')


def spline_ik(**extra):
    d = {"alpha": 1, "enabled": True, "interpDuration": 15, "baseJointName": "Hips", "midJointName": "Spine2",
         "tipJointName": "Head", "basePositionVar": "hipsPosition", "baseRotationVar": "hipsRotation",
         "midPositionVar": "spine2Position", "midRotationVar": "spine2Rotation", "tipPositionVar": "headPosition",
         "tipRotationVar": "headRotation", "alphaVar": "", "enabledVar": "splineIKEnabled",
         "tipTargetFlexCoefficients": [1, 1, 1, 1], "midTargetFlexCoefficients": [1, "x", 0.5]}
    d.update(extra)
    return node("spine", "splineIK", {k: v for k, v in d.items() if v is not None}, [node("d", "defaultPose", {}, [])])


add("spline ik", doc(spline_ik()), True)
add("spline ik without tip flex", doc(spline_ik(tipTargetFlexCoefficients=None)), False,
    "AnimNodeLoader, bad or missing tip flex array")
add("spline ik mid flex not an array", doc(spline_ik(midTargetFlexCoefficients=0.5)), False,
    "AnimNodeLoader, bad or missing mid flex array")
add("spline ik alpha string", doc(spline_ik(alpha="1")), False, 'AnimNodeLoader, error reading double "alpha" id = "spine"')


def pole(**extra):
    d = {"referenceVector": [0, 0, 1], "enabled": False, "baseJointName": "LeftUpLeg", "midJointName": "LeftLeg",
         "tipJointName": "LeftFoot", "enabledVar": "leftFootPoleVectorEnabled",
         "poleVectorVar": "leftFootPoleVector"}
    d.update(extra)
    return node("pole", "poleVectorConstraint", {k: v for k, v in d.items() if v is not None},
                [node("d", "defaultPose", {}, [])])


add("pole vector", doc(pole()), True)
add("pole vector without referenceVector", doc(pole(referenceVector=None)), False,
    'AnimNodeLoader, error reading vector "referenceVector" id = "pole"')
add("pole vector without poleVectorVar", doc(pole(poleVectorVar=None)), False,
    'AnimNodeLoader, error reading string "poleVectorVar" , id = "pole"')

add("outputJoints beside data", doc(node("a", "defaultPose", {}, [], outputJoints=["Head"])), True)
add("outputJoints in data", doc(node("a", "defaultPose", {"outputJoints": ["Head", 7]}, [])), True)

# Reading rules, on the clip.
add("string number", doc(clip(startFrame="1")), False,
    'AnimNodeLoader, error reading double "startFrame" id = "clip" , url = "file:///avatars/graph.json"')
add("string bool", doc(clip(loopFlag="true")), False,
    'AnimNodeLoader, error reading bool "loopFlag" , id = "clip" , url = "file:///avatars/graph.json"')
add("first bad key reported", doc(clip(endFrame=None, timeScale=None)), False,
    'AnimNodeLoader, error reading double "endFrame"')
add("number beyond a float", doc(clip(timeScale=1e39)), False, 'AnimNodeLoader, error reading double "timeScale"')
add("clip blendType", doc(clip(blendType="additive")), False, 'AnimNodeLoader, bad blendType on clip, id =  "clip"')
add("clip everything", doc(clip(mirrorFlag=True, blendType="addAbsolute", baseURL="file:///avatars/base.fbx",
                                baseFrame=2, startFrameVar="s", endFrameVar="e", timeScaleVar="t",
                                loopFlagVar="l", mirrorFlagVar="m")), True)

# Clip URLs from the network.
web = "https://avatars.example/graphs/graph.json"
add("remote graph, relative url", doc(clip(url="anims/walk.fbx")), True, url=web)
add("remote graph, file url", doc(clip(url="file:///etc/passwd")), False,
    "AnimNodeLoader, clip url not allowed in a graph from", url=web)
add("remote graph, relative baseURL", doc(clip(blendType="addRelative", baseURL="anims/base.fbx")), False,
    "AnimNodeLoader, clip url not allowed in a graph from", url=web)
add("remote graph, absolute baseURL",
    doc(clip(blendType="addRelative", baseURL="https://avatars.example/anims/base.fbx")), True, url=web)
add("local graph, relative baseURL", doc(clip(blendType="addRelative", baseURL="anims/base.fbx")), True)

# Blends.
add("blendLinear blendType", doc(node("b", "blendLinear", {"alpha": 0, "blendType": "over"}, [])), False,
    'AnimNodeLoader, bad blendType on blendLinear, id =  "b"')
add("blendLinear missing alpha first", doc(node("b", "blendLinear", {"blendType": "over"}, [])), False,
    'AnimNodeLoader, error reading double "alpha"')
move = {"alpha": 0, "desiredSpeed": 1, "characteristicSpeeds": [0.5, 1.5]}
add("move blend", doc(node("m", "blendLinearMove", move, [clip("a"), clip("b")])), True)
add("move speeds not an array", doc(node("m", "blendLinearMove", dict(move, characteristicSpeeds=1), [])), False,
    'AnimNodeLoader, bad array "characteristicSpeeds" in blendLinearMove node, id = "m"')
add("move speed not a number", doc(node("m", "blendLinearMove", dict(move, characteristicSpeeds=[1, "2"]), [])),
    False, 'AnimNodeLoader, bad number in "characteristicSpeeds", id = "m"')
add("move fewer speeds than children",
    doc(node("m", "blendLinearMove", dict(move, characteristicSpeeds=[1]), [clip("a"), clip("b")])), False,
    "than children in blendLinearMove node")
add("move child not a clip",
    doc(node("m", "blendLinearMove", move, [clip("a"), node("d", "defaultPose", {}, [])])), False,
    "AnimNodeLoader, child of blendLinearMove node is not a clip")
add("move speed zero",
    doc(node("m", "blendLinearMove", dict(move, characteristicSpeeds=[0, 1]), [clip("a"), clip("b")])), False,
    "AnimNodeLoader, characteristic speed not above 0")
directions = ["center", "up", "down", "left", "right", "upLeft", "upRight", "downLeft", "downRight"]
directional = {d + "Id": d for d in directions}
add("directional", doc(node("d", "blendDirectional", dict(directional, alpha=[0, 0, 0], alphaVar="dir"),
                            [clip(d) for d in directions])), True)
add("directional alpha not an array", doc(node("d", "blendDirectional", dict(directional, alpha=0), [])), False,
    'AnimNodeLoader, error reading vector "alpha" id = "d"')
add("directional alpha of two", doc(node("d", "blendDirectional", dict(directional, alpha=[0, 0]), [])), False,
    'AnimNodeLoader, vector size != 3 "alpha" id = "d"')
add("directional missing child", doc(node("d", "blendDirectional", dict(directional, alpha=[0, 0, 0]),
                                          [clip(d) for d in directions[:8]])), False,
    "Error in AnimBlendDirectional::lookupChildIds() could not find child[2,2]")

# Overlay and manipulator.
add("overlay", doc(node("o", "overlay", {"boneSet": "upperBody", "alpha": 1}, [clip("a"), clip("b")])), True)
add("overlay unknown bone set", doc(node("o", "overlay", {"boneSet": "arms", "alpha": 1}, [])), True,
    'AnimNodeLoader, unknown bone set = "arms" , defaulting to "fullBody"')
add("overlay missing alpha", doc(node("o", "overlay", {"boneSet": "arms"}, [])), False,
    'AnimNodeLoader, error reading double "alpha"')
joint = {"jointName": "Head", "rotationType": "absolute", "translationType": "default", "rotationVar": "headRot",
         "translationVar": "headPos"}
add("manipulator", doc(node("x", "manipulator", {"alpha": 1, "joints": [joint]}, [])), True)
add("manipulator without joints", doc(node("x", "manipulator", {"alpha": 1}, [])), False,
    'AnimNodeLoader, bad array "joints" in controller node, id = "x"')
add("manipulator joint not an object", doc(node("x", "manipulator", {"alpha": 1, "joints": [1]}, [])), False,
    'AnimNodeLoader, bad state object in "joints", id = "x"')
add("manipulator joint missing var", doc(node("x", "manipulator", {"alpha": 1, "joints": [
    {k: v for k, v in joint.items() if k != "translationVar"}]}, [])), False,
    'AnimNodeLoader, error reading string "translationVar"')
add("manipulator bad rotationType", doc(node("x", "manipulator", {"alpha": 1, "joints": [
    dict(joint, rotationType="sideways")]}, [])), True, 'AnimNodeLoader, bad rotationType in "joints", id = "x"')

# State machines.
good_states = [state("idle", [{"var": "isMoving", "state": "walk"}]), state("walk", [{"var": "isIdle", "state": "idle"}])]
add("state machine", doc(machine(good_states)), True)
add("state machine states not an array", doc(machine(5)), False,
    'AnimNodeLoader, bad array "states" in stateMachine node, id = "sm"')
add("state machine without states", doc(machine([])), False, 'AnimNodeLoader, bad currentState = "idle"')
add("state machine state not an object", doc(machine([1])), False,
    'AnimNodeLoader, bad state object in "states", id = "sm"')
add("state machine missing child", doc(machine([state("run")])), False,
    'AnimNodeLoader, could not find stateMachine child (state) with nodeId = "sm" stateId = "run"')
add("state machine bad interpType", doc(machine([state("idle", interpType="blend")])), False,
    'AnimNodeLoader, bad interpType on stateMachine state, nodeId =  "sm" stateId = "idle"')
add("state machine bad easingType", doc(machine([state("idle", easingType="easeInBounce")])), False,
    'AnimNodeLoader, bad easingType on stateMachine state, nodeId =  "sm" stateId = "idle"')
add("state machine transitions not an array", doc(machine([dict(state("idle"), transitions=0)])), False,
    'AnimNodeLoader, bad array "transitions" in stateMachine node, stateId = "idle" nodeId = "sm"')
add("state machine transition not an object", doc(machine([state("idle", [3])])), False,
    'AnimNodeLoader, bad transition object in "transtions", stateId = "idle" nodeId = "sm"')
add("state machine bad transition", doc(machine([state("idle", [{"var": "x", "state": "run"}])])), False,
    'AnimNodeLoader, bad state machine transtion from srcState = "idle" dstState = "run" nodeId = "sm"')
add("state machine bad currentState", doc(machine(good_states, current="run")), False,
    'AnimNodeLoader, bad currentState = "run" could not find child node id = "sm"')
add("state machine missing currentState", doc(machine(good_states, current=None)), False,
    'AnimNodeLoader, error reading string "currentState"')
add("random switch", doc(switch([rstate("idle", [{"var": "go", "randomSwitchState": "walk"}]), rstate("walk")],
                                randomSwitchTimeMin=10, randomSwitchTimeMax=20, triggerRandomSwitch="sw")), True)
add("random switch states not an array", doc(switch(None)), False,
    'AnimNodeLoader, bad array "states" in random switch state Machine node, id = "rs"')
add("random switch missing priority", doc(switch([{k: v for k, v in rstate("idle").items() if k != "priority"}])),
    False, 'AnimNodeLoader, error reading double "priority"')
add("random switch missing child", doc(switch([rstate("run")])), False,
    'AnimNodeLoader, could not find random stateMachine child (state) with nodeId = "rs" random stateId = "run"')
add("random switch bad transition", doc(switch([rstate("idle", [{"var": "go", "randomSwitchState": "run"}])])),
    False, 'AnimNodeLoader, bad random state machine transition from srcState = "idle" dstState = "run"')
add("random switch without states", doc(switch([])), False, 'AnimNodeLoader, bad currentState = "idle"')

# Limits.
deep = node("d0", "defaultPose", {}, [])
for i in range(1, 65):
    deep = node("b%d" % i, "blendLinear", {"alpha": 0}, [deep])
add("64 deep", doc(deep), False, "nested deeper than 64")
add("63 deep", doc(deep["children"][0]), True)
add("257 children", doc(node("b", "blendLinear", {"alpha": 0}, [node("d%d" % i, "defaultPose", {}, [])
                                                               for i in range(257)])), False,
    'AnimNodeLoader, more than 256 "children" , id = "b"')
wide = node("root", "blendLinear", {"alpha": 0}, [
    node("b%d" % i, "blendLinear", {"alpha": 0}, [node("d%d_%d" % (i, j), "defaultPose", {}, []) for j in range(256)])
    for i in range(16)])
add("4113 nodes", doc(wide), False, "AnimNodeLoader, more than 4096 nodes")
add("257 clip urls", doc(node("root", "blendLinear", {"alpha": 0}, [
    node("b%d" % i, "blendLinear", {"alpha": 0}, [clip("c%d_%d" % (i, j), url="a%d_%d.fbx" % (i, j))
                                                  for j in range(129)]) for i in range(2)])), False,
    "AnimNodeLoader, more than 256 distinct clip urls")
add("many clips of one url", doc(node("root", "blendLinear", {"alpha": 0}, [clip("c%d" % j) for j in range(256)])), True)

if len(sys.argv) > 1:
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, case in cases.items():
        if len(case["doc"]) < 4096:
            with open(os.path.join(sys.argv[1], name.replace(" ", "_") + ".json"), "w") as f:
                f.write(case["doc"])
json.dump(cases, sys.stdout)
