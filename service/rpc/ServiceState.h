#pragma once

#include <atomic>
#include <string>

// Set once by the console control handler, never cleared; every loop of the service reads it.
extern std::atomic<bool> StopRequested;

// Address every TCP endpoint binds to: "127.0.0.1", or "*" when the service is exposed.
// Written once by the hub thread before anything binds.
extern std::string BindAddress;

std::string TcpEndpoint(int port);
