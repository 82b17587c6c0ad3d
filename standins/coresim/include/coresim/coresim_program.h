#pragma once
// The CoreSim program in a process of its own, for tests: it plays the camera
// on the simulator's pipes of the test's namespace (its environment), and the
// test can freeze it, thaw it and tell it to stall or trickle its frames.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace coresim {

class CoreSimProgram {
 public:
  CoreSimProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string path = program.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (pid_ > 0 && readLine(std::chrono::seconds(60)).find("CoreSim ready") == std::string::npos) stop();
  }
  ~CoreSimProgram() { stop(); }
  CoreSimProgram(const CoreSimProgram&) = delete;
  CoreSimProgram& operator=(const CoreSimProgram&) = delete;

  bool running() const { return pid_ > 0; }
  // Stopped, not dead: it holds its pipes and answers nothing.
  bool freeze() {
    int status = 0;
    return kill(pid_, SIGSTOP) == 0 && waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  bool thaw() { return kill(pid_, SIGCONT) == 0; }
  // One line of the program's input ("stall 2048", "resume", "trickle 1024 50000"),
  // true once the program has put it in force.
  bool command(const std::string& line) {
    const std::string text = line + "\n";
    if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    return readLine(std::chrono::seconds(20)) == "done " + line;
  }

 private:
  std::string readLine(std::chrono::milliseconds most) {
    const auto deadline = std::chrono::steady_clock::now() + most;
    std::string line;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{output_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return line;
      char c = 0;
      if (read(output_, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }
  void stop() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    if (input_ >= 0) close(input_);  // the program ends when its input does
    if (output_ >= 0) close(output_);
    input_ = output_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace coresim
