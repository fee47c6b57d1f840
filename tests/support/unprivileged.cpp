// An ordinary user's rights for a part of a test: a child process that becomes "nobody".
#include "tests/support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

namespace pmx::testsupport {
namespace {

// The ids here apply when the user database has no "nobody" entry; FindNobody replaces both when
// it finds one.
struct Nobody {
  uid_t uid = 65534;
  gid_t gid = 65534;
};

Nobody FindNobody() {
  Nobody n;
  if (const passwd* pw = ::getpwnam("nobody")) {
    n.uid = pw->pw_uid;
    n.gid = pw->pw_gid;
  }
  return n;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A failed write ends the loop, so the parent receives whatever was sent up to then.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string AsUnprivilegedUser(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return "child: no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "child: no fork";
  if (pid == 0) {
    ::close(fds[0]);
    const Nobody nobody = FindNobody();
    std::string result;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.gid) != 0 || ::setuid(nobody.uid) != 0) {
      result = "child: cannot become nobody";
    } else {
      // An exception must not leave this block, or the child would unwind into its copy of the
      // parent's test program.
      try {
        result = body();
      } catch (const std::exception& e) {
        result = std::string("child: exception: ") + e.what();
      }
    }
    WriteAll(fds[1], result);
    ::_exit(0);  // no destructors or exit handlers of the parent's objects in the child
  }
  ::close(fds[1]);
  std::string result;
  char buffer[4096];
  // Reading ends when the last write end closes, hence the parent closes its own first. Reading
  // before waitpid also keeps a long result from filling the pipe and blocking the child.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Text received before the abnormal end is kept in the message.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child: ended abnormally: " + result;
  return result;
}

std::string UnprivilegedCommandPrefix() {
  if (::geteuid() != 0) return "";
  const Nobody nobody = FindNobody();
  return "setpriv --reuid=" + std::to_string(nobody.uid) + " --regid=" + std::to_string(nobody.gid) +
         " --clear-groups -- ";
}

}  // namespace pmx::testsupport
