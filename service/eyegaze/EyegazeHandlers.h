// The EG__ requests of tracker control and gaze processing, as request logic against the eye
// tracker (the calibration requests belong to calibration).
#pragma once

#include "EyeTracker.h"
#include "FamilyHandlers.h"

// Each EG__ function of tracker control and gaze processing with its request logic.
FamilyHandlerTable<EyeTracker> EyegazeHandlers();

// The EG__ functions whose logic comes with calibration (not in the table above).
bool IsCalibrationFunction(int func);
