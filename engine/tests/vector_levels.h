// The vector levels that the level-sensitive engine tests run at, and their names in the tests'
// names: every level must give the same pixels and counts.
#pragma once

#include "test_hooks.h"

#include <gtest/gtest.h>
#include <string>

namespace regionlab::testing {

inline std::string VectorLevelName(const ::testing::TestParamInfo<TVectorLevel>& info) {
    switch (info.param) {
    case TVectorLevel::Baseline:
        return "Baseline";
    case TVectorLevel::Avx2:
        return "Avx2";
    case TVectorLevel::Avx512:
        return "Avx512";
    }
    return "Unknown";
}

// A suite run at each level in turn; the default level comes back after each test.
class AtVectorLevel : public ::testing::TestWithParam<TVectorLevel> {
protected:
    void SetUp() override { SetVectorLevel(GetParam()); }
    void TearDown() override { SetVectorLevel(TVectorLevel::Avx512); }
};

} // namespace regionlab::testing

// Runs the parameterised suite at every level.
#define REGIONLAB_AT_EVERY_VECTOR_LEVEL(Suite)                                                     \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        VectorLevels, Suite,                                                                       \
        ::testing::Values(TVectorLevel::Baseline, TVectorLevel::Avx2, TVectorLevel::Avx512),       \
        ::regionlab::testing::VectorLevelName)
