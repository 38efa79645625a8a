// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/ListTokenizerTest.cpp
/// @brief The ';'-list tokenizer: short tokens skipped, the last token kept,
///        and the limits on the list and token lengths.
#include "core/ListTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> tokensOf(const char* list)
{
    KUtils::ListTokenizer t;
    std::vector<std::string> tokens;
    for (const char* token = t.first(list); token; token = t.next()) tokens.emplace_back(token);
    return tokens;
}

TEST(ListTokenizer, Tokens)
{
    struct Case {
        const char* list;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"a;bc;d", {"bc", "d"}},
        {".;C:\\plugins", {"C:\\plugins"}},
        {"ab", {"ab"}},
        {"x", {"x"}},
        {";;ab;", {"ab"}},
        {";", {}},
        {"", {}},
        {"/opt/a;/opt/b;", {"/opt/a", "/opt/b"}},
        {"ab;;cd", {"ab", "cd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(tokensOf(c.list), c.tokens);
    }
    EXPECT_TRUE(tokensOf(nullptr).empty());
}

TEST(ListTokenizer, NextAfterTheEndStaysNull)
{
    KUtils::ListTokenizer t;
    EXPECT_STREQ(t.first("a;bc;d"), "bc");
    EXPECT_STREQ(t.next(), "d");
    EXPECT_EQ(t.next(), nullptr);
    EXPECT_EQ(t.next(), nullptr);
    KUtils::ListTokenizer unset;
    EXPECT_EQ(unset.next(), nullptr);
}

TEST(ListTokenizer, ExaminesAtMost51200Characters)
{
    // 51198 characters, then ";ab" across the limit: only "a" of the last
    // token lies within the examined part.
    std::string list(51198, 'p');
    list += ";ab;tail";
    list += std::string(60000 - list.size(), 'q');
    KUtils::ListTokenizer t;
    EXPECT_EQ(t.setSource(list.c_str()), 51200);
    const char* first = t.next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first).size(), 1023u);
    EXPECT_TRUE(t.cut);
    EXPECT_STREQ(t.next(), "a");
    EXPECT_TRUE(t.cut);
    EXPECT_EQ(t.next(), nullptr);
}

// `cut` tells a token that is its whole entry from one that a limit cut:
// the last entry examined is whole only when the list or the entry ends
// right there.
TEST(ListTokenizer, SaysWhenATokenIsCut)
{
    const std::string fill(51191, ';');  // skipped, as empty entries are; 9 more reach 51200
    struct Case {
        const char* name;
        std::string list;
        std::string token;
        bool cut;
    };
    const Case cases[] = {
        {"short entry", "ab;cd", "ab", false},
        {"entry of 1023", std::string(1023, 'y') + ";", std::string(1023, 'y'), false},
        {"entry of 1024", std::string(1024, 'z'), std::string(1023, 'z'), true},
        {"list ends at the limit", fill + "/x/p/abcd", "/x/p/abcd", false},
        {"entry ends at the limit", fill + "/x/p/abcd;rest", "/x/p/abcd", false},
        {"entry runs on past the limit", fill + "/x/p/abcdQQQQ", "/x/p/abcd", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KUtils::ListTokenizer t;
        const char* token = t.first(c.list.c_str());
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(token, c.token);
        EXPECT_EQ(t.cut, c.cut);
    }
}

TEST(ListTokenizer, LongTokensAreCutTo1023)
{
    const std::string list = std::string(2000, 'x') + ";" + std::string(1023, 'y') + ";" +
                             std::string(1024, 'z');
    const std::vector<std::string> tokens = tokensOf(list.c_str());
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], std::string(1023, 'x'));
    EXPECT_EQ(tokens[1], std::string(1023, 'y'));
    EXPECT_EQ(tokens[2], std::string(1023, 'z'));
}

} // namespace
