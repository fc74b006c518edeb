#pragma once

// Runs the broker, starts the nine workers and the three event proxies, and takes the RPC
// transport down when StopRequested is set. Ends the process with exit code 2 if a thread
// cannot be started.
void RunHubThread(bool exposeToNetwork);
