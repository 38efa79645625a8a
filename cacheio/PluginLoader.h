// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/PluginLoader.h
/// @brief Finding, loading and binding the import plug-ins, and lending them
///        the host's thread manager.
///
/// The loader writes no messages. It runs on the host's thread when the
/// loader SDK is initialised, before frames are opened.
#pragma once

namespace KUtils {
class ThreadManager;
}

/// Bits of loadPlugins' `which` argument and result.
enum PluginKind : int {
    kField3DPlugin = 1,  ///< "mistport"
    kVdbPlugin = 2,      ///< "cloudport"
};

/// Builds a plug-in's file name into buffer (size bytes):
/// - directories and suffix given: for each entry of the ';'-separated list,
///   "<entry><base>_<suffix>.so" when the entry ends in '/' or '\', else
///   "<entry>/<base>_<suffix>.so"; the first that exists is the result. An
///   entry that the tokenizer cut (beyond 1023 characters, or running on past
///   the 51200 it examines) and a candidate that does not fit the buffer are
///   skipped, never tested cut.
///   When none exists the buffer is emptied and the result is false;
/// - no directories: "<base>_<suffix>.so", untested (the system's library
///   search finds it);
/// - no suffix: "<base>.so", untested, whatever the directories.
/// @return true when buffer holds a name to load.
bool buildPluginPath(char* buffer, int size, const char* base, const char* pluginDirs,
                     const char* suffix);

/// Loads the plug-ins selected by `which` (kField3DPlugin, then kVdbPlugin);
/// `value` is kept and not read. @return the bits of the plug-ins ready.
int loadPlugins(int which, const char* pluginDirs, const char* suffix, int value);

/// Loads, binds and initialises one plug-in. A module already held from an
/// earlier call is not loaded or bound again: it is ready when its table is
/// bound. @return 1 when the plug-in is ready, else 0.
int loadField3DPlugin(const char* pluginDirs, const char* suffix);
int loadVdbPlugin(const char* pluginDirs, const char* suffix);

/// Hands manager to every bound plug-in (Field3D, then VDB).
/// @return 1 when at least one was asked and each asked returned 0, else 0.
int setPluginsThreadManager(KUtils::ThreadManager* manager);

/// Gives the thread manager back to every bound plug-in.
void releasePluginsThreadManager();
