// The translations between plug-in result codes and the runtime's error numbers.
#include "runtime/pkernel/qov_runtime.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs a plug-in code with the number qov_error_to_runtime gives; the map is
// many-to-one, e.g. six codes all give 8011.
TEST(ErrorMapTest, PluginCodesAsRuntimeErrors)
{
    const std::pair<uint32_t, int32_t> rows[] = {
        { 0, 0 },
        { 0x80040002u, 8 },
        { 0x80040004u, 8011 },
        { 0x80040005u, 8011 },
        { 0x80040007u, 8011 },
        { 0x800407D3u, 8011 },
        { 0x800412C0u, 8011 },
        { 0x800412C1u, 8011 },
        { 0x80040006u, 2 },
        { 0x80041045u, 2 },
        { 0x80040389u, 1118 },
        { 0x800412C2u, 8012 },
        { 0x800413CCu, 5003 },
        { 0x80040017u, 8008 },
        { 0x80040001u, 8008 },
    };
    for (const auto& [code, number] : rows)
        EXPECT_EQ(qov_error_to_runtime(QovResult(code)), number) << std::hex << code;
}

// Numbers without a row of their own share one code: 8011 and -1 both give 0x80040014. So this is
// not the inverse of the table above, where 0x80040001 gives 8008 but 8004 gives 0x80040001.
TEST(ErrorMapTest, RuntimeErrorsAsPluginCodes)
{
    const std::pair<int32_t, uint32_t> rows[] = {
        { 0, 0 },
        { 2, 0x80040006u },
        { 8, 0x80040002u },
        { 5003, 0x800413CCu },
        { 8004, 0x80040001u },
        { 8012, 0x800412C2u },
        { 8011, 0x80040014u },
        { -1, 0x80040014u },
    };
    for (const auto& [number, code] : rows)
        EXPECT_EQ(uint32_t(runtime_error_to_qov(number)), code) << number;
}

// 18, 47 and -1 share 0x80041375, while 11 gives 0x80040002, which the runtime map also uses for
// 8.
TEST(ErrorMapTest, CalculationErrorsAsPluginCodes)
{
    const std::pair<int32_t, uint32_t> rows[] = {
        { 0, 0 },
        { 1, 0x80041365u },
        { 10, 0x8004136Eu },
        { 11, 0x80040002u },
        { 12, 0x8004136Fu },
        { 18, 0x80041375u },
        { 19, 0x80041376u },
        { 46, 0x80041391u },
        { 47, 0x80041375u },
        { -1, 0x80041375u },
    };
    for (const auto& [number, code] : rows)
        EXPECT_EQ(uint32_t(script_error_to_qov(number)), code) << number;
}

} // namespace
