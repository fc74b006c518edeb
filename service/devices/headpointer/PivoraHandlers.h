// The PV__ requests.
#pragma once

#include "FamilyHandlers.h"
#include "Pivora.h"

// Each PV__ function with its request logic against the head pointer.
FamilyHandlerTable<Pivora> PivoraHandlers();
