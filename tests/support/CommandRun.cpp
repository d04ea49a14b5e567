/*
 * Starts a child with both output streams joined to one pipe, reads that pipe to its end and then
 * collects the exit status. The parent closes its own write end before reading, or the end of the
 * output would never be seen. It waits only after reading, since a child blocked on a full pipe
 * could not exit.
 */
#include "tests/support/CommandRun.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace qx::test {

CommandResult runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
  CommandResult result;
  int pipeFds[2];
  if (argv.empty() || pipe(pipeFds) != 0) return result;

  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    // Inherited entries that the caller overrides are left out, so the child does not see two
    // values for one name.
    if (!environment.count(text.substr(0, text.find('=')))) envStrings.push_back(text);
  }
  for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers are taken only once envStrings is complete, because a growing vector moves its
  // strings and would leave them dangling.
  for (std::string& text : envStrings) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& text : args) argp.push_back(text.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    // posix_spawnp returns the error number itself, so the message is made from spawned and not
    // from errno.
    result.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  char chunk[4096];
  for (ssize_t count; (count = read(pipeFds[0], chunk, sizeof chunk)) != 0;) {
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.output.append(chunk, static_cast<size_t>(count));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

}  // namespace qx::test
