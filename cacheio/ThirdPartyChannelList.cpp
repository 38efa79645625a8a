// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/ThirdPartyChannelList.cpp
/// @brief Foreign grid names kept per path and file identity.
#include "cacheio/ThirdPartyChannelList.h"

#include "cacheio/Find3rdPartyCacheChannelsEnum.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

/// Paths whose names are kept; the oldest goes first.
constexpr size_t kKeptPaths = 8;

using Names = CacheIO::AvailableChannelsArray;

struct KeptList {
    std::string path;
    std::vector<VisitedForeignFile> files;
    std::shared_ptr<const Names> names;
};

struct KeptLists {
    std::mutex mutex;
    std::deque<KeptList> lists;
};

KeptLists& keptLists()
{
    static KeptLists kept;
    return kept;
}

bool sameFiles(const std::vector<VisitedForeignFile>& a, const std::vector<VisitedForeignFile>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.known && y.known && x.name == y.name && x.identity == y.identity && x.lister == y.lister;
           });
}

bool allKnown(const std::vector<VisitedForeignFile>& files)
{
    return std::all_of(files.begin(), files.end(), [](const VisitedForeignFile& f) { return f.known; });
}

std::shared_ptr<const Names> emptyNames()
{
    static const std::shared_ptr<const Names> empty = std::make_shared<const Names>();
    return empty;
}

} // namespace

std::shared_ptr<const Names> thirdPartyChannelList(const char* path)
{
    if (!path) return emptyNames();
    try {
        // The files the path names now, as they are.
        Find3rdPartyCacheChannelsEnum probe(nullptr);
        probe.Enumerate(path, -1);
        KeptLists& kept = keptLists();
        if (probe.complete && allKnown(probe.files)) {
            std::lock_guard<std::mutex> lock(kept.mutex);
            for (const KeptList& list : kept.lists) {
                if (list.path == path && sameFiles(list.files, probe.files)) return list.names;
            }
        }

        auto names = std::make_shared<Names>();
        Find3rdPartyCacheChannelsEnum enumerator(names.get());
        enumerator.Enumerate(path, -1);
        // Kept under the identities taken before each file was listed: a file
        // changed meanwhile no longer matches them and is listed again.
        if (enumerator.complete && allKnown(enumerator.files)) {
            KeptList list{path, std::move(enumerator.files), names};
            std::lock_guard<std::mutex> lock(kept.mutex);
            kept.lists.erase(std::remove_if(kept.lists.begin(), kept.lists.end(),
                                            [path](const KeptList& k) { return k.path == path; }),
                             kept.lists.end());
            kept.lists.push_back(std::move(list));
            if (kept.lists.size() > kKeptPaths) kept.lists.pop_front();
        }
        return names;
    } catch (const std::bad_alloc&) {
        // Memory running out is the caller's failure, never an empty list.
        throw;
    } catch (...) {
        return emptyNames();
    }
}

void forgetThirdPartyChannelLists()
{
    KeptLists& kept = keptLists();
    std::deque<KeptList> dropped;
    {
        std::lock_guard<std::mutex> lock(kept.mutex);
        dropped.swap(kept.lists);
    }
}
