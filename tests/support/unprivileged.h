// Running part of a test with the rights of an ordinary user. Root is granted every access to
// files and folders, and the test machines run as root, so a test of a folder without write
// permission gives those rights up for the part that must be refused.
#pragma once

#include <functional>
#include <string>

namespace pmx::testsupport {

// Runs `body` with an ordinary user's rights: here when this process is not root; when it is, in
// a child process that first becomes the user "nobody" (group "nogroup", no other groups).
// Returns what `body` returns (a text saying what happened, for the test to check), or a text
// starting with "child:" when the child could not run it. GoogleTest checks made inside `body`
// would be lost in the child: check the returned text instead.
std::string AsUnprivilegedUser(const std::function<std::string()>& body);

// The words that start a command line as that user: "setpriv ... -- " as root, else "".
std::string UnprivilegedCommandPrefix();

}  // namespace pmx::testsupport
