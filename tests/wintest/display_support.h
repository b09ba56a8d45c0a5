// Shared by the end-to-end tests on a real display: an X server of the tests' own (Xvfb, on a
// display number it picks itself), programs started with a chosen environment, their ends and
// the processor time they use.
#pragma once
#include "tests/wintest/wintest_support.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace wintest {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(15);

// The environment of this process without the variables a run sets itself, plus settings.
inline std::vector<std::string> environment_with(const std::vector<std::string>& settings)
{
    static const char* const kReplaced[] = { "PLAT_", "DISPLAY=", "WAYLAND_DISPLAY=",
        "DBUS_SESSION_BUS_ADDRESS=", "XMODIFIERS=", "LSAN_OPTIONS=" };
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        bool replaced = false;
        for (const char* prefix : kReplaced)
            replaced = replaced || entry.rfind(prefix, 0) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

// Starts a program found on PATH; -1 when it cannot start. Its output goes to output_path.
// Pipes without close-on-exec stay open in it (Xvfb's -displayfd).
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
    const std::string& output_path)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Waits for a process up to the patience limit; its exit code, or -1 after killing it.
inline int wait_for_exit(pid_t pid)
{
    auto deadline = Clock::now() + kPatience;
    int status = 0;
    while (Clock::now() < deadline) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// The X server for the suite, on a display number it picks itself (-displayfd), so that runs
// in parallel never meet.
class Display {
public:
    bool start(std::string& why)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            why = "no pipe";
            return false;
        }
        std::vector<std::string> argv { "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
            "0", "1024x768x24", "-nolisten", "tcp" };
        m_pid = spawn(argv, environment_with({}), "/dev/null");
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            why = "Xvfb is not installed";
            return false;
        }
        std::string number = read_number(fds[0]);
        close(fds[0]);
        if (number.empty()) {
            stop();
            why = "Xvfb did not start";
            return false;
        }
        name = ":" + number;
        return true;
    }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            wait_for_exit(m_pid);
        }
        m_pid = -1;
    }
    ~Display() { stop(); }

    // The server dies as by a crash: its clients find their connection closed.
    void kill_now()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            wait_for_exit(m_pid);
        }
        m_pid = -1;
    }

    std::string name;

private:
    static std::string read_number(int fd)
    {
        std::string text;
        auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline && text.find('\n') == std::string::npos) {
            pollfd wanted { fd, POLLIN, 0 };
            if (poll(&wanted, 1, 100) <= 0)
                continue;
            char buffer[32];
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, size_t(got));
        }
        size_t end = text.find('\n');
        return end == std::string::npos ? std::string() : text.substr(0, end);
    }

    pid_t m_pid = -1;
};

// The processor time the process used, in clock ticks.
inline long process_cpu_ticks(pid_t pid)
{
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long user = 0;
    long system = 0;
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14)
            user = std::atol(field.c_str());
        if (i == 15)
            system = std::atol(field.c_str());
    }
    return user + system;
}

} // namespace wintest
