#pragma once

// Runs the local socket hub and the internal selection channel until StopRequested.
void RunLocalSocketThread();
