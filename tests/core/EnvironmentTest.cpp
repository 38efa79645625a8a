// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/EnvironmentTest.cpp
/// @brief Setting variables by UTF-8 text and expanding "${NAME}" references,
///        self-references included.
#include "core/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using KUtils::CharString;
using KUtils::expandEnvironmentVars;
using KUtils::uniPutenv;

namespace {

// Checks uniPutenv, which sets or removes a process environment variable from UTF-8 text, and
// expandEnvironmentVars, which replaces '${NAME}' references in a CharString in place. The
// environment is shared by the whole process, so ExpandTest unsets every variable its tests set
// after each test. expand runs one expansion and returns the result as a string, with '<null>' for
// a null result.
class ExpandTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const char* n : {"TRXT_A", "TRXT_B", "TRXT_A1", "TRXT_SELF", "TRXT_P", "TRXT_Q"})
            unsetenv(n);
    }
    static std::string expand(const char* text)
    {
        CharString s(text);
        expandEnvironmentVars(s);
        return s.c_str() ? s.c_str() : "<null>";
    }
};

} // namespace

TEST(UniPutenv, SetsRemovesAndRejects)
{
    EXPECT_EQ(uniPutenv("TRXT_PUT", "v\xC3\xA9"), 0);
    ASSERT_NE(std::getenv("TRXT_PUT"), nullptr);
    EXPECT_STREQ(std::getenv("TRXT_PUT"), "v\xC3\xA9");
    EXPECT_EQ(uniPutenv("TRXT_PUT", nullptr), 0);  // empty value removes
    EXPECT_EQ(std::getenv("TRXT_PUT"), nullptr);
    // An empty or null name is refused with -1, and a name containing '=' gets a nonzero result.
    EXPECT_EQ(uniPutenv("", "x"), -1);
    EXPECT_EQ(uniPutenv(nullptr, "x"), -1);
    EXPECT_NE(uniPutenv("A=B", "x"), 0);
}

TEST_F(ExpandTest, ReplacesReferencesInnermostFirst)
{
    uniPutenv("TRXT_A", "x");
    uniPutenv("TRXT_B", "1");
    uniPutenv("TRXT_A1", "y");
    // TRXT_P's value itself holds a reference, and the '[${TRXT_P}]' case shows that it is
    // expanded too.
    uniPutenv("TRXT_P", "${TRXT_A}/p");
    // An unset name expands to nothing. In '${TRXT_A${TRXT_B}}', ${TRXT_B} first gives 1, then
    // ${TRXT_A1} gives y. An unclosed '${' is left as written.
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"${TRXT_A}-${TRXT_Q}", "x-"},
        {"${TRXT_A${TRXT_B}}", "y"},
        {"a}b${TRXT_A}", "a}b${TRXT_A}"},
        {"${TRXT_A}${TRXT_A}", "xx"},
        {"[${TRXT_P}]", "[x/p]"},
        {"${}", ""},
        {"no refs", "no refs"},
        {"${open", "${open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expand(c.text), c.expect);
    }
}

TEST_F(ExpandTest, SelfReferenceEnds)
{
    struct Case {
        const char* value;
        const char* text;
    } cases[] = {
        {"${TRXT_SELF}", "${TRXT_SELF}"},        // expands to itself
        {"x${TRXT_SELF}", "${TRXT_SELF}"},       // grows by one each round
        {"${TRXT_SELF}${TRXT_SELF}", "a${TRXT_SELF}"},  // doubles each round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        uniPutenv("TRXT_SELF", c.value);
        const std::string out = expand(c.text);
        // Every self-referencing value must stop, with output no longer than kMaxExpandedLength.
        EXPECT_LE(out.size(), static_cast<size_t>(KUtils::kMaxExpandedLength));
    }
    uniPutenv("TRXT_SELF", "x${TRXT_SELF}");
    const std::string grown = expand("${TRXT_SELF}");
    // A value that adds one 'x' per round stops after kMaxExpansionRounds rounds, leaving the last
    // reference unexpanded.
    EXPECT_EQ(grown, std::string(KUtils::kMaxExpansionRounds, 'x') + "${TRXT_SELF}");
}

TEST_F(ExpandTest, NullTextStaysNull)
{
    CharString s;
    expandEnvironmentVars(s);
    EXPECT_EQ(s.c_str(), nullptr);
}
