/*
 * Checks against a real Xvfb that servers run and stop independently of each other, and that the
 * process-wide display is shared and exported through DISPLAY.
 */
#include "tests/support/xvfb_display.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace testing_support {
namespace {

// True when a client can connect to the display's local socket.
bool acceptsClients(int number) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  // The address was zeroed and the copy stops one byte short of the field, so the path always ends
  // in a null byte.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TEST(XvfbDisplay, StartsOnItsOwnDisplayAndStopsByItsProcessId) {
  std::string error;
  auto first = XvfbDisplay::start(XvfbOptions{}, &error);
  ASSERT_TRUE(first) << error;
  auto second = XvfbDisplay::start(XvfbOptions{}, &error);
  ASSERT_TRUE(second) << error;
  EXPECT_NE(first->number(), second->number());
  EXPECT_TRUE(first->alive());
  EXPECT_TRUE(acceptsClients(first->number()));

  // Both values are copied now because reset destroys the object that holds them.
  pid_t pid = first->pid();
  int number = first->number();
  first.reset();
  // Signal 0 only asks whether the process exists. An ended but unreaped child would still answer,
  // so this also checks that the destructor reaped it.
  EXPECT_NE(::kill(pid, 0), 0) << "the server is still running";
  EXPECT_FALSE(acceptsClients(number));
  EXPECT_TRUE(second->alive()) << "stopping one server stopped the other";
}

TEST(XvfbDisplay, TheProcessDisplayIsSharedAndSetAsDisplay) {
  std::string error;
  XvfbDisplay* display = XvfbDisplay::forProcess(&error);
  ASSERT_NE(display, nullptr) << error;
  // A second call must hand back the same object, not start another server.
  EXPECT_EQ(XvfbDisplay::forProcess(), display);
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  EXPECT_EQ(std::string(std::getenv("DISPLAY")), display->name());
  EXPECT_TRUE(acceptsClients(display->number()));
}

}  // namespace
}  // namespace testing_support
