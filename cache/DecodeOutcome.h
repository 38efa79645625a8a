// SPDX-License-Identifier: Apache-2.0
/// @file cache/DecodeOutcome.h
/// @brief How a decode of stored bytes ended, so that its caller can keep a
///        failure of the bytes and retry one of the machine.
#pragma once

/// The end of one decode of stored bytes (a grid record, the packed colour,
/// a particle channel). Only BadData is a property of the file: the same
/// bytes fail the same way on every later decode, so callers remember it.
/// NoMemory says nothing about the bytes; callers keep them and decode again
/// on a later request.
enum class DecodeOutcome {
    Decoded,   ///< the output holds what the bytes give
    BadData,   ///< the bytes do not decode to what was asked, or ask for more
               ///< than their size allows: they never will
    NoMemory,  ///< storage the decode asked for could not be had
};
