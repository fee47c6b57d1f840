// Windows builds of the test programs only (included ahead of every test source by the build):
// the few POSIX calls the tests use to set up their environment and temporary folders, over the
// C runtime's own.
#pragma once

#ifdef _WIN32

#include <direct.h>
#include <io.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

// As POSIX setenv; the C runtime's environment is the one getenv reads.
inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// As POSIX unsetenv: an empty value removes the variable.
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// As POSIX mkdtemp: the template's trailing "XXXXXX" made unique, the folder created.
inline char* mkdtemp(char* pattern) {
  const std::size_t length = std::strlen(pattern);
  char* backup = static_cast<char*>(std::malloc(length + 1));
  if (backup == nullptr) return nullptr;
  std::memcpy(backup, pattern, length + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::memcpy(pattern, backup, length + 1);
    if (_mktemp_s(pattern, length + 1) != 0) break;
    if (_mkdir(pattern) == 0) {
      std::free(backup);
      return pattern;
    }
    if (errno != EEXIST) break;
  }
  std::free(backup);
  return nullptr;
}

#endif
