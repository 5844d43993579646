// unzip_loop INBOUND WORK
//
// The reference of the archive benchmark: for every *.ZIP of INBOUND, in
// name order, one after another, runs unzip with the arguments the program
// uses for descriptions (src/import/description.cc):
//   unzip -qq -o -j -C -d WORK/ ARCHIVE FILE_ID.DIZ DESC.SDI
// with its output dropped, and waits for it (blocking). Nothing else: the
// rate of this loop is what running the unpacker alone allows. It starts
// unzip the leanest way there is (vfork and execve, nothing reset in the
// child), as fast as the program's own start or faster.
//
// Exit code 0 when every unzip ended with 0 or 11 (a member asked for is
// not in the archive: DESC.SDI never is here), 1 otherwise.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> Archives(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = readdir(d)) {
    size_t n = strlen(entry->d_name);
    if (n > 4 && strcasecmp(entry->d_name + n - 4, ".ZIP") == 0) names.push_back(entry->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// unzip's path, found on PATH once, as the program finds it.
std::string FindUnzip() {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/unzip";
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "unzip";
}

pid_t Vfork(const char* path, char* const* argv, int devnull) {
  pid_t pid = vfork();
  if (pid == 0) {
    dup2(devnull, 1);
    dup2(devnull, 2);
    execve(path, argv, environ);
    _exit(127);
  }
  return pid;
}

int Unzip(const std::string& unzip, const std::string& archive, const std::string& work,
          int devnull) {
  std::vector<std::string> words = {"unzip", "-qq", "-o",    "-j",          "-C",
                                    "-d",    work,  archive, "FILE_ID.DIZ", "DESC.SDI"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = Vfork(unzip.c_str(), argv.data(), devnull);
  if (pid < 0) return 127;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: unzip_loop INBOUND WORK\n");
    return 2;
  }
  std::string in = argv[1], work = argv[2];
  if (in.back() != '/') in += '/';
  if (work.back() != '/') work += '/';
  std::string unzip = FindUnzip();
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (const std::string& name : Archives(in)) {
    if (int code = Unzip(unzip, in + name, work, devnull); code != 0 && code != 11) {
      fprintf(stderr, "unzip_loop: unzip of %s ended with %d\n", name.c_str(), code);
      return 1;
    }
  }
  return 0;
}
