// korvelt_linenoise: stands between its standard input/output and a command, as a noisy
// or failing line would: it damages bytes now and then, or drops the line after a count.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: korvelt_linenoise [-e N] [-b] [-c BYTES] [-s SEED] -- COMMAND [ARGS...]\n"
               "  -e N      damage about one byte in N on the way to COMMAND\n"
               "  -b        damage the way back from COMMAND as well\n"
               "  -c BYTES  drop the line after BYTES have reached COMMAND\n"
               "  -s SEED   seed of the damage (default 1)\n");
  return 2;
}

struct Direction {
  int from, to;
  bool damage;
  long long passed = 0;
};

}  // namespace

int main(int argc, char** argv) {
  long every = 0;
  bool both = false;
  long long cutAfter = -1;
  unsigned seed = 1;
  int option;
  while ((option = ::getopt(argc, argv, "e:bc:s:")) != -1) {
    switch (option) {
      case 'e': every = std::atol(optarg); break;
      case 'b': both = true; break;
      case 'c': cutAfter = std::atoll(optarg); break;
      case 's': seed = static_cast<unsigned>(std::atoi(optarg)); break;
      default: return Usage();
    }
  }
  if (optind >= argc) return Usage();
  ::signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
    ::execvp(argv[optind], argv + optind);
    std::perror(argv[optind]);
    _exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> chance(1, every > 0 ? every : 1);
  std::uniform_int_distribution<int> flip(1, 255);
  Direction directions[2] = {{STDIN_FILENO, toChild[1], every > 0}, {fromChild[0], STDOUT_FILENO, every > 0 && both}};
  std::vector<unsigned char> buffer(65536);
  bool open[2] = {true, true};
  while (open[0] || open[1]) {
    pollfd fds[2] = {{directions[0].from, static_cast<short>(open[0] ? POLLIN : 0), 0},
                     {directions[1].from, static_cast<short>(open[1] ? POLLIN : 0), 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    for (int d = 0; d < 2; ++d) {
      if (!open[d] || fds[d].revents == 0) continue;
      Direction& direction = directions[d];
      ssize_t count = ::read(direction.from, buffer.data(), buffer.size());
      if (count <= 0) {
        open[d] = false;
        if (d == 0) ::close(toChild[1]);
        continue;
      }
      if (d == 0 && cutAfter >= 0 && direction.passed + count >= cutAfter) {
        count = static_cast<ssize_t>(cutAfter - direction.passed);
        open[0] = open[1] = false;  // the line drops
      }
      if (direction.damage)
        for (ssize_t i = 0; i < count; ++i)
          if (chance(random) == 1) buffer[static_cast<size_t>(i)] ^= static_cast<unsigned char>(flip(random));
      for (ssize_t done = 0; done < count;) {
        const ssize_t written = ::write(direction.to, buffer.data() + done, static_cast<size_t>(count - done));
        if (written <= 0) {
          open[d] = false;
          break;
        }
        done += written;
      }
      direction.passed += count;
    }
  }
  ::close(toChild[1]);
  ::close(fromChild[0]);
  ::close(STDOUT_FILENO);
  int status = 0;
  if (cutAfter >= 0) ::kill(child, SIGTERM);
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
