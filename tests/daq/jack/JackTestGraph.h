#pragma once
// End-to-end test support for the JACK driver: a jackd of its own per test (dummy backend,
// not real-time, 48 kHz, 256-frame periods) under a name no other test uses, the circuit
// clients of CircuitClient.cpp, and the program run against them. Waiting is on the
// processes themselves (a pidfd polled with a deadline, a client's "ready" line); only a
// client that waits for the server to come up retries on a clock (CircuitClient.cpp). Every process
// started is stopped with SIGTERM in the destructor, jackd last, and gets SIGTERM from the
// kernel should the test process die first (a test killed, or crashed).
//
// Threading: one test thread.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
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
        int pipeFds[2] = {-1, -1};
        if (pipeOut && pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const pid_t parent = getpid();
        // fork and exec rather than posix_spawn, for the death signal: the child (a jackd
        // above all) is sent SIGTERM when the test ends in any way, killed or crashed, so no
        // server outlives its test. Between fork and exec only async-signal-safe calls.
        m_pid = fork();
        if (m_pid < 0) {
            throw std::runtime_error("cannot start " + argv[0]);
        }
        if (m_pid == 0) {
            if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) {
                _exit(127);
            }
            if (pipeOut) {
                dup2(pipeFds[1], 1);
            } else {
                const int out =
                    open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                dup2(out, 1);
            }
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            dup2(err, 2);
            execve(args[0], args.data(), env.data());
            _exit(127);
        }
        if (pipeOut) {
            close(pipeFds[1]);
            m_out = pipeFds[0];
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
    std::string name{};
    std::string circuit = "wire";  // rc, wire, resonant, highpass
    int delay = 0;                 // unreported samples
    int stallMs = 0;  // the callback sleeps once this long, 0.25 s after the signal came
    // An interface's own response before the circuit (CircuitClient.cpp): this gain and half
    // a sample of delay; 0 for none.
    double interfaceGain = 0.0;
};

// One of a few places for a test server, each with its own server name. libjack's registry
// takes at most 8 servers of a user, and it frees the entry of a server that died without
// unregistering (killed, say) only when a server of the same name starts again: so the tests
// use a few names over and over rather than new ones. The suite runs its tests in parallel:
// a test waits (in flock) for a free place before it starts its server, and holds it until
// the server has gone, so no two running tests share a name.
class ServerPlace {
public:
    int Number() const { return m_place; }

    static constexpr int kPlaces = 6;
    ServerPlace() {
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        for (int round = 0; round < 2 && m_fd < 0; ++round) {
            for (int i = 0; i < kPlaces && m_fd < 0; ++i) {
                const int place = (static_cast<int>(getpid()) + i) % kPlaces;
                const std::filesystem::path path =
                    folder / ("stimresp-jack-place-" + std::to_string(place) + ".lock");
                const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                // The first round takes a free place; the second waits for one.
                if (fd >= 0 && flock(fd, round == 0 ? LOCK_EX | LOCK_NB : LOCK_EX) == 0) {
                    m_fd = fd;
                    m_place = place;
                } else if (fd >= 0) {
                    close(fd);
                }
            }
        }
    }
    ~ServerPlace() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    ServerPlace(const ServerPlace&) = delete;
    ServerPlace& operator=(const ServerPlace&) = delete;

private:
    int m_fd = -1;
    int m_place = 0;
};

// A jackd of the test's own, its clients, and a folder for the files of the test.
class JackTestGraph {
public:
    // sync: the server waits for every client in each cycle (jackd -S), so a client that
    // overruns holds the whole graph back, as it does a driver's own cycle.
    explicit JackTestGraph(const std::string& /*testName*/, bool sync = false) : m_sync(sync) {
        m_name = "stimresp-test-" + std::to_string(m_place.Number());
        m_folder = std::filesystem::temp_directory_path() /
                   ("stimresp-jack-" + std::to_string(getpid()) + "-" + m_name);
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        RemoveStaleFiles();
        StartServer();
    }
    ~JackTestGraph() {
        m_clients.clear();
        StopServer();
        std::filesystem::remove_all(m_folder);
    }

    const std::string& ServerName() const { return m_name; }
    const std::filesystem::path& Folder() const { return m_folder; }

    // Starts the clients. Now and then a freshly started jackd refuses every client after
    // a notification of its own failed ("Cannot notify add client" in its log, under the
    // suite's load); the server is then started again with all the clients, at most three
    // times in all.
    void AddClients(const std::vector<ClientOptions>& clients) {
        for (int attempt = 0;; ++attempt) {
            try {
                for (const ClientOptions& options : clients) {
                    AddClient(options);
                }
                return;
            } catch (const std::runtime_error&) {
                if (attempt == 2) {
                    throw;
                }
                m_clients.clear();
                StopServer();
                StartServer();
            }
        }
    }

    void StopClient(const std::string& name) { m_clients.erase(name); }
    // Waits until the client has seen its first sample that is not silence.
    bool WaitForSignal(const std::string& name, std::chrono::seconds limit) {
        return m_clients.at(name)->ReadLine(limit) == "signal";
    }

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

    // As RunProgram, but a run that the driver ended for an xrun is made again (at most
    // ten times in all: a sweep is many runs, any of which the loaded server may spoil). The test
    // server's dummy backend paces itself by a timer without real-time scheduling, and under the
    // suite's load it can fall behind by periods and skip frames, which the driver rightly takes as
    // lost data (IsXrun). Any other outcome is returned at once.
    ProgramRun RunProgramThroughXruns(const std::vector<std::string>& args,
                                      const std::string& settings, std::chrono::seconds limit,
                                      int* xrunsSeen = nullptr) {
        ProgramRun run;
        for (int attempt = 0; attempt < 10; ++attempt) {
            run = RunProgram(args, settings, limit);
            if (!IsXrun(run)) {
                break;
            }
            if (xrunsSeen != nullptr) {
                ++*xrunsSeen;
            }
        }
        return run;
    }

    // A run lost to the loaded machine: the server skipped frames or stalled, the worker
    // fell behind the server, or the loop through the clients was disturbed at the start.
    static bool IsXrun(const ProgramRun& run) {
        static const char* const kCauses[] = {
            "jack: data lost: the server skipped frames",
            "jack: data lost: an xrun",
            "jack: data lost: the output ran empty",
            "jack: data lost: the input ring was not emptied",
            "jack: data lost: the reference did not carry the stimulus back as one copy",
        };
        if (run.exitCode == 0) {
            return false;
        }
        for (const char* cause : kCauses) {
            if (run.err.find(cause) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Stops the server (SIGTERM) and waits for it.
    void StopServer() {
        if (m_server) {
            m_server.reset();
            RemoveStaleFiles();
        }
    }

private:
    void StartServer() {
        RemoveStaleFiles();
        // The first client waits for the server to come up (CircuitClient.cpp).
        std::vector<std::string> argv{"/usr/bin/jackd", "--no-realtime", "-n", m_name};
        if (m_sync) {
            argv.push_back("-S");
        }
        argv.insert(argv.end(), {"-d", "dummy", "-r", "48000", "-p", "256"});
        m_server = std::make_unique<Child>(argv, std::vector<std::string>{}, m_folder / "jackd.out",
                                           m_folder / "jackd.err");
    }

    void AddClient(const ClientOptions& options) {
        std::vector<std::string> argv{kCircuitClient,  "--server",   m_name,
                                      "--name",        options.name, "--circuit",
                                      options.circuit, "--delay",    std::to_string(options.delay)};
        if (options.stallMs > 0) {
            argv.insert(argv.end(), {"--stall-ms", std::to_string(options.stallMs)});
        }
        if (options.interfaceGain != 0.0) {
            argv.insert(argv.end(), {"--interface", std::to_string(options.interfaceGain)});
        }
        auto child = std::make_unique<Child>(argv, std::vector<std::string>{}, "",
                                             m_folder / (options.name + ".err"), true);
        if (child->ReadLine(std::chrono::seconds(15)) != "ready") {
            throw std::runtime_error("the client " + options.name + " did not start: " +
                                     ReadText(m_folder / (options.name + ".err")) +
                                     "\njackd: " + ReadText(m_folder / "jackd.err"));
        }
        m_clients[options.name] = std::move(child);
    }

    void RemoveStaleFiles() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
            if (entry.path().filename().string().find("_" + m_name + "_") != std::string::npos) {
                std::filesystem::remove(entry.path(), error);
            }
        }
    }

    bool m_sync = false;
    ServerPlace m_place;  // held until the server has gone
    std::string m_name;
    std::filesystem::path m_folder;
    std::unique_ptr<Child> m_server;
    std::map<std::string, std::unique_ptr<Child>> m_clients;
};

}  // namespace stimresp::test::jack
