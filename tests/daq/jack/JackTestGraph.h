#pragma once
// End-to-end test support for the JACK driver: a jackd of its own per test (dummy backend,
// not real-time, 48 kHz, 256-frame periods) under a name no other test uses, the circuit
// clients of CircuitClient.cpp, and the program run against them. Waiting is on the
// processes themselves (a pidfd polled with a deadline, a client's "ready" line), never on
// a clock. Every process started is stopped with SIGTERM in the destructor, jackd last.
//
// Threading: one test thread.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace stimresp::test::jack {

inline constexpr const char* kCircuitClient = STIMRESP_JACK_CIRCUIT;
inline constexpr const char* kProgram = STIMRESP_PROGRAM;

// One child process, waited for through a pidfd.
class Child {
public:
    // Starts argv with the environment plus `extra` (NAME=value each); stdout and stderr go
    // to the given files, or stdout to a pipe when `pipeOut` (read with ReadLine).
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
          const std::filesystem::path& outFile, const std::filesystem::path& errFile,
          bool pipeOut = false) {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e != nullptr; ++e) {
            envText.emplace_back(*e);
        }
        envText.insert(envText.end(), extra.begin(), extra.end());
        std::vector<char*> env;
        for (std::string& e : envText) {
            env.push_back(e.data());
        }
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (pipeOut) {
            if (pipe2(pipeFds, O_CLOEXEC) != 0) {
                throw std::runtime_error("pipe failed");
            }
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int result = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (pipeOut) {
            close(pipeFds[1]);
            m_out = pipeFds[0];
        }
        if (result != 0) {
            throw std::runtime_error("cannot start " + argv[0]);
        }
        m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        if (m_pidfd < 0) {
            throw std::runtime_error("pidfd_open failed");
        }
    }
    ~Child() {
        if (!m_status) {
            kill(m_pid, SIGTERM);
            if (!Wait(std::chrono::seconds(10))) {
                kill(m_pid, SIGKILL);
                Wait(std::chrono::seconds(10));
            }
        }
        close(m_pidfd);
        if (m_out >= 0) {
            close(m_out);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }

    // The exit status (exit code, or 128 + signal), once the process ended within `limit`.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        if (m_status) {
            return m_status;
        }
        pollfd fd{m_pidfd, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(limit.count())) <= 0) {
            return std::nullopt;
        }
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid) {
            return std::nullopt;
        }
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status;
    }
    void Signal(int signal) { kill(m_pid, signal); }

    // The next line of the piped stdout, within `limit`; nothing at its end or the deadline.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            const size_t newline = m_buffered.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffered.substr(0, newline);
                m_buffered.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{m_out, POLLIN, 0};
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[256];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) {
                return std::nullopt;
            }
            m_buffered.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_out = -1;
    std::string m_buffered;
    std::optional<int> m_status;
};

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a run of the program left.
struct ProgramRun {
    std::optional<int> exitCode;  // nothing: it had not ended within its limit (then killed)
    std::string out;
    std::string err;
    double seconds = 0.0;
};

struct ClientOptions {
    std::string name;
    std::string circuit = "wire";  // rc, wire, resonant, highpass
    int delay = 0;                 // unreported samples
    double stallAfterSeconds = 0;  // the callback sleeps once, after this much server time
    int stallMs = 0;
};

// A jackd of the test's own, its clients, and a folder for the files of the test.
class JackTestGraph {
public:
    explicit JackTestGraph(const std::string& testName) {
        static std::atomic<int> counter{0};
        m_name = "srt" + std::to_string(getpid()) + "x" + std::to_string(counter++);
        m_folder = std::filesystem::temp_directory_path() / ("stimresp-jack-" + m_name);
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        RemoveStaleFiles();
        m_server = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/jackd", "--no-realtime", "-n", m_name, "-d", "dummy",
                                     "-r", "48000", "-p", "256"},
            std::vector<std::string>{}, m_folder / "jackd.out", m_folder / "jackd.err");
        Child wait({"/usr/bin/jack_wait", "-s", m_name, "-w", "-t", "10"}, {},
                   m_folder / "wait.out", m_folder / "wait.err");
        if (wait.Wait(std::chrono::seconds(15)) != 0) {
            throw std::runtime_error(testName + ": jackd " + m_name +
                                     " did not come up: " + ReadText(m_folder / "jackd.err"));
        }
    }
    ~JackTestGraph() {
        m_clients.clear();
        StopServer();
        std::filesystem::remove_all(m_folder);
    }

    const std::string& ServerName() const { return m_name; }
    const std::filesystem::path& Folder() const { return m_folder; }

    void AddClient(const ClientOptions& options) {
        std::vector<std::string> argv{kCircuitClient,  "--server",   m_name,
                                      "--name",        options.name, "--circuit",
                                      options.circuit, "--delay",    std::to_string(options.delay)};
        if (options.stallMs > 0) {
            argv.insert(argv.end(), {"--stall-after", std::to_string(options.stallAfterSeconds),
                                     "--stall-ms", std::to_string(options.stallMs)});
        }
        auto child = std::make_unique<Child>(argv, std::vector<std::string>{}, "",
                                             m_folder / (options.name + ".err"), true);
        if (child->ReadLine(std::chrono::seconds(10)) != "ready") {
            throw std::runtime_error("the client " + options.name + " did not start: " +
                                     ReadText(m_folder / (options.name + ".err")));
        }
        m_clients[options.name] = std::move(child);
    }
    void StopClient(const std::string& name) { m_clients.erase(name); }

    // Disconnects two ports of the graph (jack_disconnect), waiting for the tool to end.
    void Disconnect(const std::string& source, const std::string& destination) {
        Child tool({"/usr/bin/jack_disconnect", source, destination},
                   {"JACK_DEFAULT_SERVER=" + m_name}, m_folder / "disconnect.out",
                   m_folder / "disconnect.err");
        tool.Wait(std::chrono::seconds(10));
    }

    // Starts the program with the JACK driver and the given settings (the server added).
    std::unique_ptr<Child> StartProgram(const std::vector<std::string>& args,
                                        const std::string& settings, const std::string& tag) {
        std::vector<std::string> argv{kProgram};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Child>(
            argv,
            std::vector<std::string>{"STIMRESP_DAQ_DRIVER=jack",
                                     "STIMRESP_JACK_SETTINGS=server=" + m_name + "," + settings},
            m_folder / (tag + ".out"), m_folder / (tag + ".err"));
    }

    ProgramRun Finish(Child& program, const std::string& tag, std::chrono::seconds limit,
                      std::chrono::steady_clock::time_point started) {
        ProgramRun run;
        run.exitCode = program.Wait(limit);
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!run.exitCode) {
            program.Signal(SIGKILL);
            program.Wait(std::chrono::seconds(10));
        }
        run.out = ReadText(m_folder / (tag + ".out"));
        run.err = ReadText(m_folder / (tag + ".err"));
        return run;
    }

    ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& settings,
                          std::chrono::seconds limit, const std::string& tag = "program") {
        const auto started = std::chrono::steady_clock::now();
        std::unique_ptr<Child> program = StartProgram(args, settings, tag);
        return Finish(*program, tag, limit, started);
    }

    // Stops the server (SIGTERM) and waits for it.
    void StopServer() {
        if (m_server) {
            m_server.reset();
            RemoveStaleFiles();
        }
    }

private:
    void RemoveStaleFiles() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
            if (entry.path().filename().string().starts_with("jack_" + m_name + "_")) {
                std::filesystem::remove(entry.path(), error);
            }
        }
    }

    std::string m_name;
    std::filesystem::path m_folder;
    std::unique_ptr<Child> m_server;
    std::map<std::string, std::unique_ptr<Child>> m_clients;
};

}  // namespace stimresp::test::jack
