// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/ThirdPartyChannelList.h
/// @brief The grid names of the foreign files a path names, listed once for
///        the files as they are.
///
/// Listing a file's names reads all its layer headers; a host that asks for
/// the names one index at a time, or opens the same file many times, would
/// read them again on every call. The names are kept per path instead, with
/// the identity of every file the path named (device and inode, size, change
/// and modification time at full resolution, as the frame cache keys frames)
/// and the plug-in that listed it: a file replaced, rewritten or added, or
/// another plug-in, is listed anew.
#pragma once

#include "cacheio/MappingRecords.h"

#include <memory>

/// The names Find3rdPartyCacheChannelsEnum collects over path (a file or a
/// frame pattern), from the kept list when every file is as it was. A list
/// is kept only when every file's identity was read and every plug-in
/// listed its file. Safe on any thread; the result never changes once
/// returned. @return never null.
/// @throw std::bad_alloc when memory runs out: a list missing names would
/// move later names to other indices.
std::shared_ptr<const CacheIO::AvailableChannelsArray> thirdPartyChannelList(const char* path);

/// Drops every kept list (the loader calls it when it binds a plug-in).
void forgetThirdPartyChannelLists();
