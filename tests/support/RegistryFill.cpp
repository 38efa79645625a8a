// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/RegistryFill.cpp
/// @brief Filler registrations that exhaust the registry's current node block.
#include "tests/support/RegistryFill.h"

#include "cache/OpenFileRegistry.h"
#include "core/Alloc.h"
#include "core/ExceptionMsg.h"
#include "threads/GlobalLock.h"

namespace trxtest {

RegistryFill::RegistryFill() : fillers_(2100)
{
    // The first allocation that fails is the block the registry needs next;
    // everything registered before it stays.
    KUtils::CriticalSection& lock = KUtils::globalLock();
    KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow);
    lock.enter();
    try {
        for (; used_ < fillers_.size(); ++used_) TarvelFrame::openFileRegistry().insert(&fillers_[used_]);
    } catch (const KUtils::ExceptionMsg&) {
    }
    lock.leave();
}

RegistryFill::~RegistryFill()
{
    KUtils::CriticalSection& lock = KUtils::globalLock();
    lock.enter();
    for (std::size_t i = 0; i < used_; ++i) TarvelFrame::openFileRegistry().remove(&fillers_[i]);
    lock.leave();
}

} // namespace trxtest
