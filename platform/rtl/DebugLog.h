// The developer log: a step that may fail without harm and goes on anyway reports
// what it dropped here, one line on stderr, so a swallowed provider error can be
// seen while the program is being developed or a fault is being chased. Off unless
// the environment variable MOX_DEBUG is 1; users never see it.
#pragma once

// Whether MOX_DEBUG=1 is set now (read on every call, so a test can switch it).
bool DebugLogEnabled() noexcept;

// Inside a catch block: writes "mox debug: <Step>: dropped <what the exception
// says>" (with an EOleException's code in hex) when the log is on. Never throws.
void DebugLogDropped(const char* Step) noexcept;
