#include "base/interruptible_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "base/interrupt.h"

namespace pelko {
namespace {

// Each case runs in a child process of its own (a death test), since a
// recorded signal stays recorded for the rest of the process. The child ends
// with status 0 when the call raised Interrupted, 1 when it returned; a call
// that waits on regardless is ended by the alarm.
void expectInterrupted(const std::function<void()>& call) {
  EXPECT_EXIT(
      {
        alarm(10);
        try {
          call();
        } catch (const Interrupted&) {
          std::_Exit(0);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A pipe: [0] to read, [1] to write; with fill, its buffer is full.
struct Pipe {
  int fds[2];
  explicit Pipe(bool fill = false) {
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    if (!fill) return;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(fds[1], block.data(), block.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

void signalArrives() {
  installSignalHandling();
  raise(SIGTERM);
}

TEST(InterruptibleIo, ASignalBeforeTheWaitEndsIt) {
  // Each wait would block for good: no input, no room, no writer.
  expectInterrupted([] {
    Pipe input;
    signalArrives();
    char buf[16];
    readInterruptibly(input.fds[0], buf, sizeof buf);
  });
  expectInterrupted([] {
    Pipe full(true);
    signalArrives();
    writeInterruptibly(full.fds[1], "x");
  });
  expectInterrupted([] {
    const std::string fifo = ::testing::TempDir() + "interruptible_io_fifo";
    ::unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) std::abort();
    signalArrives();
    openInterruptibly(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  });
}

TEST(InterruptibleIo, ASignalThatAnotherThreadTakesWakesTheWait) {
  expectInterrupted([] {
    Pipe input;
    installSignalHandling();
    std::thread other([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      raise(SIGTERM);  // delivered to this thread, not to the waiting one
    });
    char buf[16];
    try {
      readInterruptibly(input.fds[0], buf, sizeof buf);
    } catch (...) {
      other.join();
      throw;
    }
    other.join();
  });
}

TEST(InterruptibleIo, TheEndOfInputThatComesWithASignalIsTheSignal) {
  expectInterrupted([] {
    Pipe input;
    ::close(input.fds[1]);  // the writer has gone
    input.fds[1] = -1;
    signalArrives();
    char buf[16];
    readInterruptibly(input.fds[0], buf, sizeof buf);
  });
}

TEST(InterruptibleIo, ANamedPipeOpensOnceItsWriterHasWritten) {
  const std::string fifo = ::testing::TempDir() + "interruptible_io_fifo_written";
  ::unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "hi", 2) != 2) std::abort();
    ::close(fd);
  });
  const int fd = openInterruptibly(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  writer.join();
  char buf[16];
  EXPECT_EQ(::read(fd, buf, sizeof buf), 2);  // a plain blocking read works as well
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
  ::unlink(fifo.c_str());
}

TEST(InterruptibleIo, WritingWithoutWaitingTakesWhatFitsAndReturns) {
  Pipe full(true);
  EXPECT_EQ(writeWithoutWaiting(full.fds[1], "dropped"), 0u);
  Pipe room;
  const std::string big(1 << 20, 'y');
  const size_t written = writeWithoutWaiting(room.fds[1], big);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, big.size());
}

TEST(InterruptibleIo, TheCallsOfTheConfigurationFileFinishDespiteASignal) {
  EXPECT_EXIT(
      {
        alarm(10);
        signalArrives();
        FILE* file = std::tmpfile();
        const std::string text(1 << 20, 'z');
        bool ok = writeAllToTheEnd(fileno(file), text) == 0 && syncToTheEnd(fileno(file)) == 0 &&
                  lseek(fileno(file), 0, SEEK_END) == 1 << 20 &&
                  truncateToTheEnd(fileno(file), 10) == 0;
        const std::string self = "/proc/self/fd/" + std::to_string(fileno(file));
        const int again = openToTheEnd(self.c_str(), O_RDONLY);
        char buf[16];
        ok = ok && again >= 0 && readToTheEnd(again, buf, sizeof buf) == 10;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelko
