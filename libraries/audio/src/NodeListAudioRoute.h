#pragma once

// The audio mixer as the node list knows it: the routes the audio senders use in the running program.

#include "AudioFrameSender.h"
#include "AudioSoloList.h"

// The mixer is the node list's node of type 'M' with an active socket; frames go out unreliably.
AudioFrameRoute nodeListAudioRoute();

// Solo requests go to every node of type 'M'.
AudioSoloList::Broadcast nodeListMixerBroadcast();
