#include "base/file_content.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/file_with.h"

namespace pelko {
namespace {

TEST(FileContent, RegularFilesReadAgainAtAnyOffsetOthersOnce) {
  char dir[] = "/tmp/pelko-content-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string full = std::string(dir) + "/full", empty = std::string(dir) + "/empty",
                    fifo = std::string(dir) + "/fifo";
  std::string bytes(100000, 'x');
  bytes[FileContent::kReadSize] = 'y';
  const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  close(::open(empty.c_str(), O_WRONLY | O_CREAT, 0600));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR);  // so that opening does not wait
  ASSERT_EQ(write(writer, "piped", 5), 5);

  std::string buf(FileContent::kReadSize, '\0');
  const std::shared_ptr<FileContent> file = FileContent::open(full);
  EXPECT_TRUE(file->rereadable());
  EXPECT_EQ(file->size(), bytes.size());
  // Sequential reads and reads at an offset do not disturb each other.
  EXPECT_EQ(file->read(buf.data()), FileContent::kReadSize);
  EXPECT_EQ(file->readAt(FileContent::kReadSize, buf.data()), FileContent::kReadSize);
  EXPECT_EQ(buf[0], 'y');
  EXPECT_EQ(file->readAt(bytes.size() - 3, buf.data()), 3u);
  EXPECT_EQ(file->readAt(bytes.size(), buf.data()), 0u);
  EXPECT_EQ(file->read(buf.data()), FileContent::kReadSize);
  EXPECT_EQ(buf[0], 'y');

  const struct {
    std::string path;
    std::string bytes;
  } once[] = {{empty, ""}, {fifo, "piped"}, {"/proc/self/comm", ""}};
  for (const auto& row : once) {
    const std::shared_ptr<FileContent> f = FileContent::open(row.path);
    EXPECT_FALSE(f->rereadable()) << row.path;
    EXPECT_EQ(f->size(), 0u) << row.path;
    EXPECT_FALSE(f->started());
    const size_t n = f->read(buf.data());
    EXPECT_TRUE(f->started());
    if (row.path == fifo) {
      EXPECT_EQ(buf.substr(0, n), row.bytes);
      close(writer);
    } else if (row.path == empty) {
      EXPECT_EQ(n, 0u);
    } else {
      EXPECT_GT(n, 0u) << row.path;  // its size reads as 0, yet it has bytes
    }
  }
  unlink(full.c_str());
  unlink(empty.c_str());
  unlink(fifo.c_str());
  rmdir(dir);
}

TEST(FileContent, AFileOrAPipeHandedOverByDescriptor) {
  // A path under /proc/self/fd (a shell's "<(...)" gives one under /dev/fd)
  // opens what the descriptor holds: a file in memory is read again, a pipe once.
  std::string buf(FileContent::kReadSize, '\0');
  const std::shared_ptr<FileContent> again = fileWith("abc");
  EXPECT_TRUE(again->rereadable());
  EXPECT_EQ(again->size(), 3u);
  EXPECT_EQ(again->readAt(1, buf.data()), 2u);
  EXPECT_EQ(buf.substr(0, 2), "bc");
  EXPECT_EQ(again->readAt(0, buf.data()), 3u);
  const std::shared_ptr<FileContent> once = fileWith("abc", false);
  EXPECT_FALSE(once->rereadable());
  EXPECT_EQ(once->size(), 0u);
  EXPECT_EQ(once->read(buf.data()), 3u);
  EXPECT_EQ(buf.substr(0, 3), "abc");
  EXPECT_EQ(once->read(buf.data()), 0u);
  EXPECT_FALSE(fileWith("")->rereadable());  // its size reads as 0
}

}  // namespace
}  // namespace pelko
