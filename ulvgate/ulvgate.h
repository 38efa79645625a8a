// SPDX-License-Identifier: Apache-2.0
/// @file ulvgate/ulvgate.h
/// @brief The loader SDK: the functions of libulvgate.so that hosts call.
///
/// A host includes this header (with cache/IUlv.h and threads/ThreadManager.h
/// beside it) and links libulvgate.so; nothing else of the library is needed
/// or visible. The functions have C++ linkage, so their exported names encode
/// their parameter types: the integers are fixed-width, so that every host
/// binds the same names whatever its compiler's settings.
///
/// Order of use: createDefaultThreadManager (or a manager of the host's own);
/// initalizeUlvoLoader; any number of opens, each paired with deleteIUlv, and
/// the string functions; finalizeUlvoLoader; destroyDefaultThreadManager for
/// a default manager. The string functions, opening cache files and the
/// thread-manager functions work without initalizeUlvoLoader; Field3D and VDB
/// files need their import plug-in. Call the SDK from one thread at a time;
/// frames may be read from several threads.
///
/// Functions that return text copy it into the caller's buffer `out` of
/// `outSize` bytes: at most outSize - 1 characters and a terminating zero,
/// nothing at all when outSize is 0 or below or `out` is null. They return 1
/// when the whole text fitted, 0 when it was cut or not copied.
///
/// No function lets an exception out. Memory that runs out inside one gives
/// its failure value: null from the open functions and
/// createDefaultThreadManager, 0 from the text functions (nothing written)
/// and from initalizeUlvoLoader.
#pragma once

#include "cache/IUlv.h"
#include "threads/ThreadManager.h"

#include <cstdint>

#define ULVGATE_API __attribute__((visibility("default")))

/// The SDK's version number, 0x31200.
ULVGATE_API uint32_t TarvelSDKGetVersionNumber();

/// Opens the frame of a cache file (".ulv") or, through the import plug-ins,
/// of a Field3D (".f3d") or VDB (".vdb") file, with the file's default
/// channel mappings. Frames of the same path and mappings are shared while
/// the file is the same one, unchanged (the same device and inode, size,
/// change and modification times); a file replaced or rewritten is read
/// again. @return the frame, or null when it cannot be opened (also when
///         memory runs out).
ULVGATE_API IUlv* newIUlv(const char* path);

/// As newIUlv, with a voxel limit for the VDB plug-in (-1: none) and a
/// header-only read. A frame opened with a limit other than -1 or header-only
/// is not shared.
ULVGATE_API IUlv* newIUlvMaxVox(const char* path, int64_t maxVoxels, bool infoOnly);

/// As newIUlv, with the host's channel-mapping string ("id,name;" pairs;
/// null counts as the empty string).
ULVGATE_API IUlv* newIUlvWithChannelsMapping(const char* path, const char* mappings);

/// As newIUlvWithChannelsMapping, with a voxel limit and a header-only read
/// (see newIUlvMaxVox).
ULVGATE_API IUlv* newIUlvWithChannelsMappingMaxVox(const char* path, const char* mappings,
                                                   int64_t maxVoxels, bool infoOnly);

/// Gives back one reference to a frame that an open function returned; the
/// last one deletes the frame. Null is ignored. Never delete a frame
/// yourself.
ULVGATE_API void deleteIUlv(IUlv* frame);

/// Writes the channel-mapping string of `count` pairs (ids[k], names[k]),
/// each as "%d,%s;". The string has no escape, so a name that holds ';'
/// cannot be carried: nothing is written, and 0 returned, when a name is null
/// or holds ';', or ids or names is null, while count is above 0; the same
/// when memory runs out before every pair is in the text.
/// @return 1 when the text holds every pair and fitted, 0 cut or not copied.
ULVGATE_API int32_t ulvComposeChannelMappingsString(char* const out, int32_t outSize,
                                                    int32_t* const ids,
                                                    const char* const* names, int32_t count);

/// The index-th pair of a channel-mapping string: its channel id into
/// *outId (when outId is not null) and its name into outName.
/// @return 1 fitted, 0 cut or not copied (nothing written when memory ran
///         out), -1 when there is no such pair (nothing written).
ULVGATE_API int32_t ulvDecomposeChannelMappingsString(int32_t* outId, char* outName,
                                                      int32_t outNameSize,
                                                      const char* const mappings,
                                                      int32_t index);

/// The default channel-mapping string of a file or frame pattern (the one
/// newIUlv uses). @return 1 fitted, 0 cut or not copied.
ULVGATE_API int32_t ulvGenerateDefaultChannelMappings(char* const out, int32_t outSize,
                                                      const char* const path);

/// The index-th grid name that the import plug-ins list for the Field3D or
/// VDB files a path or frame pattern names (each name once, in order of first
/// appearance); *outIsVectorComponent (when not null) is 1 for a component of
/// a vector grid, else 0.
/// @return 1 fitted, 0 cut or not copied, -1 when there is no such name
///         (nothing written), as for every other kind of file.
ULVGATE_API int32_t ulvGet3rdPartyChannelName(char* const outName, int32_t outSize,
                                              int32_t* const outIsVectorComponent,
                                              const char* path, int32_t index);

/// A new thread pool that the host may lend through initalizeUlvoLoader;
/// null when memory runs out.
ULVGATE_API KUtils::ThreadManager* createDefaultThreadManager();

/// Destroys a pool made by createDefaultThreadManager; nothing for null.
/// Call finalizeUlvoLoader first, and destroy it only once no decode that
/// uses it runs on another thread (see initalizeUlvoLoader).
ULVGATE_API void destroyDefaultThreadManager(KUtils::ThreadManager* manager);

/// Loads the Field3D and VDB import plug-ins from the ';'-separated
/// directories ("<dir>/mistport_<suffix>.so", "<dir>/cloudport_<suffix>.so";
/// the suffix "trx" names this system's Field3D plug-in). `value` is kept and
/// has no effect. Plug-ins stay loaded until the library is unloaded.
///
/// How the list is read, for each plug-in:
/// - an entry of one character (or none) before a ';' is skipped, so "." and
///   stray ';' vanish; a last entry behind the last ';' is kept;
/// - the list is read up to its first 51,200 characters, and an entry up to
///   1,023: an entry that either limit cuts is never tried, as its cut text
///   names a folder the host did not give;
/// - an empty or null suffix hands the bare name "mistport.so" (and
///   "cloudport.so") to the system's library search, whatever the list; a
///   suffix with an empty or null list hands "mistport_<suffix>.so";
/// - the first folder that holds a file of the plug-in's name ends the
///   search, even when that file does not load;
/// - a library that loads but does not bind (an entry point missing, or
///   Initialize failing) keeps that plug-in unavailable for the rest of the
///   process.
/// @return 1 when the Field3D plug-in is ready, plus 2 when the VDB plug-in
///         is; 0 also when memory runs out.
ULVGATE_API int32_t initalizeUlvoLoader(const char* pluginDirs, const char* suffix,
                                        int32_t value);

/// The first form; then, when a plug-in is ready and manager is not null,
/// registers manager for the library's parallel decoding and hands it to the
/// bound plug-ins. Each decode of a frame uses the manager registered when
/// the decode starts and keeps no pointer to it once it returns, on frames
/// shared with other parts of the process too; no frame holds a manager
/// between decodes. What stays the host's part: the manager is not destroyed
/// while a decode that uses it runs on another thread.
/// @return the ready bits, or 0: when no plug-in is ready (nothing is
///         registered); when a ready plug-in refused the manager or is not
///         bound (the manager stays registered; call finalizeUlvoLoader all
///         the same); or when memory runs out while the manager is
///         registered (nothing is registered: no finalizeUlvoLoader for that
///         call). finalizeUlvoLoader removes the most recently registered
///         manager, whichever call registered it.
ULVGATE_API int32_t initalizeUlvoLoader(const char* pluginDirs, const char* suffix,
                                        int32_t value, KUtils::ThreadManager* manager);

/// Removes the most recently registered thread manager and takes it back from
/// the bound plug-ins. Neither unloads the plug-ins nor releases frames.
ULVGATE_API void finalizeUlvoLoader();
