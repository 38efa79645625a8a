// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/ErrorChainTest.cpp
/// @brief Error chains: building, codes, sharing and release, full and
///        bounded rendering.
#include "core/ErrorChain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using KUtils::ErrorChain;

// Checks the reference-counted error chain, in which each node holds a location, a code and a
// formatted message, and its next link leads to an older node. makeError replaces a chain with one
// node, pushError adds a node in front, and prependError moves one chain under a new node. Handles
// share nodes by count, so copies share tails, and a node is freed only when its last holder
// releases it. errorText joins nodes newest first as '[where] message' with ' | ' between them,
// and errorTextInto writes the same text into a bounded buffer.
struct NodeFields {
    const char* where;
    int code;
    const char* message;
};

// A chain whose newest node is fields.front().
ErrorChain chainOf(const std::vector<NodeFields>& fields)
{
    ErrorChain chain;
    // Each push goes in front, so pushing from the back leaves fields.front() pushed last.
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        KUtils::pushError(chain, it->where, it->code, "%s", it->message);
    return chain;
}

// --- Building and codes -------------------------------------------------------

TEST(ErrorChain, EmptyChainMeansSuccess)
{
    ErrorChain chain;
    EXPECT_FALSE(KUtils::hasError(chain));
    // Code lookups on an empty chain give 0, the no-error code.
    EXPECT_EQ(KUtils::errorCode(chain, 0), 0);
    EXPECT_STREQ(KUtils::errorText(chain).c_str(), "No error");
}

TEST(ErrorChain, MakeErrorFormatsOneNode)
{
    ErrorChain chain;
    ErrorChain& same = KUtils::makeError(chain, "KUtils::createPath", 2, "%s %d", "missing", 7);
    // makeError returns the chain passed to it.
    EXPECT_EQ(&same, &chain);
    ASSERT_TRUE(KUtils::hasError(chain));
    EXPECT_EQ(chain.head()->next, nullptr);
    // A fresh node has one holder and no older node.
    EXPECT_EQ(chain.head()->refcount, 1);
    EXPECT_EQ(KUtils::errorCode(chain, 0), 2);
    EXPECT_STREQ(chain.head()->message, "missing 7");
}

TEST(ErrorChain, PushPutsTheNewNodeFirst)
{
    ErrorChain chain;
    KUtils::makeError(chain, "inner", 5, "old");
    // pushError returns the length of the formatted message: 'new one' is 7 characters.
    EXPECT_EQ(KUtils::pushError(chain, "outer", -1, "new %s", "one"), 7);
    EXPECT_EQ(KUtils::errorCode(chain, 0), -1);
    EXPECT_EQ(KUtils::errorCode(chain, 1), 5);
    EXPECT_EQ(KUtils::errorCode(chain, 2), 0);
    // Index 0 is the newest node, and indexes past the end or below zero give 0.
    EXPECT_EQ(KUtils::errorCode(chain, -1), 0);
    EXPECT_STREQ(KUtils::errorText(chain).c_str(), "[outer] new one | [inner] old");
}

TEST(ErrorChain, LongMessagesKeepTheirFirst511Characters)
{
    const std::string text(600, 'm');
    ErrorChain chain;
    // A 600-character message does not fit: pushError returns -1 and keeps the first 511
    // characters.
    EXPECT_EQ(KUtils::pushError(chain, nullptr, 1, "%s", text.c_str()), -1);
    EXPECT_EQ(std::string(chain.head()->message), text.substr(0, 511));
    // A null format stores an empty message and returns length 0.
    EXPECT_EQ(KUtils::pushError(chain, nullptr, 1, nullptr), 0);
    EXPECT_STREQ(chain.head()->message, "");
}

TEST(ErrorChain, PrependMovesTheChainAndPushes)
{
    ErrorChain inner;
    KUtils::makeError(inner, "B", 3, "b");
    ErrorChain out;
    ErrorChain& result = KUtils::prependError(out, inner, "A", 4, "a%d", 1);
    EXPECT_EQ(&result, &out);
    // prependError takes the inner chain's nodes and leaves inner empty.
    EXPECT_FALSE(KUtils::hasError(inner));
    EXPECT_STREQ(KUtils::errorText(out).c_str(), "[A] a1 | [B] b");
    EXPECT_EQ(out.head()->next->refcount, 1);  // the reference moved, none added
}

// --- Sharing and release ------------------------------------------------------

TEST(ErrorChain, SharedHandlesKeepTheNodesAlive)
{
    ErrorChain first;
    KUtils::makeError(first, "A", 1, "shared");
    ErrorChain second(first);
    EXPECT_EQ(first.head(), second.head());
    // Copying a handle adds a holder to the same head node and copies no nodes.
    EXPECT_EQ(first.head()->refcount, 2);

    first.release();
    EXPECT_FALSE(KUtils::hasError(first));
    EXPECT_STREQ(KUtils::errorText(second).c_str(), "[A] shared");
    EXPECT_EQ(second.head()->refcount, 1);
    second.release();  // frees the node: a second free would show under ASan
    EXPECT_FALSE(KUtils::hasError(second));
}

TEST(ErrorChain, ChainsShareTails)
{
    ErrorChain tail;
    KUtils::makeError(tail, "T", 1, "tail");
    ErrorChain left(tail);
    ErrorChain right(tail);
    KUtils::pushError(left, "L", 2, "left");
    KUtils::pushError(right, "R", 3, "right");
    // After tail is released, the T node is held only through the heads of left and right, hence a
    // count of 2.
    tail.release();
    EXPECT_EQ(left.head()->next, right.head()->next);
    EXPECT_EQ(left.head()->next->refcount, 2);
    left.release();
    // Releasing left frees only its own L node, and right still reaches T.
    EXPECT_STREQ(KUtils::errorText(right).c_str(), "[R] right | [T] tail");

    ErrorChain assigned;
    assigned = right;
    const ErrorChain& alias = assigned;
    assigned = alias;  // self-assignment keeps the node
    right.release();
    EXPECT_STREQ(KUtils::errorText(assigned).c_str(), "[R] right | [T] tail");
}

TEST(ErrorChain, MakeErrorReleasesWhatTheTargetHeld)
{
    ErrorChain keeper;
    KUtils::makeError(keeper, "old", 1, "old");
    ErrorChain target(keeper);
    KUtils::makeError(target, "new", 2, "new");
    // makeError dropped target's hold on the old node, bringing its count back to 1.
    EXPECT_EQ(keeper.head()->refcount, 1);
    EXPECT_STREQ(KUtils::errorText(target).c_str(), "[new] new");
}

TEST(ErrorChain, ReleasingALongChainDoesNotRecurse)
{
    ErrorChain chain;
    // The last push uses i = 199999, so that is the newest code; releasing this many nodes must
    // not recurse down the next links.
    for (int i = 0; i < 200000; ++i) KUtils::pushError(chain, nullptr, i, nullptr);
    EXPECT_EQ(KUtils::errorCode(chain, 0), 199999);
    chain.release();
    EXPECT_FALSE(KUtils::hasError(chain));
}

// --- Rendering ----------------------------------------------------------------

struct RenderCase {
    const char* name;
    std::vector<NodeFields> nodes;
    const char* text;
};

TEST(ErrorChain, Rendering)
{
    const RenderCase cases[] = {
        {"empty", {}, "No error"},
        {"one node", {{"KUtils::createPath", 2, "/a/ (2) No such file"}},
         "[KUtils::createPath] /a/ (2) No such file"},
        {"no where", {{nullptr, 1, "bare"}}, "bare"},
        {"empty message", {{"W", 1, ""}}, "[W] "},
        {"two nodes", {{"A", 1, "first"}, {"B", 2, "second"}}, "[A] first | [B] second"},
        {"mixed", {{nullptr, 1, "x"}, {"B", 2, "y"}, {nullptr, 3, "z"}}, "x | [B] y | z"},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorChain chain = chainOf(c.nodes);
        // Nodes with a null where render their message alone, while an empty message still keeps
        // '[W] '.
        EXPECT_STREQ(KUtils::errorText(chain).c_str(), c.text);
        char buffer[256];
        // With room to spare, the bounded version must give the same text.
        KUtils::errorTextInto(chain, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text);
    }
}

struct BoundedCase {
    int size;
    const char* text;
};

TEST(ErrorChain, BoundedRenderingCutsAtSizeMinusOne)
{
    ErrorChain one = chainOf({{"A", 1, "message"}});
    ErrorChain two = chainOf({{"A", 1, "m"}, {"B", 2, "n"}});
    ErrorChain none;
    const struct {
        const ErrorChain* chain;
        BoundedCase c;
    } cases[] = {
        {&one, {5, "[A] "}},       {&one, {1, ""}},           {&one, {2, "["}},
        {&one, {3, "[A"}},         {&one, {6, "[A] m"}},      {&one, {12, "[A] message"}},
        {&one, {100, "[A] message"}}, {&two, {8, "[A] m |"}}, {&two, {10, "[A] m | ["}},
        {&none, {3, "No"}},        {&none, {9, "No error"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(testing::Message() << "size " << entry.c.size << " " << entry.c.text);
        char buffer[128];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        // A size n writes at most n - 1 characters and a terminator: size 5 on '[A] message' gives
        // '[A] ', and size 1 gives only the terminator.
        KUtils::errorTextInto(*entry.chain, buffer, entry.c.size);
        EXPECT_STREQ(buffer, entry.c.text);
        EXPECT_EQ(buffer[entry.c.size], '#');  // nothing written past the size
    }
}

TEST(ErrorChain, BoundedRenderingWritesNothingWithoutRoom)
{
    ErrorChain chain = chainOf({{"A", 1, "m"}});
    char buffer[4] = {'x', 'y', 'z', '\0'};
    KUtils::errorTextInto(chain, buffer, 0);
    // Zero and negative sizes leave the buffer untouched, with not even a terminator.
    KUtils::errorTextInto(chain, buffer, -3);
    EXPECT_STREQ(buffer, "xyz");
}

} // namespace
