// SPDX-License-Identifier: Apache-2.0
/// @file core/ErrorChain.cpp
/// @brief Building, sharing, releasing and rendering error chains.
#include "core/ErrorChain.h"

#include "core/BoundedAppend.h"
#include "core/Log.h"

#include <utility>

namespace KUtils {

// The post-decrement tests the count before the drop, so a node is freed only when this was its
// last reference, and the walk stops at the first node still held elsewhere. Example: A (count 1)
// points to B (count 2): A is freed, B drops to 1 and keeps its tail.
void ErrorNode::release()
{
    // Walks the run of nodes whose last reference goes away; a loop instead of
    // recursion keeps long chains off the stack.
    ErrorNode* node = this;
    while (node != nullptr && node->refcount-- == 1) {
        ErrorNode* next = node->next;
        node->next = nullptr;
        delete node;
        node = next;
    }
}

// ---------------------------------------------------------------------------
// ErrorChain

ErrorChain::ErrorChain(const ErrorChain& other) : head_(other.head_)
{
    // Only the head gains a reference: each node already owns its next, so the shared tail needs
    // no change.
    if (head_ != nullptr) ++head_->refcount;
}

ErrorChain& ErrorChain::operator=(const ErrorChain& other)
{
    ErrorNode* shared = other.head_;  // taken first: other may be *this
    if (shared != nullptr) ++shared->refcount;
    // Counting the new head before dropping the old one keeps self-assignment working: a head at 1
    // goes to 2, then back to 1, and survives.
    release();
    head_ = shared;
    return *this;
}

ErrorChain::ErrorChain(ErrorChain&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}

ErrorChain& ErrorChain::operator=(ErrorChain&& other) noexcept
{
    // Without this check a self-move would release the head and then take the handle's own, now
    // null, head, losing the chain.
    if (this != &other) {
        release();
        head_ = std::exchange(other.head_, nullptr);
    }
    return *this;
}

ErrorChain::~ErrorChain() { release(); }

void ErrorChain::release()
{
    if (head_ != nullptr) head_->release();
    head_ = nullptr;
}

// No count changes here: the caller hands over a reference for node and becomes owner of the
// returned one, which it must release or store.
ErrorNode* ErrorChain::exchangeHead(ErrorNode* node) { return std::exchange(head_, node); }

// ---------------------------------------------------------------------------
// Building chains

namespace {

// A node with where and code whose message is formatted from fmt and args;
// the allocation happens before anything else changes.
ErrorNode* newNode(const char* where, int code, const char* fmt, va_list args, int& formatted)
{
    ErrorNode* node = new ErrorNode;
    node->where = where;
    node->code = code;
    formatted = fmt != nullptr ? safeVsnprintf(node->message, sizeof node->message, fmt, args) : 0;
    return node;
}

} // namespace

ErrorChain& makeError(ErrorChain& out, const char* where, int code, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int formatted = 0;
    ErrorNode* node = nullptr;
    // The catch exists only to run va_end before the exception leaves, as every va_start requires.
    try {
        node = newNode(where, code, fmt, args, formatted);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    // The old head is dropped only after the new node is in place; a former chain that nothing
    // else shares is freed here.
    ErrorNode* old = out.exchangeHead(node);
    if (old != nullptr) old->release();
    return out;
}

int pushErrorV(ErrorChain& chain, const char* where, int code, const char* fmt, va_list args)
{
    int formatted = 0;
    ErrorNode* node = newNode(where, code, fmt, args, formatted);
    node->next = chain.exchangeHead(node);  // the chain's reference passes to the node
    return formatted;
}

int pushError(ErrorChain& chain, const char* where, int code, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int formatted = 0;
    try {
        formatted = pushErrorV(chain, where, code, fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return formatted;
}

ErrorChain& prependError(ErrorChain& out, ErrorChain& chain, const char* where, int code,
                         const char* fmt, ...)
{
    // Moving first makes chain's nodes the new node's tail; when out and chain are the same handle
    // the node is pushed onto it directly.
    if (&out != &chain) out = std::move(chain);
    va_list args;
    va_start(args, fmt);
    try {
        pushErrorV(out, where, code, fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return out;
}

// ---------------------------------------------------------------------------
// Queries and rendering

namespace {

const char kNoError[] = "No error";
const char kSeparator[] = " | ";

// Hands the pieces of the rendered chain, in order, to emit.
template <class Emit>
void renderChain(const ErrorChain& chain, Emit&& emit)
{
    const ErrorNode* node = chain.head();
    if (node == nullptr) {
        emit(kNoError);
        return;
    }
    for (; node != nullptr; node = node->next) {
        // The separator precedes every node but the first, so three nodes without `where` render
        // as "a | b | c".
        if (node != chain.head()) emit(kSeparator);
        if (node->where != nullptr) {
            emit("[");
            emit(node->where);
            emit("] ");
        }
        emit(node->message);
    }
}

} // namespace

CharString errorText(const ErrorChain& chain)
{
    CharString text("");
    renderChain(chain, [&text](const char* piece) { text.append(piece); });
    return text;
}

void errorTextInto(const ErrorChain& chain, char* dst, int size)
{
    if (size < 1 || dst == nullptr) return;
    dst[0] = '\0';
    // The first byte is cleared before rendering, so the pieces are appended to an empty text
    // whatever dst held.
    renderChain(chain, [dst, size](const char* piece) { boundedAppend(dst, piece, size); });
}

int errorCode(const ErrorChain& chain, int index)
{
    // Negative indices and indices past the oldest node both give 0, as does a node whose code is
    // 0; with two nodes, index 2 walks to null.
    if (index < 0) return 0;
    const ErrorNode* node = chain.head();
    for (int i = 0; node != nullptr && i < index; ++i) node = node->next;
    return node != nullptr ? node->code : 0;
}

bool hasError(const ErrorChain& chain) { return chain.head() != nullptr; }

} // namespace KUtils
