// A program folder holding the fake video driver (as fakevdr.vdr) and its V5W.INI, the serial
// ports as files of the test's own, and the headless backend under a script that answers the
// boxes. The test holds the driver open too, so its controls reach the copy the runtime loads.
#pragma once
#include "platform/kernel/file.h"
#include "platform/kernel/library.h"
#include "platform/kernel/path.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/ini.h"
#include "runtime/files/msg.h"
#include "runtime/plugins/video/video_dev.h"
#include "tests/platform/control_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>

#ifndef STORVEL_TESTDRIVERS
#define STORVEL_TESTDRIVERS STORVEL_BINARY_DIR "/testdrivers"
#endif

namespace videotest {

// The fake driver's controls, from the library the test holds open.
struct Fake {
    void* library = nullptr;
    void (*reset)() = nullptr;
    void (*add_device)(int kind, const char* name, int hidden) = nullptr;
    void (*set_version)(int version) = nullptr;
    void (*set_key_colour)(int on) = nullptr;
    void (*set_frames)(int32_t frame, int32_t last) = nullptr;
    void (*answer)(int command, int answer) = nullptr;
    const char* (*take_log)() = nullptr;

    // Copies the driver into the program's folder as fakevdr.vdr, makes that folder the
    // program's and opens the copy: one player "Fake Player", one overlay "Fake Overlay".
    void install(const std::string& program)
    {
        std::filesystem::create_directories(program);
        app_set_exe_folder(plat::path_from_host(program).c_str());
        std::filesystem::copy_file(STORVEL_TESTDRIVERS "/fake.vdr", program + "/fakevdr.vdr",
            std::filesystem::copy_options::overwrite_existing);
        library = ::dlopen((program + "/fakevdr.vdr").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        bind(reset, "fake_reset");
        bind(add_device, "fake_add_device");
        bind(set_version, "fake_set_version");
        bind(set_key_colour, "fake_set_key_colour");
        bind(set_frames, "fake_set_frames");
        bind(answer, "fake_answer");
        bind(take_log, "fake_take_log");
        reset();
        add_device(VDO_KIND_PLAYER, "Fake Player", 0);
        add_device(VDO_KIND_OVERLAY, "Fake Overlay", 0);
    }
    void close()
    {
        video_reset();
        plat::library_reset();
        if (library)
            ::dlclose(library);
        library = nullptr;
        app_set_exe_folder(nullptr);
    }
    template <typename F> void bind(F& out, const char* name)
    {
        out = reinterpret_cast<F>(::dlsym(library, name));
        ASSERT_NE(out, nullptr) << name;
    }
    std::string log() { return take_log(); }
};

// Both devices of the fake on Com1.
inline constexpr const char* kFakeDevices
    = "Port=Com1\nPlayer=Fake Player\nOverlay=Fake Overlay\n"
      "PlayerDriver32=fakevdr.vdr\nOverlayDriver32=fakevdr.vdr\n";

class VideoTest : public wintest::ScriptedControlTest {
protected:
    std::string program; // the program's folder (host path)
    Fake fake;

    void SetUp() override
    {
        ScriptedControlTest::SetUp();
        msg_reset();
        ini_reset();
        video_reset();
        fspec_manager_create();
        ASSERT_TRUE(file_init());
        program = folder + "/prog";
        std::filesystem::create_directories(folder + "/win");
        ::setenv("STORVEL_WINDOWS_DIR", (folder + "/win").c_str(), 1);
        ::setenv("PLAT_SERIAL", (folder + "/ttyS%d").c_str(), 1);
        fake.install(program);
    }
    void TearDown() override
    {
        fake.close();
        msg_reset();
        ini_reset();
        file_term();
        fspec_manager_destroy();
        plat::file_reset();
        ::unsetenv("PLAT_SERIAL");
        ::unsetenv("STORVEL_WINDOWS_DIR");
        ScriptedControlTest::TearDown();
    }
    // Writes the [Video] section of the program's V5W.INI.
    void settings(const std::string& lines)
    {
        std::ofstream(program + "/V5W.INI") << "[Video]\n" << lines;
        ini_init(0);
    }
    void port_file(int digit) { std::ofstream(folder + "/ttyS" + std::to_string(digit)).put('x'); }
    std::string read_settings() const
    {
        std::ifstream file(program + "/V5W.INI");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // The boxes the log shows, without the lines of other windows.
    std::vector<std::string> boxes()
    {
        std::vector<std::string> out;
        for (const std::string& line : log_lines())
            if (line.rfind("msgbox", 0) == 0 || line.rfind("dialog", 0) == 0)
                out.push_back(line);
        return out;
    }
    std::string log_text()
    {
        std::string all;
        for (const std::string& line : log_lines())
            all += line + "\n";
        return all;
    }
};

} // namespace videotest
