// The controls of a loaded copy of the fake movie driver (build/testdrivers/fake.xmo): its
// types, version, answers per command, movie info and capabilities, the picture it draws, and the
// log of the commands it got.
#pragma once
#include <cstdint>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

// The controls of one copy of the fake driver.
struct FakeXmo {
    void* library = nullptr;
    void (*reset)() = nullptr;
    void (*add_type)(const char*, const char*, int32_t) = nullptr;
    void (*set_type_count)(int) = nullptr;
    void (*set_version)(int) = nullptr;
    void (*answer)(int, int) = nullptr;
    void (*set_info)(int32_t, int32_t, int32_t, double, int32_t) = nullptr;
    void (*set_capability)(int, int32_t) = nullptr;
    void (*set_controller_height)(int) = nullptr;
    void (*set_picture)(int, uint32_t, int32_t) = nullptr; // on, colour (0x00BBGGRR), inset
    const char* (*take_log)() = nullptr;

    template <typename F> void bind(F& out, const char* name)
    {
        out = reinterpret_cast<F>(::dlsym(library, name));
        ASSERT_NE(out, nullptr) << name;
    }
    void open(const std::string& path)
    {
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        bind(reset, "fake_xmo_reset");
        bind(add_type, "fake_xmo_add_type");
        bind(set_type_count, "fake_xmo_set_type_count");
        bind(set_version, "fake_xmo_set_version");
        bind(answer, "fake_xmo_answer");
        bind(set_info, "fake_xmo_set_info");
        bind(set_capability, "fake_xmo_set_capability");
        bind(set_controller_height, "fake_xmo_set_controller_height");
        bind(set_picture, "fake_xmo_set_picture");
        bind(take_log, "fake_xmo_take_log");
        reset();
    }
    std::string log() { return take_log(); }
};
