#include "CallbackRoute.h"

#include <condition_variable>
#include <mutex>

namespace CallbackRoute {

namespace {

std::mutex g_lock;
std::condition_variable g_left;
CallbackReceiver* g_receiver = nullptr;
int g_inside = 0;  // calls delivered to g_receiver that have not returned yet

}  // namespace

void Deliver(int iType, intptr_t p1, intptr_t p2) {
    CallbackReceiver* receiver = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        receiver = g_receiver;
        if (receiver == nullptr) return;
        ++g_inside;
    }
    receiver->OnTrackerCallback(iType, p1, p2);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        --g_inside;
    }
    g_left.notify_all();
}

void Attach(CallbackReceiver* receiver) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_receiver = receiver;
}

void Detach(CallbackReceiver* receiver) {
    std::unique_lock<std::mutex> guard(g_lock);
    if (g_receiver == receiver) g_receiver = nullptr;
    // Also a call that reached `receiver` before another receiver was attached.
    g_left.wait(guard, [] { return g_inside == 0; });
}

}  // namespace CallbackRoute
