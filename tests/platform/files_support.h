// Shared pieces of the file-layer tests: a temporary machine root with a company
// folder, and second processes that open and lock files while the test process does.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "platform/files.h"
#include "support/file_contents.h"
#include "support/temp_root.h"

namespace vl40::platform::test {

// A forked process running `body` alongside the test; its exit code is the child's
// answer, for example the error number its open or lock got (all are below 256).
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) _exit(body() & 0xFF);
  }
  ~ChildProcess() { Wait(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the end of the child; its exit code, or -1 when it did not exit normally.
  int Wait() {
    if (pid_ > 0) {
      int status = 0;
      code_ = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    return code_;
  }

 private:
  pid_t pid_ = -1;
  int code_ = -1;
};

// Runs `body` in a forked process and returns its exit code.
inline int InChild(const std::function<int()>& body) {
  return ChildProcess(body).Wait();
}

// A second process that does something (opens, locks) and keeps it until released,
// so that the test process can try its own opens and locks against it.
class ChildHolder {
 public:
  // Runs `hold` in the child; returns once the child has done it. result() is what
  // `hold` returned.
  explicit ChildHolder(const std::function<int()>& hold) {
    int to_parent[2];
    int to_child[2];
    if (pipe(to_parent) != 0 || pipe(to_child) != 0) return;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(to_parent[0]);
      close(to_child[1]);
      const int32_t answer = hold();
      (void)!write(to_parent[1], &answer, sizeof answer);
      char release = 0;
      (void)!read(to_child[0], &release, 1);
      _exit(0);
    }
    close(to_parent[1]);
    close(to_child[0]);
    release_fd_ = to_child[1];
    if (read(to_parent[0], &result_, sizeof result_) != sizeof result_) result_ = -1;
    close(to_parent[0]);
  }
  ~ChildHolder() { Release(); }
  ChildHolder(const ChildHolder&) = delete;
  ChildHolder& operator=(const ChildHolder&) = delete;

  int result() const { return result_; }

  // Lets the child end, which drops everything it held.
  void Release() {
    if (pid_ <= 0) return;
    close(release_fd_);  // end of file wakes the child
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  int result_ = -1;
};

// A test with its own machine root and a company folder "c:\Company" in it.
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() { mkdir(Native("").c_str(), 0777); }

  FileApi& files() { return SystemFiles(); }

  // "c:\Company\<name>" as the system writes it, and where it lies on this machine.
  static std::string Win(const std::string& name) { return "c:\\Company\\" + name; }
  std::string Native(const std::string& name) const {
    return root_.path() + "/drive_c/Company" + (name.empty() ? "" : "/" + name);
  }

  void WriteText(const std::string& name, const std::string& text) {
    std::ofstream(Native(name), std::ios::binary) << text;
  }
  std::string ReadText(const std::string& name) {
    return vl40::test::FileContents(Native(name));
  }
  bool OnDisk(const std::string& name) const {
    struct stat st {};
    return stat(Native(name).c_str(), &st) == 0;
  }

  // Opens and returns the handle, failing the test when the open fails.
  FileHandle MustOpen(const std::string& path, uint32_t flags) {
    uint32_t error = 99;
    const FileHandle h = files().Open(path, flags, &error);
    EXPECT_NE(h, kInvalidHandle) << path << " flags " << flags << " error " << error;
    EXPECT_EQ(error, 0u);
    return h;
  }
  // The error of an open that is expected to fail (the handle is closed if it did not).
  uint32_t OpenError(const std::string& path, uint32_t flags) {
    uint32_t error = 99;
    const FileHandle h = files().Open(path, flags, &error);
    if (h != kInvalidHandle) {
      files().Close(h);
      return 0;
    }
    return error;
  }

  vl40::test::TempMachineRoot root_;
};

}  // namespace vl40::platform::test
