// The AUDIO__ requests.
#pragma once

#include "Audio.h"
#include "FamilyHandlers.h"

// Each AUDIO__ function with its request logic against the audio controller.
FamilyHandlerTable<CAudio> AudioHandlers();
