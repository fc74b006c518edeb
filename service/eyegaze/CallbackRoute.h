// The library calls back through a plain function without any context of ours. The route leads
// those calls to the tracker that registered the callback, and lets that tracker wait until no
// call is inside it before it goes away.
#pragma once

#include <cstdint>

class CallbackReceiver {
public:
    virtual void OnTrackerCallback(int iType, intptr_t p1, intptr_t p2) = 0;

protected:
    ~CallbackReceiver() = default;
};

namespace CallbackRoute {

// The TrackerCallback handed to the library (eCtlSetCallback).
void Deliver(int iType, intptr_t p1, intptr_t p2);

// Calls from now on go to `receiver`.
void Attach(CallbackReceiver* receiver);
// If `receiver` is attached, calls from now on go nowhere; returns once no call is inside any
// receiver. Must not be called from a callback.
void Detach(CallbackReceiver* receiver);

}  // namespace CallbackRoute
