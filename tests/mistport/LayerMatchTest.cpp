// SPDX-License-Identifier: Apache-2.0
/// @file tests/mistport/LayerMatchTest.cpp
/// @brief Which mappings a layer feeds.
#include "mistport/LayerMatch.h"

#include <gtest/gtest.h>

using namespace mistport;

TEST(LayerMatch, NameRules)
{
    const struct {
        const char* layer;
        const char* mapping;
        bool matches;
    } cases[] = {
        {"density", "density", true},
        {"vel", "vel(x)", true},
        {"vel", "vel(y)", true},
        {"vel", "vel(z)", true},
        {"velocity", "fluid_velocity(y)", true},
        {"velocity", "velocity(Y)", false},   // upper-case component letter
        {"vel", "vel(w)", false},
        {"density", "Density", false},        // case-sensitive
        {"dens", "density", false},           // contained, but no component letter
        {"a", "a(x]", true},                  // only the letter is looked at
        {"x", "ax", false},                   // shorter than 4
        {"vel", "vexl", false},               // not contained
        {"", "", true},
        {nullptr, "density", false},
        {"density", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layer ? c.layer : "(null)") + " / " + (c.mapping ? c.mapping : "(null)"));
        EXPECT_EQ(layerMatchesMapping(c.layer, c.mapping), c.matches);
    }
}

TEST(LayerMatch, ComponentOfAMappingName)
{
    EXPECT_EQ(mappingComponent("vel(x)"), 1);
    EXPECT_EQ(mappingComponent("vel(y)"), 2);
    EXPECT_EQ(mappingComponent("vel(z)"), 3);
    EXPECT_EQ(mappingComponent("vel"), 1);
    EXPECT_EQ(mappingComponent("(z)"), 3);
    EXPECT_EQ(mappingComponent("z)"), 1);
    EXPECT_EQ(mappingComponent("flow(s)"), 's' - 'w');
}

// A mapping is fed only when it names one of the 32 slots and, for a vector
// layer, one of its three components.
TEST(LayerMatch, FedMappingsNameASlotAndAComponent)
{
    auto mapping = [](int channel, const char* name) {
        CacheIO::GridMapping m;
        m.channel = channel;
        m.name = name;
        return m;
    };
    EXPECT_TRUE(layerFeedsMapping("density", F3DLayerKind::Scalar, mapping(0, "density")));
    EXPECT_TRUE(layerFeedsMapping("density", F3DLayerKind::Scalar, mapping(31, "density")));
    EXPECT_FALSE(layerFeedsMapping("density", F3DLayerKind::Scalar, mapping(-1, "density")));
    EXPECT_FALSE(layerFeedsMapping("density", F3DLayerKind::Scalar, mapping(32, "density")));
    EXPECT_TRUE(layerFeedsMapping("vel", F3DLayerKind::Vector, mapping(5, "vel(y)")));
    EXPECT_TRUE(layerFeedsMapping("vel", F3DLayerKind::Vector, mapping(4, "vel")));
    // An exact name that ends like a component other than x, y or z.
    EXPECT_FALSE(layerFeedsMapping("flow(s)", F3DLayerKind::Vector, mapping(4, "flow(s)")));
    EXPECT_TRUE(layerFeedsMapping("flow(s)", F3DLayerKind::Scalar, mapping(4, "flow(s)")));
}
