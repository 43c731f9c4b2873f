#pragma once
// The voice library's events, delivered to the one engine of the process.

#include "voicelib/voice_lib.h"

class CVoiceEngine;

// The event record handed to the library at start.
const VoiceEvents& EngineEventRecord();

// Events go to `engine` from now on, until it is detached.
void AttachEngineEvents(CVoiceEngine* engine);
void DetachEngineEvents(CVoiceEngine* engine);
