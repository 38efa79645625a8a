// SPDX-License-Identifier: Apache-2.0
/// @file core/ErrorChain.h
/// @brief A reference-counted list of error records, newest first.
///
/// The file operations report failure by returning an `ErrorChain` instead of
/// throwing. Each node names the failing operation, carries a numeric code and
/// a formatted message; a caller may push its own node in front of a chain it
/// received, so the rendered text reads from the outermost context inwards.
/// The empty chain (a null head) means success. Chains may share tails: a
/// handle owns one reference of its head, a node one reference of its `next`.
/// Counts are plain integers, so a chain belongs to one thread at a time.
#pragma once

#include "core/CharString.h"

#include <cstdarg>
#include <cstdint>

namespace KUtils {

/// One error record. A new node has no `where`, an empty message, code 0, no
/// `next` and one reference.
struct ErrorNode {
    const char* where = nullptr;  ///< static text naming the operation; borrowed, may be null
    char message[512] = {};       ///< terminated text of at most 511 characters
    int32_t code = 0;             ///< system error code, run-time error number, or -1
    ErrorNode* next = nullptr;    ///< the next older node
    int32_t refcount = 1;         ///< handles and nodes holding this node

    /// Drops one reference; the last one releases `next` and frees the node
    /// (the whole run of nodes that nothing else holds).
    void release();
};

/// A handle to the newest node of a chain; null means success.
class ErrorChain {
public:
    /// The empty chain.
    ErrorChain() = default;
    /// Shares the other's nodes.
    ErrorChain(const ErrorChain& other);
    ErrorChain& operator=(const ErrorChain& other);
    /// Takes over the other's reference; the other becomes empty.
    ErrorChain(ErrorChain&& other) noexcept;
    ErrorChain& operator=(ErrorChain&& other) noexcept;
    ~ErrorChain();

    /// Drops this handle's reference to its head; the handle becomes empty.
    void release();

    /// The newest node; null for the empty chain.
    ErrorNode* head() const { return head_; }

    /// Makes node (whose reference the handle takes over) the new head. The
    /// handle's former reference passes to the caller.
    ErrorNode* exchangeHead(ErrorNode* node);

private:
    ErrorNode* head_ = nullptr;
};

/// Creates one node with where, code and the printf-style message (empty for
/// a null format) and stores it into out, releasing what out held.
/// @throw std::bad_alloc when the node cannot be allocated (out unchanged).
/// @return out
ErrorChain& makeError(ErrorChain& out, const char* where, int code, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

/// Pushes a new node onto chain; the former head becomes its `next`.
/// @throw std::bad_alloc when the node cannot be allocated (chain unchanged).
/// @return the formatting result: the characters produced, -1 when the
///         message was cut at 511 characters, 0 for a null format.
int pushError(ErrorChain& chain, const char* where, int code, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

/// pushError over an argument list (the list is consumed).
int pushErrorV(ErrorChain& chain, const char* where, int code, const char* fmt, va_list args);

/// Moves chain into out (chain becomes empty; what out held is released),
/// then pushes a new node onto out.
/// @return out
ErrorChain& prependError(ErrorChain& out, ErrorChain& chain, const char* where, int code,
                         const char* fmt, ...) __attribute__((format(printf, 5, 6)));

/// The rendered chain: for each node from the newest, "[where] " when it has
/// a `where`, then its message; nodes joined by " | ". "No error" when empty.
CharString errorText(const ErrorChain& chain);

/// errorText into dst of size bytes, cut at size - 1 characters and always
/// terminated; nothing is written when size < 1.
void errorTextInto(const ErrorChain& chain, char* dst, int size);

/// The code of the index-th node from the newest (0); 0 when there is none.
int errorCode(const ErrorChain& chain, int index);

/// True when chain holds at least one node.
bool hasError(const ErrorChain& chain);

} // namespace KUtils
