#include "DeviceManager.h"

#include <mutex>

#include "Log.h"

namespace {
std::mutex g_instanceLock;
DeviceManager* g_instance = nullptr;
}  // namespace

DeviceManager* DeviceManager::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (g_instance == nullptr) g_instance = new DeviceManager();
    return g_instance;
}

void DeviceManager::Destroy() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
}

void DeviceManager::Initialize() {
    if (m_bInitialized) return;
    m_bInitialized = true;

    Log("Initializing Platform library");
    m_pPlatform->Initialize();
    Log("Initializing IO library");
    Log("Initializing audio library");
    m_audio.Initialize();
    Log("Initializing EyeGaze library");
    Log("Initializing Pivora library");
    Log("Initializing computer access library");
    m_computerAccess.Initialize();
    Log("Initializing IR communication library");
    m_ir.Initialize();
}

void DeviceManager::Deinitialize() {
    if (!m_bInitialized || m_bDeinitialized) return;
    m_bDeinitialized = true;

    Log("De-initializing IR communication library");
    m_ir.Deinitialize();
    Log("De-initializing computer access library");
    m_computerAccess.Deinitialize();
    Log("De-initializing Pivora library");
    Log("De-initializing EyeGaze library");
    Log("De-initializing audio library");
    m_audio.Deinitialize();
    Log("De-initializing IO library");
    Log("De-initializing Platform library");
    m_pPlatform->Deinitialize();
}

void DeviceManager::StartInternalSelectionChannel() {
    if (m_bInternalSelectionStarted) return;
    m_bInternalSelectionStarted = true;
    Log("Starting internal local socket for two way selection process communication");
    // The IO controller's side and the eye tracker's client connect here.
}

void DeviceManager::StopInternalSelectionChannel() {
    if (!m_bInternalSelectionStarted) return;
    m_bInternalSelectionStarted = false;
    Log("Stopping internal local socket for two way selection process communication");
    // The IO controller's side stops and the eye tracker's client disconnects here.
}
