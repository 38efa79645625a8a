// SPDX-License-Identifier: Apache-2.0
/// @file platform/DebugOutput.h
/// @brief The debugger output: a process-wide text sink for diagnostics.
///
/// Diagnostic text of the library goes to a sink that a debugger would show.
/// On this platform there is no debugger channel, so the sink is silent unless
/// a listener is installed (tests and tools install one to read it).
#pragma once

namespace platform {

/// Receives every text sent to the debugger output, one call per message.
using DebugListener = void (*)(const char* text, void* context);

/// Sends one terminated text to the debugger output. A null text is ignored.
/// Each call's text reaches the listener whole, never interleaved with another.
void outputDebugString(const char* text);

/// Installs the listener of the process (null removes it). The previous
/// listener is replaced; the call waits for a message being delivered.
void setDebugListener(DebugListener listener, void* context);

/// The listener and its lock (platform/DebugSink.h).
struct DebugSink;

/// The sink of the process. The library is linked into several modules of
/// one process (the program, the loader library, its plug-ins), each built
/// with hidden symbols; this accessor alone keeps default visibility, so the
/// dynamic linker binds every module to the first definition loaded and all
/// modules share one sink, as they would share a debugger.
__attribute__((visibility("default"))) DebugSink& debugSinkInstance();

} // namespace platform
